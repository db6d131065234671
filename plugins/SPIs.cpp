/*
 * Loads plug-in libraries and keeps the single active list of them. A TSPI loads one library and
 * reads its version, its description and its pairs of pattern and description; a TInSPI also binds
 * the import calls. CreateSPI() reads the version first and then builds the matching class. A
 * TSPIs registers in g_active, gathers plug-ins from the folders its options name, and registers a
 * file format for each import pattern. FindSPIs() orders the import plug-ins so that those
 * claiming a file's extension come first. m_listLock guards the list against readers on other
 * threads while it changes.
 */
#include "SPIs.h"

#include "AppPaths.h"
#include "Picture.h"
#include "Registry.h"
#include "SPIBmp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace {
// The one TSPIs that exists, or null; its constructor sets it and its destructor clears it.
TSPIs *g_active = nullptr;

QString text(const char *buffer, int32_t written)
{
    if (written <= 0)
        return QString();
    // The text ends at the first zero byte or after written bytes, whichever comes first.
    return QString::fromLocal8Bit(buffer, qsizetype(qstrnlen(buffer, size_t(written))));
}
} // namespace

ESPIFOpenErrorSPI::ESPIFOpenErrorSPI(const QString &path)
    : Exception(QStringLiteral("%1:Susie Pluginがロードできませんでした").arg(path))
{
}
ESPIInvalidSPI::ESPIInvalidSPI(const QString &fileName)
    : Exception(QStringLiteral("%1:認識できないSusie Pluginです").arg(fileName))
{
}
ESPIInvalidAPI::ESPIInvalidAPI(const QString &function, const QString &fileName)
    : Exception(QStringLiteral("%1は[%2]では使えないSusie Plugin APIです").arg(function, fileName))
{
}
ESPIDupCreateSPIs::ESPIDupCreateSPIs() : Exception(QStringLiteral("TSPIs は複数生成できません")) {}

TSPI::TSPI(const QString &fileName)
{
    // RTLD_LOCAL: every plug-in exports the same names, and each must keep its own.
    // RTLD_NODELETE: the codec libraries behind some plug-ins set up state when loaded that an
    // unload would strand (libheif's leaks, others' exit handlers would run unmapped code).
    Handle.reset(dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!Handle)
        throw ESPIFOpenErrorSPI(fileName);
    // A failure below unloads the library with Handle.
    link_map *map = nullptr;
    // The name the dynamic loader recorded for the library is kept where it is known, so that
    // duplicate checks compare what was actually loaded.
    FileName = dlinfo(Handle.get(), RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name
                   ? QFile::decodeName(map->l_name)
                   : fileName;
    m_getPluginInfo = reinterpret_cast<decltype(m_getPluginInfo)>(resolve("GetPluginInfo"));
    if (!m_getPluginInfo)
        throw ESPIInvalidSPI(FileName);
    char buf[256] = {};
    // The buffers hold 256 bytes but the plug-in may write only 255, so there is always a
    // terminating zero.
    APIVersion = text(buf, GetPluginInfo(0, buf, 255));
    std::fill(std::begin(buf), std::end(buf), '\0');
    PluginInfo = text(buf, GetPluginInfo(1, buf, 255));
    // Pairs of pattern and description, taken only whole.
    for (int32_t n = 2;; n += 2) {
        char ext[256] = {}, desc[256] = {};
        const int32_t a = GetPluginInfo(n, ext, 255);
        const int32_t b = GetPluginInfo(n + 1, desc, 255);
        if (a <= 0 || b <= 0)
            break;
        Extensions.append(text(ext, a));
        Descriptions.append(text(desc, b));
    }
}

TSPI::~TSPI() = default;

void *TSPI::resolve(const char *name) const
{
    return Handle ? dlsym(Handle.get(), name) : nullptr;
}

int32_t TSPI::GetPluginInfo(int32_t number, char *buffer, int32_t size) const
{
    if (!m_getPluginInfo)
        throw ESPIInvalidAPI(QStringLiteral("GetPluginInfo"), FileName);
    return m_getPluginInfo(number, buffer, size);
}

TInSPI::TInSPI(const QString &fileName) : TSPI(fileName)
{
    IsSupported = reinterpret_cast<decltype(IsSupported)>(resolve("IsSupported"));
    GetPictureInfo = reinterpret_cast<decltype(GetPictureInfo)>(resolve("GetPictureInfo"));
    GetPicture = reinterpret_cast<decltype(GetPicture)>(resolve("GetPicture"));
    GetPictureProfile = reinterpret_cast<decltype(GetPictureProfile)>(resolve("GetPictureProfile"));
    OpenAnimation = reinterpret_cast<decltype(OpenAnimation)>(resolve("OpenAnimation"));
    GetNextFrame = reinterpret_cast<decltype(GetNextFrame)>(resolve("GetNextFrame"));
    CloseAnimation = reinterpret_cast<decltype(CloseAnimation)>(resolve("CloseAnimation"));
    // The animation calls are kept only as a complete set of three, so one null check of
    // OpenAnimation covers all of them.
    if (!OpenAnimation || !GetNextFrame || !CloseAnimation) {
        OpenAnimation = nullptr;
        GetNextFrame = nullptr;
        CloseAnimation = nullptr;
    }
    if (!IsSupported || !GetPictureInfo || !GetPicture)
        throw ESPIInvalidSPI(FileName); // the base destructor unloads the library
    const auto safe = reinterpret_cast<decltype(&::IsThreadSafe)>(resolve("IsThreadSafe"));
    // A plug-in that does not say it is thread-safe gets a mutex, and its calls are then made one
    // at a time; otherwise Calls stays null.
    if (!safe || safe() == 0)
        Calls = std::make_shared<std::mutex>();
}

std::unique_ptr<TSPI> CreateSPI(const QString &path)
{
    try {
        QString version;
        {
            // The probe is destroyed before the typed object loads the same library again.
            const TSPI probe(path);
            version = probe.APIVersion;
        }
        if (version == QLatin1String("00IN"))
            return std::make_unique<TInSPI>(path);
        if (version == QLatin1String("00AM"))
            return std::make_unique<TAmSPI>(path);
        if (version == QLatin1String("00XN"))
            return std::make_unique<TXnSPI>(path);
        // An unknown version still gives a plain TSPI, not null.
        return std::make_unique<TSPI>(path);
    } catch (const ESPIInvalidSPI &) {
        return nullptr;
    } catch (const ESPIFOpenErrorSPI &) {
        return nullptr;
    }
}

TSPIs::TSPIs(QObject *owner) : QObject(owner)
{
    if (g_active)
        throw ESPIDupCreateSPIs();
    g_active = this;
}

TSPIs::~TSPIs()
{
    // A TSPIs that was refused in its constructor never took g_active, so it must not clear it
    // here.
    if (g_active == this)
        g_active = nullptr;
    Clear();
}

TSPIs *TSPIs::ActiveSPIs()
{
    return g_active;
}

void TSPIs::Loaded()
{
    if (AutoSearch)
        Search(QStringLiteral("*.spi"));
}

int TSPIs::IndexOf(const QString &fileName) const
{
    // A linear search that compares the full FileName exactly.
    for (size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i]->FileName == fileName)
            return int(i);
    return -1;
}

void TSPIs::Insert(int index, std::unique_ptr<TSPI> spi)
{
    TSPI *raw = spi.get();
    {
        const std::unique_lock guard(m_listLock);
        // An index outside the list is clamped: -1 inserts at the front, and 99 in a list of 3
        // appends.
        m_list.insert(m_list.begin() + qBound(0, index, int(m_list.size())), std::move(spi));
    }
    // Only import plug-ins register file formats, and they do so after the lock is released.
    auto *in = dynamic_cast<TInSPI *>(raw);
    if (!in)
        return;
    for (qsizetype i = 0; i < in->Extensions.size(); ++i) {
        // The last extension of a pattern such as "*.pi1;*.pi2", without its dot.
        const QString &pattern = in->Extensions[i];
        const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
        // A dot before the last backslash or colon belongs to a folder, not to the extension, so
        // such a pattern gives no extension.
        const qsizetype sep = std::max(pattern.lastIndexOf(QLatin1Char('\\')), pattern.lastIndexOf(QLatin1Char(':')));
        const QString ext = dot > sep ? pattern.mid(dot + 1) : QString();
        const QString description = in->Descriptions.value(i);
        QString graphicClass = QStringLiteral("TSPIBitmap");
        if (OnPictureRegister)
            OnPictureRegister(*this, *in, ext, description, graphicClass);
        if (!graphicClass.isEmpty() && !ext.isEmpty())
            TPicture::registerFileFormat(ext, description, graphicClass, [] { return std::make_unique<TSPIBitmap>(); });
    }
}

std::vector<TInSPI *> TSPIs::FindSPIs(const QString &fileName) const
{
    const QString e = ExtractFileExt(fileName);
    std::vector<TInSPI *> found;
    const std::shared_lock guard(m_listLock);
    for (const auto &spi : m_list) {
        auto *in = dynamic_cast<TInSPI *>(spi.get());
        if (!in)
            continue;
        bool claims = false;
        for (const QString &pattern : std::as_const(in->Extensions)) {
            const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
            // Only the part after the last dot is compared, so "*.pi1;*.pi2" claims ".pi2" but not
            // ".pi1". A name without an extension is claimed by no plug-in.
            if (!e.isEmpty() && dot >= 0 && pattern.mid(dot).compare(e, Qt::CaseInsensitive) == 0)
                claims = true;
        }
        if (claims) {
            // Claimants are put at the front, so they come in reverse list order: with A and C
            // claiming in a list A, B, C, the result is C, A, B.
            found.insert(found.begin(), in);
        } else {
            found.push_back(in);
        }
    }
    return found;
}

void TSPIs::Delete(int index)
{
    // gone is declared before the lock, so it is destroyed after the lock is released and the
    // plug-in is torn down outside it. at() throws for an index out of range before anything is
    // changed.
    std::unique_ptr<TSPI> gone;
    const std::unique_lock guard(m_listLock);
    gone = std::move(m_list.at(size_t(index)));
    m_list.erase(m_list.begin() + index);
}

void TSPIs::Clear()
{
    // An empty list leaves nothing to delete.
    while (!m_list.empty())
        Delete(0);
}

QString TSPIs::SusieFolder()
{
    TRegistry reg;
    if (!reg.OpenKey(QStringLiteral("\\Software\\Kelvaro\\Susie\\Plug-in"), false))
        return QString();
    return reg.ReadString(QStringLiteral("Path"));
}

QString TSPIs::SystemFolder()
{
    return QStringLiteral(PICTLANE_SYSTEM_SPI_DIR);
}

void TSPIs::Search(const QString &mask)
{
    const qsizetype slash = mask.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        searchFolder(mask.left(slash + 1), mask.mid(slash + 1));
        return;
    }
    for (const QString &folder : SearchFolders())
        searchFolder(folder, mask);
}

QStringList TSPIs::SearchFolders() const
{
    const auto has = [this](TSPISearchOption o) {
        return std::find(SearchOptions.begin(), SearchOptions.end(), o) != SearchOptions.end();
    };
    // The fixed order of these places is the order in which plug-ins are loaded and added,
    // whatever the order of SearchOptions.
    const std::pair<TSPISearchOption, QString> places[] = {
        {TSPISearchOption::spsSusieDir, SusieFolder()},
        {TSPISearchOption::spsAppDir, ProgramFolder()},
        {TSPISearchOption::spsCurrentDir, QDir::currentPath()},
        {TSPISearchOption::spsSystemDir, SystemFolder()},
    };
    QStringList out;
    for (const auto &[option, folder] : places)
        if (has(option) && !folder.isEmpty() && QFileInfo(folder).isDir())
            out.append(folder);
    return out;
}

void TSPIs::searchFolder(const QString &folder, const QString &pattern)
{
    if (folder.isEmpty())
        return;
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Regular files only (or links to them): hidden ones, folders, and above all FIFOs and
    // devices are passed over; dlopen would wait on a FIFO for ever.
    QStringList paths;
    for (const QString &name : QDir(dir).entryList({pattern}, QDir::Files, QDir::Name)) {
        struct stat st {};
        // The first check passes over paths already in the list before their libraries are loaded.
        if (::stat(QFile::encodeName(dir + name).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            IndexOf(dir + name) < 0)
            paths.append(dir + name);
    }
    for (const QString &path : std::as_const(paths)) {
        std::unique_ptr<TSPI> spi = CreateSPI(path);
        // This second check uses the name the loader resolved, which can differ from the path that
        // was found.
        if (!spi || IndexOf(spi->FileName) >= 0)
            continue;
        bool accept = true;
        // The handler may refuse the plug-in by setting accept to false; a refused plug-in is
        // destroyed at the end of this iteration.
        if (OnSearch)
            OnSearch(*this, *spi, accept);
        if (accept)
            Add(std::move(spi));
    }
}
