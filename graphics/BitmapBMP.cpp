// The BMP codec of TBitmap: files and the plug-ins' device-independent bitmaps in, files out.
#include "Bitmap.h"

#include "BitmapPixels.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The message of each EInvalidGraphic thrown here for malformed data; the size check builds its
// own.
const QString kInvalidBitmap = QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟ ｲﾒｰｼﾞが正しくありません");

// Two bytes, least significant first, the byte order of every BMP header field.
void wr16(QByteArray &out, uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}
// Four bytes, least significant first: 40 becomes 28 00 00 00.
void wr32(QByteArray &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Extracts a colour channel described by a BMP bit mask and scales it to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // shift is the position of the lowest set bit and bits the length of the run of ones that
    // starts there: 0x03E0 gives shift 5, bits 5. A zero mask leaves both 0, so value() returns 0.
    explicit Channel(uint32_t m) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        // The bits + shift < 32 test stops a mask reaching bit 31: 0xFF000000 ends at shift 24,
        // bits 8.
        while (bits + shift < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    int value(uint32_t px) const
    {
        if (!bits)
            return 0;
        const uint32_t v = (px & mask) >> shift;
        const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        // Rounded scaling from the channel's own range: a 5-bit value of 16 gives (16 * 255 + 15)
        // / 31 = 132, and 31 gives 255.
        return int((uint64_t(v) * 255 + max / 2) / max);
    }
};

} // namespace

// ---- BMP ----------------------------------------------------------------------------------

void TBitmap::loadFromStream(QIODevice &stream)
{
    // The parser needs the whole file as one contiguous block.
    const QByteArray bytes = stream.readAll();
    loadFromBytes(bytes.constData(), bytes.size());
}

void TBitmap::loadFromBytes(const char *data, qint64 size)
{
    const auto *d = reinterpret_cast<const uint8_t *>(data);
    // 14 bytes of file header and the 12 of the smallest info header are the least any BMP holds.
    if (size < 14 + 12 || d[0] != 'B' || d[1] != 'M')
        throw EInvalidGraphic(kInvalidBitmap);
    // Where the pixels start, counted from the start of the file.
    const uint32_t offBits = qFromLittleEndian<quint32>(d + 10);
    // An offset into the file header itself cannot be right; 0 means "after the palette".
    if (offBits != 0 && offBits < 14)
        throw EInvalidGraphic(kInvalidBitmap);
    // loadDib counts from the info header, so 14 comes off: a 24-bit file with a 40-byte header
    // and no palette has offBits 54, giving 40.
    loadDib(d + 14, size - 14, offBits == 0 ? 0 : qint64(offBits) - 14, nullptr, 0);
}

void TBitmap::loadFromDib(const uint8_t *info, qint64 infoSize, const uint8_t *pixels, qint64 pixelsSize)
{
    // With a pixel block given, loadDib reads the rows from it and never uses pixelOffset.
    loadDib(info, infoSize, 0, pixels, pixelsSize);
}

void TBitmap::loadFromDibOwned(const uint8_t *info, qint64 infoSize, uint8_t *pixels, qint64 pixelsSize)
{
    // The block is both the data read and the one handed over; loadDib's unique_ptr frees it
    // unless the bitmap keeps it.
    loadDib(info, infoSize, 0, pixels, pixelsSize, pixels);
}

void TBitmap::loadDib(const uint8_t *ih, qint64 infoSize, qint64 pixelOffset, const uint8_t *pixels, qint64 pixelsSize,
                      uint8_t *owned)
{
    // Freed on every way out unless the bitmap takes it.
    std::unique_ptr<uint8_t, Pixels::Free> ownedBlock(owned);
    // Cleared before any check, so a load that throws does not leave an earlier load's flag
    // behind.
    m_damaged = false;
    if (infoSize < 12)
        throw EInvalidGraphic(kInvalidBitmap);
    // The info header starts with its own size, which picks the layout (below 40 bytes the short
    // core form) and must fit in the block.
    const uint32_t ihSize = qFromLittleEndian<quint32>(ih);
    if (ihSize < 12 || qint64(ihSize) > infoSize)
        throw EInvalidGraphic(kInvalidBitmap);

    int32_t w, h;
    int bits;
    uint32_t compression = 0, colorsUsed = 0;
    uint32_t masks[3] = {0, 0, 0};
    const bool core = ihSize < 40;
    if (core) {
        // The core form has 16-bit fields and neither compression nor a colour count, so those
        // stay 0: uncompressed, full palette.
        w = qFromLittleEndian<quint16>(ih + 4);
        // Through int16_t so that a negative height, a top-down bitmap, keeps its sign.
        h = int16_t(qFromLittleEndian<quint16>(ih + 6));
        bits = qFromLittleEndian<quint16>(ih + 10);
    } else {
        w = int32_t(qFromLittleEndian<quint32>(ih + 4));
        h = int32_t(qFromLittleEndian<quint32>(ih + 8));
        bits = qFromLittleEndian<quint16>(ih + 14);
        compression = qFromLittleEndian<quint32>(ih + 16);
        colorsUsed = qFromLittleEndian<quint32>(ih + 32);
    }
    qint64 pos = qint64(ihSize);
    enum { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };
    if (compression == BI_BITFIELDS) {
        // Headers of 52 bytes or more hold the masks at offset 40; a 40-byte header is followed by
        // them, which moves the palette and pixels 12 bytes on.
        if (ihSize >= 52) {
            for (int i = 0; i < 3; ++i)
                masks[i] = qFromLittleEndian<quint32>(ih + 40 + 4 * i);
        } else {
            if (pos + 12 > infoSize)
                throw EInvalidGraphic(kInvalidBitmap);
            for (int i = 0; i < 3; ++i)
                masks[i] = qFromLittleEndian<quint32>(ih + pos + 4 * i);
            pos += 12;
        }
    }
    const bool topDown = h < 0;
    // INT32_MIN is refused because negating it would overflow.
    if (w <= 0 || h == 0 || h == INT32_MIN)
        throw EInvalidGraphic(kInvalidBitmap);
    h = topDown ? -h : h;
    const bool validCombo =
        (compression == BI_RGB && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
        (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4) ||
        (compression == BI_BITFIELDS && (bits == 16 || bits == 32));
    // Run-length data is only accepted bottom row first.
    if (!validCombo || (topDown && (compression == BI_RLE8 || compression == BI_RLE4)))
        throw EInvalidGraphic(kInvalidBitmap);
    // Checked in 64 bits before anything is allocated; two sides of 2^20 multiply past int.
    if (qint64(w) * h > kMaxBitmapPixels || w > kMaxBitmapSide || h > kMaxBitmapSide)
        throw EInvalidGraphic(QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟの大きさが不正です (%1 x %2)").arg(w).arg(h));

    QVector<QRgb> pal;
    if (bits <= 8) {
        const int maxColors = 1 << bits;
        // 0 colours means the full 2^bits; larger counts are capped, so 300 in an 8-bit header
        // keeps 256.
        int n = colorsUsed == 0 ? maxColors : int(std::min<uint32_t>(colorsUsed, uint32_t(maxColors)));
        const int entry = core ? 3 : 4;
        if (pos + qint64(n) * entry > infoSize)
            throw EInvalidGraphic(kInvalidBitmap);
        for (int i = 0; i < n; ++i) {
            const uint8_t *e = ih + pos + qint64(i) * entry;
            // Entries are stored blue, green, red, and a fourth unused byte outside the core form.
            pal.append(qRgb(e[2], e[1], e[0]));
        }
        pos += qint64(n) * entry;
    }
    // Pixels in a block of their own, or in the same one: right after the palette when no
    // offset is given.
    const uint8_t *px = pixels;
    qint64 avail = pixelsSize;
    if (!pixels) {
        // Offset 0 means the pixels follow the palette at once, at pos.
        const qint64 pixelStart = pixelOffset == 0 ? pos : pixelOffset;
        if (pixelStart < qint64(ihSize) || pixelStart > infoSize)
            throw EInvalidGraphic(kInvalidBitmap);
        px = ih + pixelStart;
        avail = infoSize - pixelStart;
    }

    // 16-bit input becomes 24-bit pixels; 32-bit input stays 32-bit whatever its masks.
    const TPixelFormat pf = bits == 1    ? TPixelFormat::pf1bit
                            : bits == 4  ? TPixelFormat::pf4bit
                            : bits == 8  ? TPixelFormat::pf8bit
                            : bits == 32 ? TPixelFormat::pf32bit
                                         : TPixelFormat::pf24bit;
    // Uncompressed data counts as standard here; 16 bits still goes through conversion by the test
    // below.
    const bool standardMasks =
        compression == BI_RGB || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF);
    // Run-length data may leave pixels out and converted rows leave their padding: those start
    // zeroed. Rows copied whole overwrite every byte.
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    // Pixels that need decoding channel by channel: all 16-bit data, and 32-bit data whose masks
    // are not 0xFF0000, 0xFF00, 0xFF.
    const bool converted = bits == 16 || (bits == 32 && !standardMasks);
    // The block can only be kept when its rows already have the bitmap's stride and format and it
    // holds every row.
    if (ownedBlock && !rle && !converted && qint64(strideFor(w, bits)) * h <= avail) {
        // Rows as the bitmap keeps them: take the block, turning it top row first in place.
        const qsizetype stride = strideFor(w, bits);
        uint8_t *base = ownedBlock.get();
        if (!topDown) {
            std::vector<uint8_t> tmp(static_cast<size_t>(stride));
            // Swaps row y with row h - 1 - y: h = 5 swaps 0 with 4 and 1 with 3, leaving the
            // middle row.
            for (int y = 0; y < h / 2; ++y) {
                uint8_t *a = base + qsizetype(y) * stride, *b = base + qsizetype(h - 1 - y) * stride;
                std::memcpy(tmp.data(), a, size_t(stride));
                std::memcpy(a, b, size_t(stride));
                std::memcpy(b, tmp.data(), size_t(stride));
            }
        }
        // The unused fourth byte of each 32-bit pixel is zeroed, as on the copying path below.
        if (bits == 32)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    base[qsizetype(y) * stride + x * 4 + 3] = 0;
        auto p = std::make_shared<Pixels>();
        p->width = w;
        p->height = h;
        p->format = pf;
        p->stride = stride;
        p->data = std::move(ownedBlock);
        p->palette = pal;
        replacePixels(std::move(p));
        m_paletteModified = bits <= 8;
        changed();
        return;
    }
    // Zeroed only where run-length data or converted rows may leave bytes unwritten.
    auto p = Pixels::make(w, h, pf, rle || converted);
    p->palette = pal;

    bool damaged = false;
    if (compression == BI_RLE8 || compression == BI_RLE4) {
        // Runs beyond the bitmap are clipped; a stream that ends early leaves the rest zero. Both
        // are damage, said as such.
        int x = 0, y = 0;
        qint64 i = 0;
        bool ended = false;
        // Writes one index at the cursor, rows counted from the bottom; a pixel outside the bitmap
        // is dropped and marks damage, and x moves on either way.
        auto put = [&](int idx) {
            if (x < w && y < h)
                p->setIndex(x, h - 1 - y, idx);
            else
                damaged = true;
            ++x;
        };
        // Two-byte records: a count above 0 repeats value; count 0 is an escape where value 0 ends
        // the line, 1 ends the bitmap, 2 is a delta and 3 or more an absolute run of that many
        // pixels.
        while (i + 1 < avail && y < h) {
            const int count = px[i], value = px[i + 1];
            i += 2;
            if (count > 0) {
                for (int k = 0; k < count; ++k)
                    put(compression == BI_RLE8 ? value : ((k & 1) ? (value & 0x0F) : (value >> 4)));
            } else if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                ended = true;
                break;
            } else if (value == 2) {
                if (i + 1 >= avail)
                    break;
                x += px[i];
                y += px[i + 1];
                i += 2;
            } else {
                const int n = value;
                // An absolute run takes n bytes in RLE8 or (n + 1) / 2 in RLE4, padded to an even
                // count: RLE4 with n = 5 uses 3 bytes and moves 4.
                const qint64 bytesUsed = compression == BI_RLE8 ? n : (n + 1) / 2;
                if (i + bytesUsed > avail)
                    break;
                for (int k = 0; k < n; ++k)
                    put(compression == BI_RLE8 ? px[i + k] : ((k & 1) ? (px[i + k / 2] & 0x0F) : (px[i + k / 2] >> 4)));
                i += (bytesUsed + 1) & ~qint64(1);
            }
        }
        // A stream without its end mark that stops before the last row: cut short.
        damaged = damaged || (!ended && y < h - 1);
    } else {
        const qsizetype srcStride = strideFor(w, bits);
        // Uncompressed data must hold every row in full; a short block throws rather than keeping
        // part of a picture.
        if (qint64(srcStride) * h > avail)
            throw EInvalidGraphic(kInvalidBitmap);
        const bool direct = bits != 16 && (bits != 32 || standardMasks);
        // Without bit fields, 16-bit data uses the 5-5-5 layout; the 32-bit defaults match the
        // standard masks, whose rows are copied directly.
        Channel cr(bits == 16 && compression == BI_RGB   ? 0x7C00
                   : bits == 32 && compression == BI_RGB ? 0xFF0000
                                                         : masks[0]);
        Channel cg(bits == 16 && compression == BI_RGB   ? 0x03E0
                   : bits == 32 && compression == BI_RGB ? 0xFF00
                                                         : masks[1]);
        Channel cb(bits == 16 && compression == BI_RGB   ? 0x001F
                   : bits == 32 && compression == BI_RGB ? 0xFF
                                                         : masks[2]);
        for (int y = 0; y < h; ++y) {
            // Bottom-up data is read from its last row for bitmap row 0.
            const uint8_t *s = px + qsizetype(topDown ? y : h - 1 - y) * srcStride;
            uint8_t *dst = p->row(y);
            if (direct) {
                // Source and bitmap strides are the same for these formats; the min() keeps the
                // copy inside both.
                std::memcpy(dst, s, size_t(std::min(srcStride, p->stride)));
                if (bits == 32)
                    for (int x = 0; x < w; ++x)
                        dst[x * 4 + 3] = 0;
            } else {
                for (int x = 0; x < w; ++x) {
                    const uint32_t v =
                        bits == 16 ? qFromLittleEndian<quint16>(s + x * 2) : qFromLittleEndian<quint32>(s + x * 4);
                    p->setColor(x, y, qRgb(cr.value(v), cg.value(v), cb.value(v)));
                }
            }
        }
    }
    replacePixels(std::move(p));
    m_paletteModified = bits <= 8;
    m_damaged = damaged;
    changed();
}

// Always a 40-byte info header, uncompressed and with a positive height, so rows go bottom first;
// only indexed formats get a palette. An 8-bit bitmap with 256 colours has its pixels at 14 + 40 +
// 1024 = 1078.
QByteArray TBitmap::headerBytes() const
{
    QByteArray out;
    const int w = width(), h = height();
    const int bits = bitsPerPixel(pixelFormat());
    const QVector<QRgb> pal = bits <= 8 ? palette() : QVector<QRgb>();
    const qsizetype stride = strideFor(w, bits);
    const uint32_t offBits = 14 + 40 + uint32_t(pal.size()) * 4;
    const qint64 imageSize = qint64(stride) * h;
    out.reserve(qsizetype(offBits));
    out.append("BM", 2);
    wr32(out, uint32_t(offBits + imageSize));
    wr32(out, 0);
    wr32(out, offBits);
    wr32(out, 40);
    wr32(out, uint32_t(w));
    wr32(out, uint32_t(h));
    wr16(out, 1);
    wr16(out, uint16_t(bits));
    // Compression 0: uncompressed.
    wr32(out, 0);
    wr32(out, uint32_t(imageSize));
    wr32(out, 3780); // 96 dpi
    wr32(out, 3780);
    // Colours used is the palette size; the next field, 0, makes every colour important.
    wr32(out, uint32_t(pal.size()));
    wr32(out, 0);
    for (QRgb c : pal) {
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append(char(0));
    }
    return out;
}

QByteArray TBitmap::saveToBytes() const
{
    QByteArray out = headerBytes();
    const qsizetype stride = strideFor(width(), bitsPerPixel(pixelFormat()));
    out.reserve(out.size() + stride * height());
    // Bottom row first, matching the positive height in the header.
    for (int y = height() - 1; y >= 0; --y)
        out.append(reinterpret_cast<const char *>(constScanLine(y)), stride);
    return out;
}

void TBitmap::saveToStream(QIODevice &stream)
{
    // Rows go out from where they are: a copy of a 24 MP picture first would cost as much as
    // the write itself.
    const QByteArray header = headerBytes();
    writeAll(stream, header.constData(), header.size());
    const qsizetype stride = strideFor(width(), bitsPerPixel(pixelFormat()));
    for (int y = height() - 1; y >= 0; --y)
        writeAll(stream, reinterpret_cast<const char *>(constScanLine(y)), stride);
}
