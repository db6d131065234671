/*
 * Reads freedesktop.org desktop entries and mimeapps.list files with a small line parser, and from
 * them builds launch commands and the list of applications for a MIME type. readGroup yields a
 * group's raw keys; unescapeValue, localised and splitList turn values into strings and lists,
 * while splitExec takes the Exec line apart for ExecCommands and SystemDesktopEntry.
 * ApplicationsFor walks the mimeapps.list files in priority order, then every applications folder,
 * reading each id's entry at most once.
 */
#include "DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Undoes the escapes of a string value: \s \n \t \r \\ (and, in lists, \;).
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            // "\\" and "\;" keep their character; the Exec line unquotes the rest itself.
            if (n != QLatin1Char('\\') && n != QLatin1Char(';'))
                out += QLatin1Char('\\');
            out += n;
        }
    }
    return out;
}

// A group's keys; localised keys keep their "[lang]".
QHash<QString, QString> readGroup(const QString &path, const QString &group)
{
    QHash<QString, QString> keys;
    QFile f(path);
    // An unreadable file, or one over 1 MiB, reads as having no keys.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20))
        return keys;
    bool inGroup = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        // trimmed() also removes the \r of lines that end in \r\n.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other header ends the group; a later header with the same name starts it again.
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first value of a key wins; eq > 0 skips lines that begin with "=".
        if (inGroup && eq > 0 && !keys.contains(line.left(eq).trimmed()))
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

QString localised(const QHash<QString, QString> &keys, const QString &key)
{
    const QString locale = QLocale::system().name(); // "ja_JP"
    // For a locale such as ja_JP this tries Name[ja_JP], then Name[ja], then the plain key.
    for (const QString &l : {locale, locale.section(QLatin1Char('_'), 0, 0)}) {
        const auto it = keys.find(key + QLatin1Char('[') + l + QLatin1Char(']'));
        if (!l.isEmpty() && it != keys.end())
            return unescapeValue(*it);
    }
    return unescapeValue(keys.value(key));
}

QStringList splitList(const QString &value)
{
    QStringList out;
    // Empty items are dropped and the rest trimmed, so "image/png;image/gif;" gives two items.
    for (const QString &v : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        out << v.trimmed();
    return out;
}

// The Exec line's words, with quotes taken off; false for an unclosed quote.
bool splitExec(const QString &exec, QStringList &words)
{
    QString word;
    bool quoted = false, inWord = false;
    // Blanks outside quotes separate words; inside quotes a backslash takes the next character
    // literally. A quote also starts a word, so "" is an empty argument, and quoted parts join
    // their neighbours: a"b c"d is the single word ab cd.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return !quoted;
}

QStringList systemDataDirs()
{
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    // An unset or empty variable falls back to the standard default.
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    return system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList dataDirs()
{
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share; the user's folder always
    // comes first.
    dirs << (home.startsWith(QLatin1Char('/')) ? home : QDir::homePath() + QStringLiteral("/.local/share"));
    return dirs + systemDataDirs();
}

QStringList mimeappsLists()
{
    // Order sets priority in ApplicationsFor: the user's config file, each config folder's, then
    // each data folder's applications/mimeapps.list.
    QStringList files;
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    files << (config.startsWith(QLatin1Char('/')) ? config : QDir::homePath() + QStringLiteral("/.config")) +
                 QStringLiteral("/mimeapps.list");
    QString configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (configDirs.isEmpty())
        configDirs = QStringLiteral("/etc/xdg");
    for (const QString &d : configDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        files << d + QStringLiteral("/mimeapps.list");
    for (const QString &d : dataDirs())
        files << d + QStringLiteral("/applications/mimeapps.list");
    return files;
}

// The desktop file of an id: the first data folder's wins.
QString findDesktopFile(const QString &id)
{
    for (const QString &d : dataDirs()) {
        QString path = d + QStringLiteral("/applications/") + id;
        if (QFileInfo::exists(path))
            return path;
        // "kde-foo.desktop" may live as kde/foo.desktop.
        QString nested = d + QStringLiteral("/applications/") + QString(id).replace(QLatin1Char('-'), '/');
        // Every dash is replaced, not only the first, so a-b-c.desktop is tried as a/b/c.desktop.
        if (QFileInfo::exists(nested))
            return nested;
    }
    return {};
}

} // namespace

TDesktopEntry ReadDesktopEntry(const QString &path)
{
    TDesktopEntry e;
    e.file = path;
    // The id is the bare file name, also for an entry found in a subfolder.
    e.id = QFileInfo(path).fileName();
    const auto keys = readGroup(path, QStringLiteral("Desktop Entry"));
    e.type = keys.value(QStringLiteral("Type"));
    e.name = localised(keys, QStringLiteral("Name"));
    // Exec is only unescaped here; its quoting is undone later by splitExec.
    e.exec = unescapeValue(keys.value(QStringLiteral("Exec")));
    e.url = unescapeValue(keys.value(QStringLiteral("URL")));
    e.icon = unescapeValue(keys.value(QStringLiteral("Icon")));
    e.mimeTypes = splitList(keys.value(QStringLiteral("MimeType")));
    // Only the exact value true counts; anything else, including a missing key, is false.
    e.noDisplay = keys.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    e.hidden = keys.value(QStringLiteral("Hidden")) == QLatin1String("true");
    e.valid = !e.type.isEmpty();
    if (e.name.isEmpty())
        e.name = QFileInfo(path).completeBaseName();
    return e;
}

// With Exec "viewer %f" and paths a and b this yields [viewer a] and [viewer b]; "viewer %F"
// yields [viewer a b]. Any %f or %u makes one run per path, so with no paths they give no command
// at all, and a %F beside a %f repeats every path in each run.
QList<QStringList> ExecCommands(const TDesktopEntry &entry, const QStringList &paths)
{
    QStringList words;
    if (!splitExec(entry.exec, words) || words.isEmpty())
        return {};
    QStringList urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
    // Which field code takes the files decides how many starts there are.
    bool perFile = false;
    for (const QString &w : words) {
        if (w == QLatin1String("%f") || w == QLatin1String("%u"))
            perFile = true;
    }
    QList<QStringList> commands;
    const qsizetype runs = perFile ? paths.size() : 1;
    for (qsizetype run = 0; run < runs; ++run) {
        QStringList argv;
        for (const QString &w : words) {
            if (w == QLatin1String("%F")) {
                argv << paths;
            } else if (w == QLatin1String("%U")) {
                argv << urls;
            } else if (w == QLatin1String("%f")) {
                argv << paths[run];
            } else if (w == QLatin1String("%u")) {
                argv << urls[run];
            } else if (w == QLatin1String("%i")) {
                if (!entry.icon.isEmpty())
                    argv << QStringLiteral("--icon") << entry.icon;
            } else {
                // Codes embedded in a word: %% gives %, %c the entry's name and %k its file, so
                // --title=%c becomes --title= followed by the name.
                QString out;
                for (qsizetype i = 0; i < w.size(); ++i) {
                    if (w[i] != QLatin1Char('%') || i + 1 == w.size()) {
                        out += w[i];
                        continue;
                    }
                    const QChar code = w[++i];
                    if (code == QLatin1Char('%'))
                        out += QLatin1Char('%');
                    else if (code == QLatin1Char('c'))
                        out += entry.name;
                    else if (code == QLatin1Char('k'))
                        out += entry.file;
                    // Other codes inside a word, and the deprecated ones, stand for nothing.
                }
                // A word made only of codes that expand to nothing, such as %d, is dropped, while
                // an empty argument written as "" is kept.
                if (!out.isEmpty() || !w.contains(QLatin1Char('%')))
                    argv << out;
            }
        }
        if (!argv.isEmpty())
            commands << argv;
    }
    return commands;
}

QList<TDesktopEntry> ApplicationsFor(const QString &mimeType)
{
    QStringList ids;
    QSet<QString> removed;
    QStringList added;
    // Defaults and added associations are gathered in file priority order; an id is skipped when a
    // higher-priority file has already removed it.
    for (const QString &list : mimeappsLists()) {
        const auto defaults = readGroup(list, QStringLiteral("Default Applications"));
        for (const QString &id : splitList(defaults.value(mimeType)))
            if (!removed.contains(id))
                ids << id;
        const auto adds = readGroup(list, QStringLiteral("Added Associations"));
        for (const QString &id : splitList(adds.value(mimeType)))
            if (!removed.contains(id))
                added << id;
        const auto removes = readGroup(list, QStringLiteral("Removed Associations"));
        for (const QString &id : splitList(removes.value(mimeType)))
            removed.insert(id);
    }
    // Added associations come after every default; duplicates are filtered by seen in take.
    ids << added;
    QList<TDesktopEntry> out;
    QSet<QString> seen;
    // The first file of an id decides, also when it hides the application.
    auto take = [&](const TDesktopEntry &e) {
        if (seen.contains(e.id))
            return;
        // Marked seen even when rejected, so a hidden or removed entry also stops later files of
        // that id.
        seen.insert(e.id);
        if (e.valid && !e.hidden && !e.noDisplay && e.type == QLatin1String("Application") && !e.exec.isEmpty() &&
            !removed.contains(e.id))
            out << e;
    };
    for (const QString &id : ids) {
        const QString file = findDesktopFile(id);
        if (!file.isEmpty())
            take(ReadDesktopEntry(file));
    }
    for (const QString &d : dataDirs()) {
        QDir dir(d + QStringLiteral("/applications"));
        // Each applications folder in priority order, files by name; only top-level files are
        // scanned here.
        for (const QString &name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (seen.contains(name))
                continue;
            TDesktopEntry e = ReadDesktopEntry(dir.filePath(name));
            // An entry that names the type goes through take, which applies the same visibility
            // and removal checks.
            if (e.mimeTypes.contains(mimeType))
                take(e);
            else
                seen.insert(name); // a later folder's file of the same id is hidden by this one
        }
    }
    return out;
}

QString SystemDesktopEntry(const QString &desktopId, const QString &exe)
{
    // The canonical path resolves links; a missing exe gives an empty path and so no match.
    const QString ours = QFileInfo(exe).canonicalFilePath();
    if (ours.isEmpty())
        return {};
    for (const QString &d : systemDataDirs()) {
        QString path = d + QStringLiteral("/applications/") + desktopId;
        if (!QFileInfo(path).isFile())
            continue;
        const TDesktopEntry entry = ReadDesktopEntry(path);
        QStringList words;
        // Only entries with a Type and a well-formed, non-empty Exec are compared.
        if (!entry.valid || !splitExec(entry.exec, words) || words.isEmpty())
            continue;
        // A bare program name is looked up in PATH; one containing a slash is taken as a path.
        const QString program =
            words.first().contains(QLatin1Char('/')) ? words.first() : QStandardPaths::findExecutable(words.first());
        if (!program.isEmpty() && QFileInfo(program).canonicalFilePath() == ours)
            return path;
    }
    return {};
}
