#include "Thumbnailer.h"

#include "ColorManage.h"
#include "Exif.h"
#include "JPEG.h"
#include "Magic.h"
#include "SPIBmp.h"

#include <QFile>
#include <QMimeDatabase>

namespace {

QSize fitted(QSize picture, int edge)
{
    if (picture.width() <= edge && picture.height() <= edge)
        return picture;
    return picture.scaled(edge, edge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage upright(const QImage &image, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return image;
    return OrientBitmap(TBitmap::fromImage(image), orientation).toImage();
}

QImage jpegThumbnail(const QString &path, int edge)
{
    TJPEGImage jpeg;
    jpeg.setColorManaged(true);
    jpeg.loadFromFile(path);
    const int orientation = jpeg.exifOrientation();
    // Turned a quarter, the picture's sides change places: fit the turned size.
    const bool across = orientation >= 5 && orientation <= 8;
    const QSize size(jpeg.width(), jpeg.height());
    const QSize shown = fitted(across ? size.transposed() : size, edge);
    const QSize target = across ? shown.transposed() : shown;
    QImage image = jpeg.shrunk(target);
    if (image.isNull()) { // a kind libjpeg cannot scale while decoding
        TBitmap whole;
        whole.assign(jpeg);
        image = whole.shrunk(target);
    }
    return upright(image, orientation);
}

QImage pluginThumbnail(const QString &path, int edge)
{
    TSPIBitmap bitmap;
    bitmap.loadFromFile(path);
    ConvertToDisplay(bitmap, bitmap.IccProfile);
    return bitmap.shrunk(fitted(QSize(bitmap.width(), bitmap.height()), edge));
}

} // namespace

TMadeThumbnail MakeThumbnail(const QString &path, int edge)
{
    TMadeThumbnail made;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return made;
    const QByteArray head = file.read(64);
    file.close();
    made.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(path, head).name();
    try {
        made.image = SniffFormat(head) == TMagicFormat::Jpeg ? jpegThumbnail(path, edge) : pluginThumbnail(path, edge);
    } catch (const std::exception &) {
        made.image = QImage(); // unreadable: the type's icon stays
    }
    if (!made.image.isNull() && made.image.format() != QImage::Format_RGB32)
        made.image = made.image.convertToFormat(QImage::Format_RGB32);
    return made;
}
