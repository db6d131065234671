// ifpng.spi: PNG for the plug-in host, on the program's own PNG codec.
#include "PNGAnimation.h"
#include "PNGImage.h"
#include "SpiSample.h"

#include <cstdlib>
#include <cstring>

namespace {
// The eight bytes every PNG file begins with; both IsSupported and GetPictureInfo compare the
// file's head against them.
const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Reads a 32-bit number stored most significant byte first, as PNG stores its numbers: bytes 00 00
// 01 2C give 300.
uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// An animated PNG, frame after frame, through the program's codec.
class ApngReader {
public:
    // fromRawData wraps the host's bytes without copying them; a file the codec will not open as
    // an animation is reported as unsupported, not as damaged.
    int32_t open(const uint8_t *data, size_t size, int32_t &frames, int32_t &plays)
    {
        if (!m_png.open(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size))))
            return SPI_NOT_SUPPORT;
        frames = m_png.frames();
        plays = m_png.plays();
        return SPI_ALL_RIGHT;
    }

    int32_t next(void **pHBInfo, void **pHBm, int32_t &delay)
    {
        int ms = 0;
        // Once the codec has no further frame, the end of the animation is reported; otherwise the
        // frame's delay comes back in milliseconds.
        if (!m_png.next(m_bgr, ms))
            return SPI_END_OF_FILE;
        delay = ms;
        const int w = m_png.width();
        // Rows are taken as w * 3 bytes apart with no padding, row y starting at y * w * 3.
        return spisample::deliver(
            w, m_png.height(), 24, {}, [&](int y) { return m_bgr.data() + size_t(y) * size_t(w) * 3; }, pHBInfo,
            pHBm);
    }

private:
    TPngAnimation m_png;
    std::vector<uint8_t> m_bgr;
};
} // namespace

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char *buf, int32_t buflen)
{
    return spisample::info(infono, buf, buflen, "ifpng for Pictlane Type II", "*.png", "Portable Network Graphics");
}

SPI_EXPORT int32_t IsSupported(const char *, const void *dw)
{
    // Only the first eight bytes are compared, so the head the host passes must hold at least that
    // many.
    return dw && std::memcmp(dw, kSignature, 8) == 0;
}

SPI_EXPORT int32_t GetPictureInfo(const char *buf, intptr_t len, uint32_t flag, SpiPictureInfo *info)
{
    const auto *p = reinterpret_cast<const unsigned char *>(buf);
    // IHDR follows the signature: width at byte 16, height at 20, bit depth at 24, colour type at
    // 25. Colour types 2 and 6 report 24 bits, alpha being dropped; any other reports the stored
    // depth, so a 1-bit palette picture reports 1; a file under 26 bytes reports 0.
    return spisample::getPictureInfo(flag, info,
                                     int16_t(len >= 26 && (p[25] == 2 || p[25] == 6) ? 24
                                             : len >= 26                             ? p[24]
                                                                                     : 0),
                                     [&](int32_t &w, int32_t &h) {
                                         // The signature and the chunk type at bytes 12 to 15 are
                                         // checked before width and height are trusted.
                                         if (len < 26 || std::memcmp(p, kSignature, 8) != 0 ||
                                             std::memcmp(p + 12, "IHDR", 4) != 0)
                                             return false;
                                         w = int32_t(be32(p + 16));
                                         h = int32_t(be32(p + 20));
                                         return true;
                                     });
}

SPI_EXPORT int32_t GetPicture(const char *buf, intptr_t len, uint32_t flag, void **pHBInfo, void **pHBm,
                              SpiProgressCallback progress, intptr_t lData)
{
    return spisample::getPicture(flag, progress, lData, [&] {
        TBitmap bitmap;
        try {
            // The codec's callback answers whether to go on: true while there is no progress
            // callback or it returns zero; an abort comes back as EAbort.
            PNGFunc::Read(QByteArray::fromRawData(buf, qsizetype(len)), bitmap, [&](int done, int total) {
                return !progress || progress(done, total, lData) == 0;
            });
        } catch (const EAbort &) {
            return int32_t(SPI_ABORT);
        }
        TPNGImage png;
        png.assign(bitmap);
        const QByteArray dib = png.SaveToClipboardFormat(); // header, colour table, rows bottom-up
        if (dib.size() < 40)
            return int32_t(SPI_OUT_OF_ORDER);
        uint32_t used = 0; // the colour-table entries in the block, as its header says
        std::memcpy(&used, dib.constData() + 32, 4);
        // The block's header is 40 bytes with its colour-table count at byte 32; each entry takes
        // 4 bytes, so 256 entries give a 1064-byte head before the pixel rows.
        const size_t head = 40 + 4 * size_t(used);
        if (size_t(dib.size()) < head)
            return int32_t(SPI_OUT_OF_ORDER);
        void *h = std::malloc(head);
        // One byte more, so a block with no pixel bytes still asks malloc for a non-zero size and
        // is not taken for a failed allocation.
        void *b = std::malloc(size_t(dib.size()) - head + 1);
        if (!h || !b) {
            std::free(h);
            std::free(b);
            return int32_t(SPI_NO_MEMORY);
        }
        std::memcpy(h, dib.constData(), head);
        std::memcpy(b, dib.constData() + head, size_t(dib.size()) - head);
        *pHBInfo = h;
        *pHBm = b;
        return int32_t(SPI_ALL_RIGHT);
    });
}

SPI_EXPORT int32_t GetPictureProfile(const char *buf, intptr_t len, uint32_t flag, void **pProfile, intptr_t *pSize)
{
    return spisample::getPictureProfile(flag, pProfile, pSize, [&](std::vector<uint8_t> &bytes) {
        // Whatever the codec returns is handed over as it is, and the call succeeds even when it
        // is empty.
        const QByteArray icc = PNGFunc::IccProfile(QByteArray::fromRawData(buf, qsizetype(len)));
        bytes.assign(icc.constData(), icc.constData() + icc.size());
        return true;
    });
}

SPI_EXPORT_ANIMATION(ApngReader)

SPI_EXPORT_THREAD_SAFE
