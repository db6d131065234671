/*
 * Presents three shared libraries as one ZIP archiver. Listing goes to lmzip32.so before
 * unzip32.so, and extraction prefers unzip32.so. Creation and deletion prefer zip32j.so, with
 * lmzip32.so as fallback. Each library is a function-local static shared by every instance, and
 * every entry lookup runs LoadFamily again before Entry picks a loaded library and adapts the
 * function name to it. Extract, Add and Delete build a command line, keep a displayable copy in
 * CommandLine and hand it to RunArchiverCommand.
 */
#include "ZIP32.h"

#include "CAB32.h"

#include <QFile>
#include <QFileInfo>

// Constructed on first call and then shared by all instances and the static helpers; the two
// accessors below work the same way.
TArcLibrary &TZip32::Unzip32()
{
    static TArcLibrary lib("unzip32.so");
    return lib;
}

TArcLibrary &TZip32::Lmzip32()
{
    static TArcLibrary lib("lmzip32.so");
    return lib;
}

TArcLibrary &TZip32::Zip32j()
{
    static TArcLibrary lib("zip32j.so");
    return lib;
}

void TZip32::LoadFamily()
{
    // Runs every time and keeps whatever loads.
    const bool a = Unzip32().Load(), b = Lmzip32().Load(), c = Zip32j().Load();
    // Only a total failure throws; callers then check for the particular library their operation
    // needs.
    if (!a && !b && !c)
        throw EArchiver(QStringLiteral("ZIP 形式書庫を解凍するには UNZIP32.DLL が、作成するには ZIP32J.DLL が必要です。"));
}

TArcEntry TZip32::Entry(const char *name, TArcLibrary &preferred, TArcLibrary &second)
{
    LoadFamily();
    // The preferred library wins whenever it is loaded; the second is only a fallback.
    TArcLibrary *lib = preferred.IsLoaded() ? &preferred : second.IsLoaded() ? &second : nullptr;
    if (!lib)
        throw EArchiver(QString::fromLatin1(name) + QStringLiteral(" のエントリが見つかりません。"));
    QByteArray actual(name);
    // For lmzip32 a 'Z' at index 0 or 2 is lowered, so "UnZipOpenArchive" becomes
    // "UnzipOpenArchive" and "Zip" becomes "zip".
    if (lib == &Lmzip32())
        for (int i : {0, 2})
            if (actual.size() > i && actual[i] == 'Z')
                actual[i] = 'z';
    return lib->Entry(actual.constData());
}

TZip32::TZip32()
{
    LoadDll();
}

void TZip32::LoadDll()
{
    LoadFamily();
    // zip32j alone can only create, so an instance needs one of the two reading libraries.
    if (!Unzip32().IsLoaded() && !Lmzip32().IsLoaded())
        throw EArchiver(QStringLiteral("ZIP 形式書庫を扱うには UNZIP32.DLL または LMZIP32.DLL が 必要です。"));
}

void TZip32::UnloadDll()
{
    Unzip32().Unload();
    Lmzip32().Unload();
    Zip32j().Unload();
}

static HARC zipOpen(uintptr_t wnd, const QString &archive, uint32_t mode)
{
    // The archive path is made absolute and encoded with the local file-name encoding before the
    // library sees it.
    return TZip32::Entry("UnZipOpenArchive", TZip32::Lmzip32(), TZip32::Unzip32())
        .call<ArcOpenProc>(wnd, QFile::encodeName(QFileInfo(archive).absoluteFilePath()).constData(), mode);
}

static int32_t zipClose(HARC arc)
{
    return TZip32::Entry("UnZipCloseArchive", TZip32::Lmzip32(), TZip32::Unzip32()).call<ArcCloseProc>(arc);
}

bool TZip32::Probe(const QString &path)
{
    return ProbeArchive(path, zipOpen, zipClose);
}

HARC TZip32::OpenArchive(uintptr_t wnd, const QString &archive, uint32_t mode)
{
    return zipOpen(wnd, archive, mode);
}

int32_t TZip32::FindFirst(HARC arc, const QString &wild, ArcIndividualInfo &info)
{
    return Entry("UnZipFindFirst", Lmzip32(), Unzip32()).call<ArcFindFirstProc>(arc, wild.toUtf8().constData(), &info);
}

int32_t TZip32::FindNext(HARC arc, ArcIndividualInfo &info)
{
    return Entry("UnZipFindNext", Lmzip32(), Unzip32()).call<ArcFindNextProc>(arc, &info);
}

int32_t TZip32::CloseArchive(HARC arc)
{
    return zipClose(arc);
}

int32_t TZip32::Extract(uintptr_t wnd, const QString &archive, QString &output, const QStringList *files,
                        const QString &folder, const TArchiverOptions &options)
{
    const QString rest = ZipCabBuild("--i", true, archive, files, folder, options).Text;
    LoadFamily();
    if (!Unzip32().IsLoaded() && !Lmzip32().IsLoaded())
        throw EArchiver(QStringLiteral("ZIP 形式書庫の解凍には UNZIP32.DLL または LMZIP32.DLL が必要です。"));
    // Reverse order from listing: unzip32 first, lmzip32 only when unzip32 is absent.
    const TArcEntry proc = Entry("UnZip", Unzip32(), Lmzip32());
    if (options.Password.isEmpty()) {
        CommandLine = QStringLiteral("-x") + rest;
        return RunArchiverCommand(proc, wnd, CommandLine, output);
    }
    // The password as hex bytes: nothing to quote. The line kept for display does not hold it.
    QByteArray hex = options.Password.toUtf8().toHex();
    QString line = QStringLiteral("-x -P") + QString::fromLatin1(hex) + rest;
    CommandLine = QStringLiteral("-x -P*") + rest;
    const int32_t result = RunArchiverCommand(proc, wnd, line, output);
    // Both copies holding the hex password are overwritten once the command has returned.
    hex.fill('\0');
    line.fill(QChar(0));
    return result;
}

// Shared by Add and Delete: keeps the line for display, then runs the "Zip" entry from zip32j, or
// from lmzip32 when zip32j is absent.
int32_t TZip32::RunZip(uintptr_t wnd, const QString &commandLine, QString &output)
{
    CommandLine = commandLine;
    LoadFamily();
    if (!Zip32j().IsLoaded() && !Lmzip32().IsLoaded())
        throw EArchiver(QStringLiteral("ZIP 形式書庫の作成には ZIP32J.DLL または LMZIP32.DLL が必要です。"));
    return RunArchiverCommand(Entry("Zip", Zip32j(), Lmzip32()), wnd, commandLine, output);
}

static QString mmddyyyy(const QString &date)
{
    // Moves the first four characters behind the next four, so "YYYYMMDD" becomes "MMDDYYYY"; a
    // value IsArcNul accepts passes unchanged.
    return IsArcNul(date) ? date : date.mid(4, 4) + date.left(4);
}

TCmdOpt TZip32::BuildZip32j(const QString &archive, const QStringList *files, const QString &folder,
                            const TArchiverOptions &o)
{
    TCmdOpt opt;
    // Each pair adds its switch when the condition holds; -q and -o both follow o.n, and -j is
    // added when o.x is zero.
    const std::pair<bool, const char *> flags[] = {{o.a > 0, "-S"}, {o.n > 0, "-q"}, {o.r > 0, "-R"},
                                                   {o.n > 0, "-o"}, {o.u > 0, "-u"}, {o.x == 0, "-j"},
                                                   {o.jc > 0, "-FF"}, {o.ji > 0, "-k"}};
    for (const auto &[on, text] : flags)
        if (on)
            opt.AddText(QLatin1String(text));
    opt.AddNumber(QStringLiteral("#"), o.jm);
    opt.AddQuoted(QStringLiteral("jo"), mmddyyyy(o.jo));
    opt.AddQuoted(QStringLiteral("job"), mmddyyyy(o.job));
    if (o.gd > 0)
        opt.AddText(QStringLiteral("-J"));
    AddNamesTo(opt, archive, files, folder, o);
    return opt;
}

int32_t TZip32::Add(uintptr_t wnd, const QString &archive, QString &output, const QStringList *files,
                    const QString &folder, const TArchiverOptions &options)
{
    // zip32j handles every add when loaded; lmzip32 is only tried without it.
    if (Zip32j().IsLoaded())
        return RunZip(wnd, BuildZip32j(archive, files, folder, options).Text, output);
    if (Lmzip32().IsLoaded()) {
        // This library only makes archives anew from the listed files.
        // This library only makes archives anew from the listed files. The old archive is set
        // aside rather than deleted, and comes back when the library fails.
        const QString line = QStringLiteral("-ru") + ZipCabBuild("", false, archive, files, QString(), options).Text;
        const QString aside = archive + QStringLiteral(".old");
        // The archive is set aside only when it exists and no ".old" file is in the way; otherwise
        // the library runs with nothing to restore.
        const bool moved = QFileInfo::exists(archive) && !QFileInfo::exists(aside) && QFile::rename(archive, aside);
        int32_t result = -1;
        try {
            result = RunZip(wnd, line, output);
        } catch (...) {
            // An exception from RunZip also puts the old archive back before it propagates.
            if (moved) {
                QFile::remove(archive);
                QFile::rename(aside, archive);
            }
            throw;
        }
        if (moved) {
            // A zero result keeps the new archive and drops the copy; any other result discards
            // the new file and restores the old one.
            if (result == 0) {
                QFile::remove(aside);
            } else {
                QFile::remove(archive);
                QFile::rename(aside, archive);
            }
        }
        return result;
    }
    return 0;
}

int32_t TZip32::Delete(uintptr_t wnd, const QString &archive, QString &output, const QStringList *files,
                       const QString &, const TArchiverOptions &options)
{
    // Reuses the creation switches with -d in front; the folder argument is ignored.
    return RunZip(wnd, QStringLiteral("-d") + BuildZip32j(archive, files, QString(), options).Text, output);
}
