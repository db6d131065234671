/*
 * The pixel block that TBitmap copies share: its size, format, BMP row stride, a buffer from
 * malloc() freed with free(), and the palette for indexed formats. make() checks the size against
 * the same limits as the BMP reader before allocating, with or without zeroing. row() addresses
 * one row, top row 0, and colorAt, setIndex and setColor read or write single pixels in the BMP
 * byte layout. Indexed pixels are packed with the leftmost pixel in the most significant bits.
 */
#pragma once
// What the bitmap and its BMP codec share: the pixel block and the row size of a BMP.

#include "Bitmap.h"

#include <QVector>

#include <cstdlib>
#include <memory>

inline qsizetype strideFor(int width, int bits)
{
    // Bits per row rounded up to whole 32-bit words, in bytes: 3 pixels at 24 bits are 72 bits,
    // (72 + 31) / 32 = 3 words, so 12 bytes.
    return ((qsizetype(width) * bits + 31) / 32) * 4;
}

struct TBitmap::Pixels {
    int width = 0;
    int height = 0;
    TPixelFormat format = TPixelFormat::pf24bit;
    qsizetype stride = 0;
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    // malloc'd, so a block from a plug-in can become a bitmap's pixels as it is.
    std::unique_ptr<uint8_t, Free> data;
    QVector<QRgb> palette;

    static std::shared_ptr<Pixels> make(int w, int h, TPixelFormat pf, bool zero)
    {
        if (w < 0 || h < 0 || w > kMaxBitmapSide || h > kMaxBitmapSide || qint64(w) * h > kMaxBitmapPixels)
            throw EInvalidGraphic(QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟの大きさが不正です (%1 x %2)").arg(w).arg(h));
        auto p = std::make_shared<Pixels>();
        p->width = w;
        p->height = h;
        p->format = pf;
        p->stride = strideFor(w, bitsPerPixel(pf));
        const size_t bytes = size_t(p->stride) * size_t(h);
        // A zero width or height allocates nothing and leaves data null.
        if (bytes) {
            // Decoders overwrite every row, so only a resize or a fresh bitmap pays for zeroing.
            p->data.reset(static_cast<uint8_t *>(zero ? std::calloc(bytes, 1) : std::malloc(bytes)));
            if (!p->data)
                throw std::bad_alloc();
        }
        return p;
    }
    uint8_t *row(int y) { return data.get() + qsizetype(y) * stride; }
    const uint8_t *row(int y) const { return data.get() + qsizetype(y) * stride; }

    QRgb colorAt(int x, int y) const
    {
        const uint8_t *r = row(y);
        // An index past the end of the palette reads as black.
        auto fromPal = [&](int i) { return i < palette.size() ? palette[i] : qRgb(0, 0, 0); };
        switch (format) {
        case TPixelFormat::pf1bit:
            // Pixel 0 is bit 7 of byte 0; e.g. x = 10 reads bit 5 of byte 1.
            return fromPal((r[x >> 3] >> (7 - (x & 7))) & 1);
        case TPixelFormat::pf4bit:
            return fromPal((x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4));
        case TPixelFormat::pf8bit:
            return fromPal(r[x]);
        case TPixelFormat::pf24bit:
            return qRgb(r[x * 3 + 2], r[x * 3 + 1], r[x * 3]);
        case TPixelFormat::pf32bit:
            return qRgb(r[x * 4 + 2], r[x * 4 + 1], r[x * 4]);
        }
        return 0;
    }
    void setIndex(int x, int y, int i)
    {
        uint8_t *r = row(y);
        switch (format) {
        case TPixelFormat::pf1bit:
            // Clears the pixel's bit, then ORs in the low bit of i, so the neighbours in the byte
            // are kept.
            r[x >> 3] = uint8_t((r[x >> 3] & ~(0x80 >> (x & 7))) | ((i & 1) << (7 - (x & 7))));
            break;
        case TPixelFormat::pf4bit:
            // Even x is the high nibble and odd x the low one, the same order colorAt reads.
            r[x >> 1] = (x & 1) ? uint8_t((r[x >> 1] & 0xF0) | (i & 0x0F)) : uint8_t((r[x >> 1] & 0x0F) | (i << 4));
            break;
        default:
            r[x] = uint8_t(i);
        }
    }
    void setColor(int x, int y, QRgb c)
    {
        uint8_t *r = row(y);
        // Only for 24- and 32-bit pixels: every other format is treated as 4 bytes per pixel.
        const int n = format == TPixelFormat::pf24bit ? 3 : 4;
        r[x * n] = uint8_t(qBlue(c));
        r[x * n + 1] = uint8_t(qGreen(c));
        r[x * n + 2] = uint8_t(qRed(c));
        if (n == 4)
            r[x * n + 3] = 0;
    }
};
