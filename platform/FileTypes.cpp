/*
 * Registers or unregisters one file type with the desktop for the current user by writing or
 * deleting plain files under the XDG data and config folders. RegisterDesktopFileType picks the
 * path. For an installed program, setDefaultApplication only adds or takes away the mimeapps.list
 * default. The package and entry in the user's folders are written when an uninstalled program
 * registers, and removed in every other case. Writes go through writeIfDifferent and removals
 * through removeIfThere, and each reports whether the disk changed, so runTool refreshes a
 * database only for a folder that changed.
 */
#include "FileTypes.h"

#include "DesktopEntry.h"
#include "SafeFile.h"

#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Makes a value fit inside the package's XML text and its double-quoted attributes (the type and
// the pattern).
QString escapeXml(QString s)
{
    // The ampersand goes first so that the entities added after it are not escaped again: "a<b"
    // becomes "a&lt;b", not "a&amp;lt;b".
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return s;
}

// An Exec= argument. Plain paths stay as they are (some launchers, xdg-open's own fallback
// among them, trip over quotes); others are quoted, with the reserved characters escaped.
QString quoteExec(const QString &path)
{
    // "/usr/bin/viewer" matches and is returned unchanged; a space, a quote or any non-ASCII
    // letter sends the path down the quoting path.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString q;
    // A backslash goes before each of the four characters that the desktop entry format reserves
    // inside a quoted argument.
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    // Doubled because Exec field codes begin with "%", so a literal "%" in the path must not be
    // read as one.
    q.replace(QLatin1Char('%'), QLatin1String("%%"));
    // The desktop entry format escapes backslashes once more at the string level.
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // Traced for "/x y$": the loop gives "/x y\$", there is no "%", the doubling gives "/x y\\$",
    // and the result is "\"/x y\\\\$\"" as it stands in the file.
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Returns false, with nothing written, when the file already holds exactly these bytes; a missing
// or unreadable file counts as different.
bool writeIfDifferent(const QString &path, const QByteArray &content)
{
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == content)
        return false;
    // The read handle is released before the file is replaced.
    current.close();
    // On a first registration, folders such as the mime "packages" folder may not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    const QString action = QStringLiteral("ﾌｧｲﾙの種類を登録");
    TSafeFile f(path, TSafeFile::Access::Shared, action, action);
    f.writeAll(content);
    f.commit();
    return true;
}

// True only when a file was there and its removal succeeded, so a removal that failed runs no
// database tool.
bool removeIfThere(const QString &path)
{
    return QFile::exists(path) && QFile::remove(path);
}

// The database tools are optional: without them the files still say what they say.
void runTool(const char *tool, const QString &dir)
{
    // findExecutable searches PATH. A missing tool or a missing folder is skipped silently,
    // because the written files stand on their own.
    const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (exe.isEmpty() || !QDir(dir).exists())
        return;
    QProcess p;
    // The tool's errors reach our stderr while its normal output is thrown away.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(exe, {dir});
    // Waits at most ten seconds, and the exit status is not examined. A tool still running when p
    // goes out of scope is killed by QProcess's destructor.
    p.waitForFinished(10000);
}

// Makes desktopId the default application of mimeType in the user's mimeapps.list (on), or
// takes that default away where it names desktopId (off). Every other line stays as it is.
bool setDefaultApplication(const QString &mimeType, const QString &desktopId, bool on)
{
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
    QFile file(path);
    QStringList lines;
    // A missing or unreadable list leaves lines empty, and the code goes on as for an empty file.
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    // Splitting "a\nb\n" gives "a", "b" and "", so the last empty piece is dropped; the join and
    // newline at the end then give back the same text.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString group = QStringLiteral("[Default Applications]");
    // For instance "application/x-foo=viewer.desktop;", with our application listed alone.
    const QString wanted = mimeType + QLatin1Char('=') + desktopId + QLatin1Char(';');
    // groupEnd stays at lines.size(), meaning the group runs to the end of the file, until a
    // header after the group is found.
    qsizetype groupAt = -1, keyAt = -1, groupEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The first header after our group ends it, and later headers leave groupEnd as it is.
            if (groupAt >= 0 && groupEnd == lines.size())
                groupEnd = i;
            // Only the first "[Default Applications]" header counts; keys under a repeated one are
            // outside groupAt..groupEnd.
            if (line == group && groupAt < 0)
                groupAt = i;
            continue;
        }
        // Compares the text before "=" exactly, case included. With the type listed twice in the
        // group, keyAt ends on the last one.
        if (groupAt >= 0 && groupEnd == lines.size() && line.section(QLatin1Char('='), 0, 0).trimmed() == mimeType)
            keyAt = i;
    }
    if (on) {
        // The line is already exactly ours, so nothing is written and false tells the caller
        // nothing changed.
        if (keyAt >= 0 && lines[keyAt].trimmed() == wanted)
            return false;
        if (keyAt >= 0) {
            // The whole line is replaced, so any other applications it listed after the first go
            // with it.
            lines[keyAt] = wanted;
        } else if (groupAt >= 0) {
            // Put straight after the header, where the group is sure to contain it.
            lines.insert(groupAt + 1, wanted);
        } else {
            // A blank line separates the new group from the text before it, unless the file is
            // empty or already ends in a blank line.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QString());
            lines << group << wanted;
        }
    } else {
        if (keyAt < 0)
            return false;
        // "x=a.desktop;b.desktop;" gives "a.desktop" and "b.desktop"; only the first, the current
        // default, is checked against desktopId.
        const QStringList apps = lines[keyAt].section(QLatin1Char('='), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (apps.value(0).trimmed() != desktopId)
            return false; // the user chose another since: theirs to keep
        // The whole line goes, including any other applications it listed.
        lines.removeAt(keyAt);
    }
    // writeIfDifferent creates the configuration folder when it is missing.
    writeIfDifferent(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return true;
}

} // namespace

bool RegisterDesktopFileType(const TDesktopFileType &t, bool on)
{
    // GenericDataLocation is $XDG_DATA_HOME, so nothing outside the user's own folders is touched.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString mimeDir = data + QStringLiteral("/mime");
    const QString package = mimeDir + QStringLiteral("/packages/") + t.packageName + QStringLiteral(".xml");
    const QString appsDir = data + QStringLiteral("/applications");
    const QString entry = appsDir + QLatin1Char('/') + t.desktopId;
    bool mimeChanged = false, appsChanged = false, defaultChanged = false;
    // Counted as installed only when a system desktop id is given and SystemDesktopEntry returns
    // something for it and exe.
    const bool installed = !t.systemDesktopId.isEmpty() && !SystemDesktopEntry(t.systemDesktopId, t.exe).isEmpty();
    // Installed, the package's entry and type stand: a second entry would be a second menu item,
    // and what an earlier run from elsewhere left in the user's folders goes.
    if (installed)
        defaultChanged = setDefaultApplication(t.mimeType, t.systemDesktopId, on);
    // Of the four combinations of on and installed, only registering an uninstalled program writes
    // files; the other three remove the user-folder files.
    if (on && !installed) {
        // Multi-argument arg() fills %1 to %3 in one pass, so a "%2" inside the type or the
        // comment is not filled in again.
        const QString xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                           "  <mime-type type=\"%1\">\n"
                           "    <comment>%2</comment>\n"
                           "    <glob pattern=\"%3\"/>\n"
                           "  </mime-type>\n"
                           "</mime-info>\n")
                .arg(escapeXml(t.mimeType), escapeXml(t.comment), escapeXml(t.glob));
        // "%f" is not a numbered placeholder, so arg() leaves it for the launcher to replace with
        // the opened file. The entry also claims image/jpeg.
        const QString desktop = QStringLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=%1\n"
                                               "Exec=%2 %f\n"
                                               "MimeType=%3;image/jpeg;\n"
                                               "Terminal=false\n"
                                               "NoDisplay=false\n"
                                               "Categories=Graphics;Viewer;\n")
                                    .arg(t.appName, quoteExec(t.exe), t.mimeType);
        // Each result tells whether its folder needs its database rebuilt.
        mimeChanged = writeIfDifferent(package, xml.toUtf8());
        appsChanged = writeIfDifferent(entry, desktop.toUtf8());
    } else {
        // Also clears what an earlier run left before the program was installed.
        mimeChanged = removeIfThere(package);
        appsChanged = removeIfThere(entry);
    }
    // update-mime-database rebuilds its cache from the packages under mimeDir.
    if (mimeChanged)
        runTool("update-mime-database", mimeDir);
    if (appsChanged)
        runTool("update-desktop-database", appsDir);
    // True when the default, the package or the entry changed on disk in this call.
    return defaultChanged || mimeChanged || appsChanged;
}
