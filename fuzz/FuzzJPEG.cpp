// JPEG from outside: the EXIF walks, header parse, full decode with the options the program can set.
#include "ArrivingBytes.h"
#include "Exif.h"
#include "FuzzTarget.h"
#include "JPEG.h"
#include "JpegTransform.h"
#include "PhotoInfo.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

#include <cstring>
#include <optional>

static QByteArray seed()
{
    QImage img(37, 29, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 7, y * 9, (x ^ y) * 5));
    TBitmap bmp = TBitmap::fromImage(img);
    TJPEGImage jpeg;
    jpeg.assign(bmp);
    jpeg.setProgressiveWrite(true);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    jpeg.saveToStream(buf);
    return buf.data();
}

// The rows without their padding, which no decoder writes.
static QByteArray pixels(const TBitmap &b)
{
    QByteArray out;
    const qsizetype row = (qsizetype(b.width()) * bitsPerPixel(b.pixelFormat()) + 7) / 8;
    for (int y = 0; y < b.height(); ++y)
        out.append(reinterpret_cast<const char *>(b.constScanLine(y)), row);
    return out;
}

// The same bytes handed over by another thread in small pieces (sizes from the data itself):
// the picture, or the failure, must be the one a whole read gives.
static std::optional<QByteArray> decodeArriving(const uint8_t *data, size_t size)
{
    auto bytes = std::make_shared<TArrivingBytes>(qsizetype(size));
    const qsizetype step = size ? 1 + data[size / 2] % 61 : 1;
    bytes->start([data, size, step](TArrivingBytes &out) {
        for (qsizetype at = 0; at < qsizetype(size);) {
            const qsizetype n = std::min(step, qsizetype(size) - at);
            std::memcpy(out.data() + at, data + at, size_t(n));
            at += n;
            out.publish(at);
        }
    });
    try {
        TJPEGImage img;
        img.loadFromArriving(bytes);
        if (qint64(img.width()) * img.height() > 4'000'000)
            return std::nullopt;
        return pixels(img.bitmap());
    } catch (const Exception &) {
        return std::nullopt;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The EXIF walk reads the same bytes before any decode does.
    const int orientation = ExifOrientation(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (orientation < 1 || orientation > 8)
        __builtin_trap();
    // And the camera's thumbnail, which the thumbnails decode in place of the picture.
    const QByteArray cameraThumb =
        ExifThumbnail(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (size_t(cameraThumb.size()) > size || (!cameraThumb.isEmpty() && uchar(cameraThumb[0]) != 0xFF))
        __builtin_trap();
    // So does the picture info's, through libexif.
    ReadPhotoInfo(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    QBuffer buf;
    buf.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    buf.open(QIODevice::ReadOnly);
    std::optional<QByteArray> whole;
    for (int variant = 0; variant < 3; ++variant) {
        buf.seek(0);
        TJPEGImage img;
        try {
            img.loadFromStream(buf);
            // Keep the work bounded: huge but valid headers are not what we look for here.
            if (qint64(img.width()) * img.height() > 4'000'000)
                return 0;
            img.setGrayOutput(variant == 1);
            img.setProgressiveRedraw(variant == 2);
            img.setFastDecode(variant == 2);
            const TBitmap &b = img.bitmap();
            if (b.width() != img.width() || b.height() != img.height())
                __builtin_trap();
            if (variant == 0)
                whole = pixels(b);
        } catch (const Exception &) {
        }
    }
    if (whole && decodeArriving(data, size) != whole)
        __builtin_trap();
    // Turned without a second compression, the EXIF block brought in line.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    ExifAfterTurn(bytes, 6);
    try {
        TransformJpegLossless(bytes, 6, true);
    } catch (const Exception &) {
    }
    // Beyond a memory budget: drawn part by part, scaled and at full size.
    try {
        buf.seek(0);
        TJPEGImage img;
        img.loadFromStream(buf);
        if (qint64(img.width()) * img.height() > 4'000'000)
            return 0;
        img.setMemoryBudget(qint64(img.width()) * img.height() * 3 - 1);
        QImage canvas(48, 40, QImage::Format_RGB32);
        QPainter painter(&canvas);
        painter.setClipRect(canvas.rect());
        img.draw(painter, QRect(-img.width() / 3, -img.height() / 3, img.width(), img.height()));
        img.draw(painter, QRect(0, 0, std::max(1, img.width() / 8), std::max(1, img.height() / 8)));
    } catch (const Exception &) {
    }
    return 0;
}

QList<QByteArray> fuzzSeeds()
{
    // The same picture marked with an EXIF orientation, so mutations reach the EXIF walk.
    QByteArray tiff("II*\0\x08\0\0\0\x01\0", 10);
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12);
    tiff += QByteArray(4, '\0');
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(body.size()) + 2;
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
    const QByteArray plain = seed();
    // And with a colour profile, so they reach the profile and its conversion.
    QFile icc(QStringLiteral(PLUGIN_FIXTURES "/p3.icc"));
    icc.open(QIODevice::ReadOnly);
    const QByteArray app2Body = QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc.readAll();
    const int app2Length = int(app2Body.size()) + 2;
    const QByteArray app2 =
        QByteArray("\xFF\xE2", 2) + char(app2Length >> 8) + char(app2Length & 0xFF) + app2Body;
    // And with a camera's thumbnail (IFD1 naming a JPEG: the picture itself), which the
    // thumbnails read in place of the picture.
    const auto u32 = [](quint32 v) {
        return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF) + char((v >> 16) & 0xFF) + char(v >> 24);
    };
    QByteArray thumbTiff("II*\0\x08\0\0\0\x01\0", 10);
    thumbTiff += QByteArray("\x12\x01\x03\0\x01\0\0\0\x01\0\0\0", 12) + u32(26); // IFD1 follows
    thumbTiff += QByteArray("\x02\0", 2);
    thumbTiff += QByteArray("\x01\x02\x04\0\x01\0\0\0", 8) + u32(56);
    thumbTiff += QByteArray("\x02\x02\x04\0\x01\0\0\0", 8) + u32(quint32(plain.size()));
    thumbTiff += u32(0) + plain;
    const QByteArray thumbBody = QByteArray("Exif\0\0", 6) + thumbTiff;
    const int thumbLength = int(thumbBody.size()) + 2;
    const QByteArray app1Thumb =
        QByteArray("\xFF\xE1", 2) + char(thumbLength >> 8) + char(thumbLength & 0xFF) + thumbBody;
    return {plain, plain.left(2) + app1 + plain.mid(2), plain.left(2) + app2 + plain.mid(2),
            plain.left(2) + app1Thumb + plain.mid(2)};
}
