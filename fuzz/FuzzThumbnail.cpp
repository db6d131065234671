// Thumbnails in the desktop's shared cache come from any program: what our reader makes of any
// bytes standing where a picture's thumbnail belongs.
#include "FuzzTarget.h"
#include "ThumbnailStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

struct Place {
    QTemporaryDir dir;
    TThumbSource source;
    QString file;
    Place()
    {
        setenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))).constData(), 1);
        // The same every run, so the seeds' keys match it: the picture itself is never read.
        source.path = QStringLiteral("/fuzz/photo.jpg");
        source.uri = ThumbnailUri(source.path);
        source.mtime = 1700000000;
        source.size = 123456;
        QDir().mkpath(ThumbnailFolder(TThumbSize::Normal));
        file = ThumbnailFolder(TThumbSize::Normal) + QLatin1Char('/') + ThumbnailName(source.uri);
    }
};

Place &place()
{
    static Place p;
    return p;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    // Ours, and one as Qt programs write them (long values in zTXt).
    QImage image(128, 96, QImage::Format_RGB32);
    image.fill(qRgb(20, 120, 220));
    WriteThumbnail(place().source, TThumbSize::Normal, image, QStringLiteral("image/jpeg"));
    QFile ours(place().file);
    ours.open(QIODevice::ReadOnly);
    QList<QByteArray> seeds{ours.readAll()};
    image.setText(QStringLiteral("Thumb::URI"), place().source.uri);
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(place().source.mtime));
    image.save(place().file, "png");
    QFile theirs(place().file);
    theirs.open(QIODevice::ReadOnly);
    seeds.append(theirs.readAll());
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile f(place().file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();
    const QImage image = ReadThumbnail(place().source, TThumbSize::Normal);
    if (!image.isNull() && (image.width() > 128 || image.height() > 128))
        __builtin_trap(); // larger than its folder's size: never used
    return 0;
}
