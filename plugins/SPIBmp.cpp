/*
 * Reads a picture into a TSPIBitmap, either with the bitmap's own BMP reader or through the active
 * import plug-ins, one at a time. load() picks which goes first. tryPlugins() walks the plug-ins
 * in the order FindSPIs gives, and tryOne() runs a single plug-in under its call lock. The
 * plug-in's malloc'd blocks are checked by dibToBitmap() against the sizes malloc reports, and are
 * then handed to the bitmap without an intermediate BMP stream. A plug-in's progress reaches the
 * graphic's progress event through progressCallback and pluginProgress().
 */
#include "SPIBmp.h"

#include "AppPaths.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <exception>

#include <malloc.h>
#include <sys/mman.h>

namespace {

// The message thrown when neither the native reader nor any plug-in takes the data.
const QString kUnknown = QStringLiteral("認識できない画像形式です");

// The loading context a plug-in's progress callback gets back.
struct TInSPIAble {
    // The bitmap whose pluginProgress() receives the reports.
    TSPIBitmap *Owner;
    std::exception_ptr Failure; // thrown once the plug-in has returned
};

extern "C" int32_t progressCallback(int32_t num, int32_t denom, intptr_t data)
{
    // data is the address of the TInSPIAble on tryOne's stack, which lives until GetPicture
    // returns.
    auto *ctx = reinterpret_cast<TInSPIAble *>(data);
    try {
        ctx->Owner->pluginProgress(num, denom);
        return 0;
    } catch (...) {
        // Not across the plug-in's C frames: stop it, and throw once it has returned.
        ctx->Failure = std::current_exception();
        // A non-zero return asks the plug-in to stop loading.
        return 1;
    }
}

// A whole file in memory. A large one goes into its own mapping with transparent huge pages
// asked for: faulting in a fresh buffer page by page costs more than reading the file.
class FileBytes {
public:
    explicit FileBytes(QFile &f)
    {
        const qint64 size = f.size();
        // Sequential devices have no reliable size, so they are always read whole into a
        // QByteArray, as are files under 8 MiB.
        if (size < kHugeFrom || f.isSequential()) {
            m_small = f.readAll();
            return;
        }
        m_length = size_t(size);
        void *p = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // When the mapping cannot be made, the file is read the ordinary way instead.
        if (p == MAP_FAILED) {
            m_length = 0;
            m_small = f.readAll();
            return;
        }
        m_map = static_cast<char *>(p);
        // The huge page request is only a hint; its result is not checked.
        madvise(m_map, m_length, MADV_HUGEPAGE);
        size_t got = 0;
        while (got < m_length) {
            // The read never goes past the mapping, so a file that grew since size() was taken is
            // cut at that size.
            const qint64 n = f.read(m_map + got, qint64(m_length - got));
            if (n <= 0)
                break;
            got += size_t(n);
        }
        m_used = got; // a file that shrank meanwhile is read as it is now
    }
    ~FileBytes()
    {
        if (m_map)
            munmap(m_map, m_length);
    }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    // A mapped file comes back as raw data that does not own the mapping, so the returned array
    // must not be used after this object is destroyed.
    QByteArray bytes() const { return m_map ? QByteArray::fromRawData(m_map, qsizetype(m_used)) : m_small; }

private:
    static constexpr qint64 kHugeFrom = 8 << 20;
    QByteArray m_small;
    char *m_map = nullptr;
    size_t m_length = 0, m_used = 0;
};

} // namespace

std::unique_ptr<TGraphic> TSPIBitmap::clone() const
{
    auto c = std::make_unique<TSPIBitmap>();
    c->assign(*this);
    return c;
}

void TSPIBitmap::assign(const TGraphic &source)
{
    // Only another TSPIBitmap carries these two fields; any other graphic passes only what
    // TBitmap::assign copies.
    if (auto *s = dynamic_cast<const TSPIBitmap *>(&source)) {
        SkipMacBinary = s->SkipMacBinary;
        IccProfile = s->IccProfile;
    }
    TBitmap::assign(source);
}

void TSPIBitmap::loadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(ioErrorMessage(QStringLiteral("ﾌｧｲﾙを開く"), fileName, f.errorString()));
    // data lives until load() returns, which keeps any raw-data array from bytes() valid for the
    // whole load.
    const FileBytes data(f);
    load(data.bytes(), fileName);
}

void TSPIBitmap::loadFromStream(QIODevice &stream)
{
    load(stream.readAll(), QString());
}

void TSPIBitmap::LoadFromStreamNamed(QIODevice &stream, const QString &fileName)
{
    load(stream.readAll(), fileName);
}

void TSPIBitmap::load(const QByteArray &data, const QString &name)
{
    // Both are cleared first, so a failed load keeps neither the profile nor the animation of the
    // previous picture.
    IccProfile.clear();
    m_animation.reset();
    const QString ext = ExtractFileExt(name).mid(1);
    // "photo.png" gives "png", so the plug-ins go first; "photo.BMP", a name with no extension, or
    // no name at all puts the native reader first.
    const bool pluginsFirst = !ext.isEmpty() && ext.compare(QLatin1String("BMP"), Qt::CaseInsensitive) != 0;
    const bool ok =
        pluginsFirst ? (tryPlugins(data, name) || tryNative(data)) : (tryNative(data) || tryPlugins(data, name));
    if (!ok)
        throw EInvalidGraphic(kUnknown);
}

bool TSPIBitmap::tryNative(const QByteArray &data)
{
    try {
        // Only this library's Exception means the data is not native BMP; any other exception
        // passes on to the caller.
        TBitmap::loadFromBytes(data.constData(), data.size());
        return true;
    } catch (const Exception &) {
        return false;
    }
}

bool TSPIBitmap::tryPlugins(const QByteArray &data, const QString &name)
{
    const TSPIs *spis = TSPIs::ActiveSPIs();
    if (!spis)
        return false;
    // Plug-ins that claim the name's extension come first; each one gets the whole data and then,
    // when allowed, the data after the header.
    for (TInSPI *spi : spis->FindSPIs(name)) {
        if (tryOne(*spi, data.constData(), data.size(), name))
            return true;
        // A MacBinary header of 128 bytes may stand before the picture.
        if (SkipMacBinary && data.size() >= 129 && tryOne(*spi, data.constData() + 128, data.size() - 128, name))
            return true;
    }
    return false;
}

bool TSPIBitmap::tryOne(TInSPI &spi, const char *data, qsizetype size, const QString &name)
{
    // Plug-ins look at 2048 bytes of the head whatever the file's size.
    QByteArray padded;
    // The shorter data is copied and padded with zeros to 2048 bytes, for example 100 bytes plus
    // 1948 zeros. size stays the real length for every call below.
    if (size < 2048) {
        padded = QByteArray(data, size);
        padded.append(QByteArray(2048 - size, '\0'));
        data = padded.constData();
    }
    const QByteArray fileName = QFile::encodeName(name);
    // The progress callback below calls back into us, never into the plug-in: the lock may stay.
    std::unique_lock<std::mutex> calls = spi.serialise();
    // A plug-in that refuses the data leaves LastInfo and IccProfile as the previous attempt left
    // them.
    if (spi.IsSupported(fileName.constData(), data) == 0)
        return false;
    LastInfo = TPictureInfoRec();
    IccProfile.clear();
    SpiPictureInfo info{};
    if (spi.GetPictureInfo(data, size, 1, &info) == SPI_ALL_RIGHT) {
        LastInfo = {info.left,      info.top,        info.width, info.height, info.x_density,
                    info.y_density, info.colorDepth, QString(),  true};
        if (info.hInfo) {
            // The text is read no further than the block malloc gave, even when the plug-in wrote
            // no terminating zero.
            LastInfo.Info =
                QString::fromLocal8Bit(info.hInfo, qsizetype(strnlen(info.hInfo, malloc_usable_size(info.hInfo))));
            std::free(info.hInfo);
        }
    }
    void *hInfo = nullptr, *hBits = nullptr;
    TInSPIAble ctx{this, nullptr};
    const int32_t r = spi.GetPicture(data, size, 1, &hInfo, &hBits, progressCallback, reinterpret_cast<intptr_t>(&ctx));
    struct Free {
        void *a, *b;
        ~Free()
        {
            std::free(a);
            std::free(b);
        }
    } release{hInfo, hBits};
    if (ctx.Failure)
        std::rethrow_exception(ctx.Failure);
    // Broken data with a picture handed over: what was read before the damage.
    if ((r != SPI_ALL_RIGHT && r != SPI_OUT_OF_ORDER) || !hInfo || !hBits)
        return false;
    if (spi.GetPictureProfile) {
        void *profile = nullptr;
        intptr_t profileSize = 0;
        // The size the plug-in reports is accepted only when it fits the block malloc gave.
        if (spi.GetPictureProfile(data, size, 1, &profile, &profileSize) == SPI_ALL_RIGHT && profile &&
            profileSize > 0 && size_t(profileSize) <= malloc_usable_size(profile))
            IccProfile = QByteArray(static_cast<const char *>(profile), qsizetype(profileSize));
        std::free(profile);
    }
    // The lock is dropped before TSPIAnimation::open, which calls spi.serialise() itself.
    calls = {};
    // The pixel block becomes the bitmap's own where its rows fit.
    release.a = release.b = nullptr;
    TakeBlocks(*this, hInfo, hBits);
    // An animation is read only from undamaged data.
    if (ReadAnimation && r == SPI_ALL_RIGHT)
        m_animation = TSPIAnimation::open(spi, data, size);
    setDamaged(r == SPI_OUT_OF_ORDER);
    return true;
}

void TSPIBitmap::TakeBlocks(TBitmap &into, void *hInfo, void *hBits)
{
    // The information block is freed on every path through this function, including a throw from
    // dibToBitmap.
    std::unique_ptr<void, decltype(&std::free)> info(hInfo, &std::free);
    const size_t bitsSize = malloc_usable_size(hBits);
    dibToBitmap(into, static_cast<const uint8_t *>(hInfo), malloc_usable_size(hInfo), static_cast<uint8_t *>(hBits),
                bitsSize, static_cast<uint8_t *>(hBits));
}

bool TSPIBitmap::DibToBitmap(const uint8_t *info, size_t infoSize, const uint8_t *bits, size_t bitsSize)
{
    return dibToBitmap(*this, info, infoSize, bits, bitsSize, nullptr);
}

bool TSPIBitmap::dibToBitmap(TBitmap &into, const uint8_t *info, size_t infoSize, const uint8_t *bits,
                             size_t bitsSize, uint8_t *ownedBits)
{
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(ownedBits, &std::free);
    const QString bad = QStringLiteral("ﾌﾟﾗｸﾞｲﾝの画像が正しくありません");
    if (infoSize < 40)
        throw EInvalidGraphic(bad);
    // These are the width, height, bit count and colour count of a 40-byte DIB header, in
    // little-endian order. A negative height is kept and only its size is used.
    const int32_t width = int32_t(qFromLittleEndian<quint32>(info + 4));
    const int32_t height = int32_t(qFromLittleEndian<quint32>(info + 8));
    const int bpp = info[14] | info[15] << 8;
    uint32_t colours = qFromLittleEndian<quint32>(info + 32);
    if (width <= 0 || height == 0 || height == INT32_MIN ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) || colours > 256 ||
        qint64(width) * std::abs(qint64(height)) > kMaxBitmapPixels)
        throw EInvalidGraphic(bad);
    // Each row is padded to four bytes. For example, width 3 at 24 bits gives (72 + 31) / 32 = 3
    // words, that is 12 bytes a row; at height 2 the pixel block must hold at least 24 bytes.
    const quint64 rowSize = ((quint64(width) * quint64(bpp) + 31) / 32) * 4;
    const quint64 imageSize = rowSize * quint64(std::abs(qint64(height)));
    if (colours == 0)
        colours = bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
    // For example, an 8-bit picture with a full table needs an information block of at least 40 +
    // 1024 = 1064 bytes.
    if (infoSize < 40 + 4 * size_t(colours) || bitsSize < imageSize)
        throw EInvalidGraphic(bad);
    // Straight from the plug-in's blocks, no BMP stream in between.
    if (owned)
        into.loadFromDibOwned(info, 40 + 4 * qint64(colours), owned.release(), qint64(imageSize));
    else
        into.loadFromDib(info, 40 + 4 * qint64(colours), bits, qint64(imageSize));
    return true;
}

void TSPIBitmap::pluginProgress(int32_t num, int32_t denom)
{
    // num 0 reports the start, even when denom is 0 as well; a denominator of 0 or less with any
    // other num reports nothing.
    if (num == 0)
        progress(TProgressStage::psStarting, 0, false, QRect(), QString());
    else if (num == denom)
        progress(TProgressStage::psEnding, 100, true, QRect(), QString());
    else if (denom > 0)
        progress(TProgressStage::psRunning, int((qint64(num) * 100 + denom / 2) / denom), false, QRect(), QString());
}
