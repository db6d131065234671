#include "Thumbnailer.h"

#include "ColorManage.h"
#include "Exif.h"
#include "JPEG.h"
#include "Magic.h"
#include "SPIBmp.h"

#include <QBuffer>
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

// The camera's own thumbnail from the EXIF block, where it can stand for the picture: at least
// the size asked for (it is never enlarged) and of the picture's shape (a 4:3 thumbnail of a 3:2
// photo has black bars; one of another shape is of an older crop). A picture with a colour
// profile is made from its pixels, whose colours the profile tells.
QImage cameraThumbnail(const QByteArray &head, const TJPEGImage &jpeg, QSize target)
{
    const QByteArray embedded = ExifThumbnail(head);
    if (embedded.isEmpty() || !jpeg.iccProfile().isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(embedded);
    buffer.open(QIODevice::ReadOnly);
    TJPEGImage small;
    small.loadFromStream(buffer);
    const qint64 w = small.width(), h = small.height();
    if (w < target.width() || h < target.height())
        return {};
    // Within half a pixel of the main picture's shape at the thumbnail's size.
    if (std::abs(w * jpeg.height() - h * jpeg.width()) * 2 > std::max<qint64>(jpeg.width(), jpeg.height()))
        return {};
    const QImage image = small.shrunk(target);
    return small.damaged() ? QImage() : image; // a damaged camera thumbnail: the picture itself
}

// Sets damaged when the decode met damaged data.
QImage jpegThumbnail(const QString &path, const QByteArray &head, int edge, bool &damaged)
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
    QImage image;
    try {
        image = cameraThumbnail(head, jpeg, target);
    } catch (const std::exception &) {
        image = QImage(); // a damaged camera thumbnail: the picture itself
    }
    if (image.isNull()) {
        image = jpeg.shrunk(target);
        damaged = jpeg.damaged();
    }
    if (image.isNull()) { // a kind libjpeg cannot scale while decoding
        TBitmap whole;
        whole.assign(jpeg);
        damaged = jpeg.damaged();
        image = whole.shrunk(target);
    }
    return upright(image, orientation);
}

QImage pluginThumbnail(const QString &path, int edge, bool &damaged)
{
    TSPIBitmap bitmap;
    bitmap.loadFromFile(path);
    damaged = bitmap.isDamaged();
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
    // Enough for the EXIF block, which an APP1 segment holds (64 KB at most), where it is first.
    const QByteArray head = file.read(65536 + 64);
    file.close();
    made.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(path, head).name();
    bool damaged = false;
    try {
        made.image = SniffFormat(head) == TMagicFormat::Jpeg ? jpegThumbnail(path, head, edge, damaged)
                                                             : pluginThumbnail(path, edge, damaged);
    } catch (const std::exception &) {
        made.image = QImage(); // unreadable: the type's icon stays
    }
    made.complete = !made.image.isNull() && !damaged;
    if (!made.image.isNull() && made.image.format() != QImage::Format_RGB32)
        made.image = made.image.convertToFormat(QImage::Format_RGB32);
    return made;
}
