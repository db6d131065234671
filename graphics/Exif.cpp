#include "Exif.h"

#include "ExifTiff.h"
#include "Orientation.h"

#include <algorithm>
#include <cstring>

namespace {

// The orientation tag of a TIFF structure (the body of an "Exif\0\0" segment), or 1.
int tiffOrientation(const uchar *t, qsizetype size)
{
    TExifTiff tiff;
    if (!tiff.open(t, size))
        return 1;
    // One SHORT, held in the entry itself.
    const qsizetype e = tiff.entry(tiff.firstIfd(), 0x0112);
    quint32 value = 0;
    if (e < 0 || tiff.u16(e + 2) != 3 || !tiff.value(e, value))
        return 1;
    return value >= 1 && value <= 8 ? int(value) : 1;
}

} // namespace

int ExifSegmentOrientation(const uchar *segment, qsizetype size)
{
    if (size < 6 || std::memcmp(segment, "Exif\0\0", 6) != 0)
        return 1;
    return tiffOrientation(segment + 6, size - 6);
}

namespace {

// The body of the first EXIF APP1 segment before the scan (from "Exif\0\0" on, cut to what
// jpegHead holds), or null.
const uchar *exifSegment(const QByteArray &jpegHead, qsizetype &size)
{
    const auto *p = reinterpret_cast<const uchar *>(jpegHead.constData());
    const qsizetype n = jpegHead.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return nullptr;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (p[at] != 0xFF)
            return nullptr;
        const uchar marker = p[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return nullptr; // the scan begins: no EXIF before it
        const qsizetype length = (qsizetype(p[at + 2]) << 8) | p[at + 3];
        if (length < 2)
            return nullptr;
        const qsizetype body = at + 4, bodySize = std::min(length - 2, n - body);
        if (marker == 0xE1 && bodySize >= 6 && std::memcmp(p + body, "Exif\0\0", 6) == 0) {
            size = bodySize;
            return p + body;
        }
        at += 2 + length;
    }
    return nullptr;
}

} // namespace

int ExifOrientation(const QByteArray &jpegHead)
{
    qsizetype size = 0;
    const uchar *segment = exifSegment(jpegHead, size);
    return segment ? ExifSegmentOrientation(segment, size) : 1;
}

QByteArray ExifThumbnail(const QByteArray &jpegHead)
{
    qsizetype size = 0;
    const uchar *segment = exifSegment(jpegHead, size);
    TExifTiff tiff;
    if (!segment || !tiff.open(segment + 6, size - 6))
        return {};
    const quint32 ifd1 = tiff.next(tiff.firstIfd());
    quint32 at = 0, length = 0;
    if (ifd1 == 0 || !tiff.value(tiff.entry(ifd1, 0x0201), at) || !tiff.value(tiff.entry(ifd1, 0x0202), length) ||
        length < 4 || at < 8 || qsizetype(at) + qsizetype(length) > tiff.size)
        return {};
    const auto *bytes = reinterpret_cast<const char *>(tiff.t + at);
    if (uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8)
        return {}; // an uncompressed thumbnail, or nonsense
    return QByteArray(bytes, qsizetype(length));
}

TBitmap OrientBitmap(const TBitmap &src, int orientation)
{
    const int w = src.width(), h = src.height();
    const bool turned = orientation >= 5 && orientation <= 8;
    // Whole bytes a pixel; a picture of fewer bits (never a decoded JPEG) is turned as 24 bits.
    TBitmap wide;
    const TBitmap *from = &src;
    if (bitsPerPixel(src.pixelFormat()) < 8) {
        wide.assign(src);
        wide.setPixelFormat(TPixelFormat::pf24bit);
        from = &wide;
    }
    TBitmap out;
    out.allocate(turned ? h : w, turned ? w : h, from->pixelFormat());
    if (from->pixelFormat() == TPixelFormat::pf8bit)
        out.setPalette(from->palette());
    const int bpp = bitsPerPixel(from->pixelFormat()) / 8;
    const int ow = out.width(), oh = out.height();
    for (int y = 0; y < oh; ++y) {
        uint8_t *d = out.scanLine(y);
        for (int x = 0; x < ow; ++x) {
            int sx = x, sy = y;
            OrientedSource(orientation, w, h, x, y, sx, sy);
            std::memcpy(d + size_t(x) * bpp, from->constScanLine(sy) + size_t(sx) * bpp, size_t(bpp));
        }
    }
    return out;
}
