/*
 * Turns JPEG files without recompressing them and brings their EXIF data in line afterwards.
 * Orientations are handled as 2×2 matrices, so a turn is a matrix product looked up again in the
 * table. TransformJpegLossless reads the header, asks libjpeg-turbo for a perfect or trimmed
 * transform, and on a perfect-mode failure works out which moved edge holds partial blocks before
 * throwing. On success it hands the result to ExifAfterTurn. That function walks the markers to
 * the Exif APP1 segment, resets the orientation, swaps the pixel dimensions on quarter turns, and
 * replaces a trailing thumbnail with a turned copy.
 */
#include "JpegTransform.h"

#include "ExifTiff.h"

#include <array>
#include <cstring>
#include <memory>

#include <turbojpeg.h>

namespace {

// Where the stored picture's x and y axes point once shown: displayed = M * stored.
using Matrix = std::array<int, 4>; // a b / c d
// Index 0 is an all-zero filler so that orientations 1 to 8 index the table directly;
// orientationOf never returns it.
const Matrix kMatrices[9] = {
    {},
    {1, 0, 0, 1},   // 1
    {-1, 0, 0, 1},  // 2 mirrored
    {-1, 0, 0, -1}, // 3 half round
    {1, 0, 0, -1},  // 4 flipped
    {0, 1, 1, 0},   // 5 transposed
    {0, -1, 1, 0},  // 6 a quarter clockwise
    {0, -1, -1, 0}, // 7 transversed
    {0, 1, -1, 0},  // 8 a quarter anticlockwise
};

// The eight matrices are closed under multiplication, so the fallback to 1 is reached only for a
// matrix from outside the table.
int orientationOf(const Matrix &m)
{
    for (int o = 1; o <= 8; ++o)
        if (kMatrices[o] == m)
            return o;
    return 1;
}

// Row-major product l·r; for example times(M6, M6) = {-1, 0, 0, -1}, which is orientation 3.
Matrix times(const Matrix &l, const Matrix &r)
{
    return {l[0] * r[0] + l[1] * r[2], l[0] * r[1] + l[1] * r[3], l[2] * r[0] + l[3] * r[2],
            l[2] * r[1] + l[3] * r[3]};
}

int operationFor(int orientation)
{
    // Index 0 and any out-of-range orientation map to no operation.
    static const int ops[9] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP,
                               TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    return orientation >= 1 && orientation <= 8 ? ops[orientation] : TJXOP_NONE;
}

struct Handle {
    void operator()(void *h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, Handle>;

// Owns the buffer that tjTransform allocates, so it is released on the failure path as well.
struct TjBuffer {
    unsigned char *data = nullptr;
    unsigned long size = 0;
    ~TjBuffer() { tjFree(data); }
};

// libjpeg-turbo's lossless transform of whole files; true when it could be done.
bool transform(const QByteArray &jpeg, int orientation, int options, QByteArray &out, QString *error)
{
    TjHandle h(tjInitTransform());
    if (!h) {
        if (error)
            *error = QString::fromUtf8(tjGetErrorStr2(nullptr));
        return false;
    }
    // Zeroed, so its crop region is empty and the whole image is transformed.
    tjtransform xf{};
    xf.op = operationFor(orientation);
    xf.options = options;
    TjBuffer buffer;
    if (tjTransform(h.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size(), 1,
                    &buffer.data, &buffer.size, &xf, 0) != 0) {
        if (error)
            *error = QString::fromUtf8(tjGetErrorStr2(h.get()));
        return false;
    }
    // Copied out before the TjBuffer frees the library's memory.
    out = QByteArray(reinterpret_cast<const char *>(buffer.data), qsizetype(buffer.size));
    return true;
}

// The TIFF structure inside an EXIF segment, also written in its own byte order.
struct Tiff : TExifTiff {
    // A writable view of the same bytes TExifTiff reads, so the set functions patch the JPEG in
    // place.
    uchar *w = nullptr;
    bool open(uchar *block, qsizetype blockSize)
    {
        w = block;
        return TExifTiff::open(block, blockSize);
    }
    // Writes in the block's own byte order; with little set, v = 0x0102 stores 02 at `at` and 01
    // at `at + 1`.
    void set16(qsizetype at, quint32 v)
    {
        w[at + (little ? 0 : 1)] = uchar(v);
        w[at + (little ? 1 : 0)] = uchar(v >> 8);
    }
    void set32(qsizetype at, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            w[at + (little ? i : 3 - i)] = uchar(v >> (8 * i));
    }
    // A TIFF entry holds its type at +2 and its value at +8. Type 3 (SHORT) keeps its value in the
    // first two bytes, and any other type is written as 32 bits.
    void setValue(qsizetype e, quint32 v)
    {
        if (u16(e + 2) == 3)
            set16(e + 8, v);
        else
            set32(e + 8, v);
    }
};

} // namespace

int TurnedOrientation(int orientation, int degrees)
{
    // Normalised to 0–3, so -90 degrees gives (-1 + 4) % 4 = 3 clockwise turns.
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    Matrix m = kMatrices[orientation >= 1 && orientation <= 8 ? orientation : 1];
    for (int i = 0; i < turns; ++i)
        m = times(kMatrices[6], m);
    return orientationOf(m);
}

ELosslessImperfect::ELosslessImperfect(QSize block, QSize trimmed)
    : Exception(QStringLiteral("画像の大きさがJPEGのブロック(%1×%2)の倍数ではないため、無劣化では回転できません。")
                    .arg(block.width())
                    .arg(block.height())),
      m_block(block), m_trimmed(trimmed)
{
}

QByteArray TransformJpegLossless(const QByteArray &jpeg, int orientation, bool trim)
{
    TjHandle h(tjInitDecompress());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (!h || tjDecompressHeader3(h.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                  (unsigned long)jpeg.size(), &width, &height, &subsampling, &colorspace) != 0)
        throw Exception(QStringLiteral("JPEG ｴﾗｰ: %1").arg(QString::fromUtf8(tjGetErrorStr2(h.get()))));
    // A progressive file stays progressive.
    const bool progressive = jpeg.contains("\xFF\xC2");
    // TRIM drops partial edge blocks; PERFECT makes the transform fail instead, which the branch
    // below reports.
    int options = (trim ? TJXOPT_TRIM : TJXOPT_PERFECT) | (progressive ? TJXOPT_PROGRESSIVE : 0);
    QByteArray out;
    QString error;
    if (!transform(jpeg, orientation, options, out, &error)) {
        if (trim)
            throw Exception(QStringLiteral("JPEG ｴﾗｰ: %1").arg(error));
        // Which edges a turn moves: the right one for a mirror, the bottom one for a flip.
        const QSize block = subsampling >= 0 && subsampling < TJ_NUMSAMP
                                ? QSize(tjMCUWidth[subsampling], tjMCUHeight[subsampling])
                                : QSize(16, 16);
        const int op = operationFor(orientation);
        const bool right = op == TJXOP_HFLIP || op == TJXOP_ROT180 || op == TJXOP_TRANSVERSE || op == TJXOP_ROT270;
        const bool bottom = op == TJXOP_VFLIP || op == TJXOP_ROT180 || op == TJXOP_TRANSVERSE || op == TJXOP_ROT90;
        // For example, a width of 1001 with 16-pixel blocks loses 1001 % 16 = 9 columns when the
        // right edge moves.
        const QSize trimmed(right ? width % block.width() : 0, bottom ? height % block.height() : 0);
        // No moved edge is partial, so the failure has another cause and libjpeg-turbo's message
        // is passed on.
        if (trimmed.isNull())
            throw Exception(QStringLiteral("JPEG ｴﾗｰ: %1").arg(error));
        throw ELosslessImperfect(block, trimmed);
    }
    return ExifAfterTurn(out, orientation);
}

QByteArray ExifAfterTurn(const QByteArray &jpeg, int orientation)
{
    QByteArray out = jpeg;
    auto *p = reinterpret_cast<uchar *>(out.data());
    const qsizetype n = out.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return out;
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (p[at] != 0xFF)
            return out;
        const uchar marker = p[at + 1];
        // 0xFF fill bytes may pad before a marker.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // Start of scan or end of image: the headers hold no Exif segment.
        if (marker == 0xDA || marker == 0xD9)
            return out;
        const qsizetype length = (qsizetype(p[at + 2]) << 8) | p[at + 3];
        // The length counts its own two bytes and must fit inside the file.
        if (length < 2 || at + 2 + length > n)
            return out;
        if (marker == 0xE1 && length >= 2 + 6 + 8 && std::memcmp(p + at + 4, "Exif\0\0", 6) == 0)
            break;
        at += 2 + length;
    }
    // The loop may also end by running out of bytes, so it is checked that it stopped on an APP1
    // segment.
    if (at + 4 > n || p[at + 1] != 0xE1)
        return out;
    const qsizetype segment = at;
    const qsizetype length = (qsizetype(p[at + 2]) << 8) | p[at + 3];
    Tiff tiff;
    // The TIFF data follows the marker, the length and "Exif\0\0" (2 + 2 + 6 = 10 bytes), and its
    // size is length − 2 − 6.
    if (!tiff.open(p + segment + 10, length - 8))
        return out;
    const quint32 ifd0 = tiff.firstIfd();
    quint32 v = 0;
    if (const qsizetype e = tiff.entry(ifd0, 0x0112); tiff.value(e, v))
        tiff.setValue(e, 1);
    // A quarter turn swaps what the EXIF block says of the picture's size.
    if (orientation >= 5) {
        quint32 exifIfd = 0;
        if (tiff.value(tiff.entry(ifd0, 0x8769), exifIfd)) {
            const qsizetype w = tiff.entry(exifIfd, 0xA002), h = tiff.entry(exifIfd, 0xA003);
            quint32 wv = 0, hv = 0;
            if (tiff.value(w, wv) && tiff.value(h, hv)) {
                tiff.setValue(w, hv);
                tiff.setValue(h, wv);
            }
        }
    }
    // The thumbnail, when it is the last thing in the block: turned and put back in its place.
    const quint32 ifd1 = tiff.next(ifd0);
    quint32 thumbAt = 0, thumbSize = 0;
    const qsizetype sizeEntry = tiff.entry(ifd1, 0x0202);
    // The thumbnail's offset (0x0201) and length (0x0202) must end the TIFF data exactly, so
    // resizing it moves nothing else.
    if (ifd1 == 0 || !tiff.value(tiff.entry(ifd1, 0x0201), thumbAt) || !tiff.value(sizeEntry, thumbSize) ||
        qsizetype(thumbAt) + qsizetype(thumbSize) != tiff.size || thumbSize == 0)
        return out;
    QByteArray turned;
    const QByteArray thumb(reinterpret_cast<const char *>(tiff.t + thumbAt), qsizetype(thumbSize));
    // Trimmed, so a thumbnail of any size can be turned.
    if (!transform(thumb, orientation, TJXOPT_TRIM, turned, nullptr))
        return out;
    const qsizetype newLength = length - qsizetype(thumbSize) + turned.size();
    // The segment length field has only 16 bits.
    if (newLength > 0xFFFF)
        return out;
    tiff.setValue(sizeEntry, quint32(turned.size()));
    // The size entry was already patched in `out` through tiff.w, so left() carries the new value
    // into the rebuilt file.
    QByteArray rebuilt = out.left(segment + 10 + thumbAt) + turned + out.mid(segment + 2 + length);
    rebuilt[segment + 2] = char(newLength >> 8);
    rebuilt[segment + 3] = char(newLength & 0xFF);
    return rebuilt;
}
