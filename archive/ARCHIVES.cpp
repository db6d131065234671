/*
 * Wraps archiver libraries loaded with dlopen behind one interface. A family names its library and
 * entry points; TArcLibrary finds it in the configured folders, caches looked-up symbols and
 * serialises calls; TArchiver subclasses build command lines with TCmdOpt and run them through the
 * library's command entry. GetArchiverType chooses the family by extension, probing each family
 * for .exe, and TArchiveFile holds the chosen wrapper with the archive's name, handle and output
 * buffer. A listing goes OpenArchive, FindFirst, FindNext, then CloseArchive on one handle.
 * ArchiveNamesEncrypted reads the file's own header to tell whether its headers are encrypted.
 */
#include "ARCHIVES.h"

#include "ARJ32.h"
#include "AppPaths.h"
#include "CAB32.h"
#include "LHA32.h"
#include "RAR32.h"
#include "TAR32.h"
#include "ZIP32.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <link.h>

// A one-character string of U+0000, distinct from an empty string.
const QString ArcNul = QString(QChar(0));

// ---- TCmdOpt --------------------------------------------------------------------------------

void TCmdOpt::AddText(const QString &s)
{
    // Each piece goes after one space, so Text starts with a space and even an empty s adds one.
    Text += QLatin1Char(' ') + s;
}

void TCmdOpt::AddQuoted(const QString &prefix, const QString &value)
{
    if (IsArcNul(value))
        return;
    // The command line has no escape for a quote: one inside a name would end it there and let
    // the rest pass as switches (a TAR "-o" could send the extraction elsewhere).
    if (value.contains(QLatin1Char('"')))
        throw EArchiver(QStringLiteral("名前に \" を含むため書庫の命令に渡せません: %1").arg(value));
    // With a prefix, switch and value are quoted together: prefix "o", value "/tmp/x" gives
    // "-o/tmp/x" within quotes.
    if (prefix.isEmpty())
        AddText(QLatin1Char('"') + value + QLatin1Char('"'));
    else
        AddText(QLatin1String("\"-") + prefix + value + QLatin1Char('"'));
}

void TCmdOpt::AddNumber(const QString &name, int n)
{
    // -1 means no such switch; any other n, 0 included, is written as -name followed by its
    // digits.
    if (n == -1)
        return;
    AddText(QLatin1Char('-') + name + QString::number(n));
}

void TCmdOpt::AddFiles(const QString &prefix, const QStringList &list)
{
    for (const QString &item : list)
        AddFile(prefix, item);
}

void TCmdOpt::AddDir(const QString &prefix, const QString &folder)
{
    if (folder.isEmpty() || IsArcNul(folder))
        return;
    // The folder goes with one trailing slash, added when missing.
    AddFile(prefix, folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void AddNamesTo(TCmdOpt &opt, const QString &archive, const QStringList *files, const QString &folder,
                const TArchiverOptions &options)
{
    // Order on the line: user options, archive, folder, files, user file list.
    opt.AddText(options.UserOptions);
    opt.AddFile(QString(), archive);
    opt.AddDir(QString(), folder);
    if (files)
        opt.AddFiles(QString(), *files);
    opt.AddText(options.UserFileList);
}

// ---- modules --------------------------------------------------------------------------------

QStringList &ArchiverLibraryFolders()
{
    // Starts with the program's folder; callers may change the list through the returned
    // reference, and Load searches it in order.
    static QStringList folders{ProgramFolder()};
    return folders;
}

void *GetDllEntry(void *module, const char *name)
{
    // A found symbol returns at once; a missing one throws EArchiver naming the library file, read
    // from the link map and cut to 256 characters.
    if (void *p = dlsym(module, name))
        return p;
    QString file;
    struct link_map *map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        file = QString::fromLocal8Bit(map->l_name).left(256);
    throw EArchiver(file + QStringLiteral(" に ") + QString::fromLatin1(name) +
                    QStringLiteral(" のエントリが見つかりません。"));
}

bool TArcLibrary::Load()
{
    // m_lock guards the module, the thread-safety flag and the entry cache.
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_module)
        return true;
    // The first folder holding a regular file of that name that dlopen accepts wins; a file that
    // fails to load lets the search go on.
    for (const QString &folder : std::as_const(ArchiverLibraryFolders())) {
        QString path = folder;
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += QLatin1String(m_fileName);
        if (!QFileInfo(path).isFile())
            continue;
        // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here
        // and not at a call; RTLD_LOCAL keeps its symbols from libraries loaded later.
        m_module.reset(dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL));
        if (m_module) {
            // A library without IsThreadSafe, or whose answer is 0, gets its calls one at a time.
            const auto safe = reinterpret_cast<ArcThreadSafeProc>(dlsym(m_module.get(), "IsThreadSafe"));
            m_threadSafe = safe && safe() != 0;
            return true;
        }
    }
    return false;
}

bool TArcLibrary::IsLoaded() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_module != nullptr;
}

void TArcLibrary::Unload()
{
    // Taking m_calls exclusively first waits for every call under way, so the module is not closed
    // under a running entry.
    const std::unique_lock<std::shared_mutex> calls(m_calls);
    const std::lock_guard<std::mutex> guard(m_lock);
    m_module.reset();
    m_threadSafe = false;
    // Cached addresses point into the closed module, so they go with it.
    m_entries.clear();
}

TArcEntry TArcLibrary::Entry(const char *name)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // A linear search of a small cache: each name is looked up in the module once per load.
    for (const auto &[known, p] : m_entries)
        if (known == name)
            return {p, this, m_threadSafe};
    // Callers go through TArcFamily::Entry, which loads the library first.
    void *p = GetDllEntry(m_module.get(), name);
    m_entries.emplace_back(QByteArray(name), p);
    return {p, this, m_threadSafe};
}

TArcLibrary::TCall::TCall(TArcLibrary &library, bool threadSafe)
{
    // A thread-safe library's calls share the lock and run together; others take it alone, one
    // call at a time. Either way Unload waits for them.
    if (threadSafe)
        m_shared = std::shared_lock<std::shared_mutex>(library.m_calls);
    else
        m_alone = std::unique_lock<std::shared_mutex>(library.m_calls);
}

void TArcFamily::Load()
{
    // MissingMessage is taken as UTF-8.
    if (!Library.Load())
        throw EArchiver(QString::fromUtf8(MissingMessage));
}

TArcEntry TArcFamily::Entry(const char *name)
{
    Load();
    return Library.Entry(name);
}

static QByteArray fullPath(const QString &name)
{
    return QFile::encodeName(QFileInfo(name).absoluteFilePath());
}

HARC TArcFamily::Open(uintptr_t wnd, const QString &archive, uint32_t mode)
{
    return Entry(OpenName).call<ArcOpenProc>(wnd, fullPath(archive).constData(), mode);
}

int32_t TArcFamily::FindFirst(HARC arc, const QString &wild, ArcIndividualInfo &info)
{
    return Entry(FirstName).call<ArcFindFirstProc>(arc, wild.toUtf8().constData(), &info);
}

int32_t TArcFamily::FindNext(HARC arc, ArcIndividualInfo &info)
{
    return Entry(NextName).call<ArcFindNextProc>(arc, &info);
}

int32_t TArcFamily::CloseArchive(HARC arc)
{
    return Entry(CloseName).call<ArcCloseProc>(arc);
}

int32_t RunArchiverCommand(const TArcEntry &command, uintptr_t wnd, const QString &commandLine, QString &output)
{
    const QByteArray line = commandLine.toUtf8();
    // An empty output asks for none: the library gets a null buffer and size 0.
    if (output.isEmpty())
        return command.call<ArcCommandProc>(wnd, line.constData(), static_cast<char *>(nullptr), uint32_t(0));
    // The buffer has as many bytes as output has characters, and the text is cut at the first zero
    // byte.
    QByteArray buf(output.size(), '\0');
    const int32_t result = command.call<ArcCommandProc>(wnd, line.constData(), buf.data(), uint32_t(buf.size()));
    const int end = buf.indexOf('\0');
    QString text = QString::fromUtf8(buf.constData(), end < 0 ? buf.size() : end);
    // Padded back with zero characters to its former length, so the buffer keeps its size for the
    // next command; OutputBuff cuts at the first zero.
    text.resize(output.size(), QChar(0));
    output = text;
    return result;
}

// ---- TArchiver ------------------------------------------------------------------------------

HARC TArchiver::OpenArchive(uintptr_t wnd, const QString &archive, uint32_t mode)
{
    // A wrapper with no listing family opens nothing and finds nothing (-1).
    return m_listing ? m_listing->Open(wnd, archive, mode) : nullptr;
}

int32_t TArchiver::FindFirst(HARC arc, const QString &wild, ArcIndividualInfo &info)
{
    return m_listing ? m_listing->FindFirst(arc, wild, info) : -1;
}

int32_t TArchiver::FindNext(HARC arc, ArcIndividualInfo &info)
{
    return m_listing ? m_listing->FindNext(arc, info) : -1;
}

int32_t TArchiver::CloseArchive(HARC arc)
{
    return m_listing ? m_listing->CloseArchive(arc) : 0;
}

int32_t TArchiver::Run(TArcFamily &family, uintptr_t wnd, const QString &commandLine, QString &output)
{
    // Kept so TArchiveFile can report the last command line.
    CommandLine = commandLine;
    return RunArchiverCommand(family.Entry(family.CommandName), wnd, commandLine, output);
}

int32_t TArchiver::Delete(uintptr_t, const QString &, QString &, const QStringList *, const QString &,
                          const TArchiverOptions &)
{
    throw EArchiver(QStringLiteral("この形式の書庫ではファイルの削除をサポートしておりません。"));
}

int32_t TArchiver::MakeSfx(uintptr_t, const QString &, QString &, const TArchiverOptions &)
{
    throw EArchiver(QStringLiteral("この形式の書庫では自己解凍書庫を作成できません。"));
}

// ---- type detection -------------------------------------------------------------------------

bool ProbeArchive(const QString &path, const std::function<HARC(uintptr_t, const QString &, uint32_t)> &open,
                  const std::function<void(HARC)> &close)
{
    try {
        // The library is given the archive's absolute path; a null handle is a refusal.
        HARC h = open(0, QFileInfo(path).absoluteFilePath(), 0x800002);
        if (!h)
            return false;
        close(h);
        return true;
    } catch (...) {
        return false; // the library or an entry missing: no vote
    }
}

bool TArcFamily::Probe(const QString &path)
{
    return ProbeArchive(
        path, [this](uintptr_t wnd, const QString &name, uint32_t mode) { return Open(wnd, name, mode); },
        [this](HARC h) { CloseArchive(h); });
}

TArchiverType GetArchiverType(const QString &fileName)
{
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Extension from the last dot after the last slash, lowercased: "a.b/Comic.CBZ" gives ".cbz",
    // "a.b/readme" none.
    const QString ext = dot > slash ? fileName.mid(dot).toLower() : QString();
    if (ext == QLatin1String(".z") || ext == QLatin1String(".gz") || ext == QLatin1String(".tgz") ||
        ext == QLatin1String(".taz"))
        return atTgz;
    // 7z and cb7 go through the TAR family.
    if (ext == QLatin1String(".tar") || ext == QLatin1String(".cbt") || ext == QLatin1String(".7z") ||
        ext == QLatin1String(".cb7"))
        return atTar;
    if (ext == QLatin1String(".rar") || ext == QLatin1String(".cbr"))
        return atRar;
    if (ext == QLatin1String(".arj"))
        return atArj;
    if (ext == QLatin1String(".zip") || ext == QLatin1String(".cbz"))
        return atZip;
    if (ext == QLatin1String(".cab"))
        return atCab;
    if (ext == QLatin1String(".lzh"))
        return atLha;
    if (ext != QLatin1String(".exe"))
        return atNone;
    // A self-extracting archive: every family looks; a later one in this order wins.
    TArchiverType result = atNone;
    const struct {
        TArchiverType type;
        bool (*probe)(const QString &);
    } probes[] = {{atRar, TRar32::Probe}, {atArj, TArj32::Probe}, {atCab, TCab32::Probe}, {atZip, TZip32::Probe},
                  {atLha, TLha32::Probe}};
    // E.g. a file both the RAR and the ZIP family accept is taken as ZIP.
    for (const auto &p : probes)
        if (p.probe(fileName))
            result = p.type;
    return result;
}

std::unique_ptr<TArchiver> CreateArchiver(TArchiverType type)
{
    switch (type) {
    case atLha:
        return std::make_unique<TLha32>();
    case atArj:
        return std::make_unique<TArj32>();
    case atZip:
        return std::make_unique<TZip32>();
    case atCab:
        return std::make_unique<TCab32>();
    case atTar:
        return std::make_unique<TTar32>();
    case atTgz:
        return std::make_unique<TTgz32>();
    case atRar:
        return std::make_unique<TRar32>();
    case atNone:
    case atAutoDetect:
        break;
    }
    // atNone and atAutoDetect have no wrapper.
    return nullptr;
}

// ---- TArchiveFile ---------------------------------------------------------------------------

TArchiveFile::TArchiveFile(QObject *owner) : QObject(owner) {}

TArchiveFile::~TArchiveFile() = default;

void TArchiveFile::setFileName(const QString &name)
{
    // The type goes first: a throw there keeps the old name, and an unknown extension (atNone)
    // leaves archiver and type as they were.
    setArchiverType(GetArchiverType(name));
    m_fileName = name;
}

QString TArchiveFile::OutputBuff() const
{
    const int end = m_output.indexOf(QChar(0));
    return end < 0 ? m_output : m_output.left(end);
}

void TArchiveFile::setOutputSize(int size)
{
    // A negative size becomes 0; new room is filled with zero characters.
    m_output.resize(qMax(0, size), QChar(0));
}

void TArchiveFile::setArchiverType(TArchiverType type)
{
    if (type == atNone)
        return;
    if (type == atAutoDetect)
        throw EArchiver(QStringLiteral("現在のバージョンではこの形式の書庫をサポートしていません。"));
    std::unique_ptr<TArchiver> wrapper = CreateArchiver(type); // raises when its library is missing
    // Assigned only after creation succeeds, so a throw keeps the previous archiver and type.
    m_archiver = std::move(wrapper);
    m_type = type;
}

HARC TArchiveFile::OpenArchive(uintptr_t wnd, uint32_t mode)
{
    // A type left at atAutoDetect is resolved from the file name at open.
    if (m_type == atAutoDetect)
        setArchiverType(GetArchiverType(m_fileName));
    if (!m_archiver)
        throw EArchiver(QStringLiteral("書庫の形式を判別できません。"));
    // The handle is kept for FindFirst, FindNext and CloseArchive, which use m_archiver unchecked
    // and so need an archiver set.
    m_handle = m_archiver->OpenArchive(wnd, m_fileName, mode);
    return m_handle;
}

int32_t TArchiveFile::FindFirst(const QString &wild, ArcIndividualInfo &info)
{
    return m_archiver->FindFirst(m_handle, wild, info);
}

int32_t TArchiveFile::FindNext(ArcIndividualInfo &info)
{
    return m_archiver->FindNext(m_handle, info);
}

void TArchiveFile::CloseArchive()
{
    m_archiver->CloseArchive(m_handle);
    // Cleared so the closed handle is not passed again.
    m_handle = nullptr;
}

int32_t TArchiveFile::Extract(uintptr_t wnd, const QString &folder, const QStringList *files)
{
    if (!m_archiver)
        throw EArchiver(QStringLiteral("書庫の形式を判別できません。"));
    const int32_t result = m_archiver->Extract(wnd, m_fileName, m_output, files, folder, m_options);
    // The command line of this run, for the caller's report.
    m_commandLine = m_archiver->CommandLine;
    return result;
}

bool ArchiveNamesEncrypted(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened counts as not encrypted.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // 64 bytes cover each signature and fixed header checked below.
    const QByteArray head = f.read(64);
    // RAR 1.5-4: the main header (type 0x73) after the signature, its flag 0x0080.
    if (head.startsWith(QByteArrayLiteral("Rar!\x1a\x07\x00")))
        return head.size() >= 12 && uint8_t(head[9]) == 0x73 && (uint8_t(head[10]) & 0x80);
    // RAR 5: an archive encryption header (type 4) comes first: CRC32, then size and type as
    // variable-length numbers.
    if (head.startsWith(QByteArrayLiteral("Rar!\x1a\x07\x01\x00"))) {
        qsizetype i = 12;
        // Skips the size's continuation bytes (high bit set); i ends on its last byte, so the type
        // starts at i + 1.
        while (i < head.size() && (uint8_t(head[i]) & 0x80))
            ++i; // the header's size
        return i + 1 < head.size() && uint8_t(head[i + 1]) == 4;
    }
    // 7-Zip: the header at the end is "encoded" (0x17) and its coders include AES (06 F1 07 01).
    if (head.startsWith(QByteArrayLiteral("7z\xBC\xAF\x27\x1C")) && head.size() >= 32) {
        // Reads a little-endian 64-bit number from the start header.
        const auto le64 = [&](int at) {
            uint64_t v = 0;
            for (int k = 7; k >= 0; --k)
                v = v << 8 | uint8_t(head[at + k]);
            return v;
        };
        const uint64_t offset = le64(12), size = le64(20);
        // Turns away an empty end header, one over 4096 bytes, an offset past the file's end and a
        // failed seek; offsets count from byte 32.
        if (size == 0 || size > 4096 || offset > uint64_t(f.size()) || !f.seek(32 + qint64(offset)))
            return false;
        const QByteArray next = f.read(qint64(size));
        return next.startsWith('\x17') && next.contains(QByteArrayLiteral("\x06\xF1\x07\x01"));
    }
    return false;
}
