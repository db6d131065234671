/*
 * Identifies a picture's format from its leading bytes alone. SniffFormat tests fixed signatures
 * in turn. It hands ISO base media files to sniffBrands to tell AVIF from HEIC, and it checks a
 * BMP's header size field before trusting its two letters. SniffFile reads up to 64 bytes of a
 * file and passes them on, and FormatName turns the result into a display name.
 */
#include "Magic.h"

#include <QFile>
#include <QtEndian>

namespace {

// True when head holds the n bytes at offset at. A head too short to reach them is a plain false,
// so every test below stays bounded. n is passed explicitly because several signatures contain
// zero bytes that would end a C string.
bool startsWith(const QByteArray &head, qsizetype at, const char *bytes, qsizetype n)
{
    return head.size() >= at + n && head.mid(at, n) == QByteArray::fromRawData(bytes, n);
}

// ISO base media files ("....ftyp" and brands): AVIF and HEIC share the container and tell
// themselves apart by their brands, the major one first.
TMagicFormat sniffBrands(const QByteArray &head)
{
    // SniffFormat reaches here only after matching "ftyp" at offset 4, so at least 8 bytes exist.
    // The box size in the first four bytes bounds the brand list, clipped to what was read; a size
    // of 8 or less leaves the loop empty and gives Unknown. Offset 8 is the major brand, and 16
    // onward are the compatible brands, four bytes each.
    const qsizetype boxSize = std::min<qsizetype>(qFromBigEndian<quint32>(head.constData()), head.size());
    TMagicFormat found = TMagicFormat::Unknown;
    for (qsizetype at = 8; at + 4 <= boxSize; at += 4) {
        if (at == 12)
            continue; // the minor version, not a brand
        const QByteArray brand = head.mid(at, 4);
        // An AVIF brand wins at once, but a HEIC brand is only remembered, so a file listing both,
        // in either order, is AVIF.
        if (brand == "avif" || brand == "avis")
            return TMagicFormat::Avif;
        if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
            brand == "heis")
            found = TMagicFormat::Heic;
    }
    return found;
}

} // namespace

TMagicFormat SniffFormat(const QByteArray &head)
{
    if (startsWith(head, 0, "\xFF\xD8\xFF", 3))
        return TMagicFormat::Jpeg;
    if (startsWith(head, 0, "\x89PNG\r\n\x1A\n", 8))
        return TMagicFormat::Png;
    if (startsWith(head, 0, "GIF87a", 6) || startsWith(head, 0, "GIF89a", 6))
        return TMagicFormat::Gif;
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4) || startsWith(head, 0, "II+\0", 4) ||
        startsWith(head, 0, "MM\0+", 4))
        return TMagicFormat::Tiff;
    if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4))
        return TMagicFormat::WebP;
    if (startsWith(head, 0, "\xFF\x0A", 2) || startsWith(head, 0, "\0\0\0\x0CJXL \r\n\x87\n", 12))
        return TMagicFormat::JpegXl;
    if (startsWith(head, 4, "ftyp", 4))
        return sniffBrands(head);
    // "BM" alone is two letters many files begin with: the header's own size must fit too.
    if (startsWith(head, 0, "BM", 2) && head.size() >= 18) {
        // The header size sits little-endian at offset 14; only its low two bytes are read, and
        // only the sizes listed count as a bitmap.
        const quint32 info = quint32(uchar(head[14])) | (quint32(uchar(head[15])) << 8);
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
            return TMagicFormat::Bmp;
    }
    return TMagicFormat::Unknown;
}

TMagicFormat SniffFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return TMagicFormat::Unknown;
    // A file shorter than 64 bytes yields a shorter head, which startsWith handles.
    return SniffFormat(f.read(64));
}

QString FormatName(TMagicFormat format)
{
    switch (format) {
    case TMagicFormat::Jpeg:
        return QStringLiteral("JPEG");
    case TMagicFormat::Png:
        return QStringLiteral("PNG");
    case TMagicFormat::Bmp:
        return QStringLiteral("BMP");
    case TMagicFormat::Gif:
        return QStringLiteral("GIF");
    case TMagicFormat::Tiff:
        return QStringLiteral("TIFF");
    case TMagicFormat::WebP:
        return QStringLiteral("WebP");
    case TMagicFormat::Avif:
        return QStringLiteral("AVIF");
    case TMagicFormat::Heic:
        return QStringLiteral("HEIC");
    case TMagicFormat::JpegXl:
        return QStringLiteral("JPEG XL");
    case TMagicFormat::Unknown:
        break;
    }
    return {};
}
