#include "ThumbnailStore.h"

#include "Handles.h"
#include "PrivateTemp.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kFailFolder[] = "fail/pictlane-2.0";

bool keptByGlib(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!$&'()*+,-./:=@_~", c) != nullptr);
}

QString folderName(TThumbSize size)
{
    switch (size) {
    case TThumbSize::Normal:
        return QStringLiteral("normal");
    case TThumbSize::Large:
        return QStringLiteral("large");
    case TThumbSize::XLarge:
        return QStringLiteral("x-large");
    case TThumbSize::XXLarge:
        return QStringLiteral("xx-large");
    }
    return QStringLiteral("normal");
}

// A folder of the cache that is a real folder, not a link to one; made 0700 when make is set.
bool plainFolder(const QString &path, bool make)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st{};
    if (lstat(p.constData(), &st) != 0) {
        if (!make || errno != ENOENT || (mkdir(p.constData(), 0700) != 0 && errno != EEXIST))
            return false;
        if (lstat(p.constData(), &st) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode);
}

// The thumbnail tree down to folder (a path below the root), each step a plain folder.
bool plainTree(const QString &folder, bool make)
{
    const QString root = ThumbnailRoot();
    if (make && !QDir().mkpath(QFileInfo(root).path()))
        return false;
    if (!plainFolder(root, make))
        return false;
    QString at = root;
    for (const QString &part : folder.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        if (!plainFolder(at, make))
            return false;
    }
    return true;
}

// A PNG of the cache read whole without following a link; empty when it is no plain file or
// larger than limit. The descriptor is ours from open to close: handed to Qt, its close would
// be one ThreadSanitizer does not see, and the number's next owner would look like a race.
QByteArray readPlain(const QString &path, qint64 limit)
{
    const TFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
        return {};
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

bool matches(const QImage &image, const TThumbSource &source)
{
    if (image.text(QStringLiteral("Thumb::URI")) != source.uri)
        return false;
    bool ok = false;
    if (image.text(QStringLiteral("Thumb::MTime")).toLongLong(&ok) != source.mtime || !ok)
        return false;
    const QString size = image.text(QStringLiteral("Thumb::Size"));
    return size.isEmpty() || size.toLongLong() == source.size;
}

// Whether bytes are a PNG whose every chunk lies within them: a chunk claiming more than the file
// holds would have the PNG library reserve what it claims.
bool wholeChunks(const QByteArray &png)
{
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return false;
    for (qsizetype at = 8; png.size() - at >= 12;) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (length > quint32(png.size() - at - 12))
            return false;
        if (png.mid(at + 4, 4) == "IEND")
            return true;
        at += 12 + qsizetype(length);
    }
    return false;
}

QImage readAt(const QString &path, const TThumbSource &source, int largest)
{
    // No thumbnail comes near this; a larger file is no thumbnail of ours or theirs.
    constexpr qint64 kMaxThumbnailFile = qint64(16) << 20;
    QByteArray png = readPlain(path, kMaxThumbnailFile);
    if (!wholeChunks(png))
        return {};
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.width() > largest || claimed.height() > largest)
        return {};
    QImage image;
    if (!reader.read(&image) || image.size() != claimed || !matches(image, source))
        return {};
    return image;
}

// The PNG with a tEXt chunk for each key after its header: plain text chunks every reader takes
// (Qt's writer would squeeze long values into zTXt and mangle keys with colons).
QByteArray withText(const QByteArray &png, const std::vector<std::pair<QByteArray, QByteArray>> &keys)
{
    constexpr qsizetype kAfterHeader = 8 + 8 + 13 + 4;
    QByteArray out = png.left(kAfterHeader);
    for (const auto &[key, value] : keys) {
        const QByteArray body = QByteArray("tEXt") + key + '\0' + value;
        char be[4];
        qToBigEndian<quint32>(quint32(body.size() - 4), be);
        out.append(be, 4);
        out.append(body);
        qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))),
                              be);
        out.append(be, 4);
    }
    return out + png.mid(kAfterHeader);
}

// Writes a PNG beside its final name and renames it over. Not through TSafeFile: that follows a
// link standing at the name, and nothing in the cache is written through one.
bool writeAt(const QString &folder, const QString &name, const QImage &image, const TThumbSource &source,
             const QString &mimeType)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "png").write(image) || png.mid(12, 4) != "IHDR")
            return false;
    }
    std::vector<std::pair<QByteArray, QByteArray>> keys{{"Thumb::URI", source.uri.toLatin1()},
                                                        {"Thumb::MTime", QByteArray::number(qint64(source.mtime))},
                                                        {"Thumb::Size", QByteArray::number(qint64(source.size))}};
    if (!mimeType.isEmpty())
        keys.emplace_back("Thumb::Mimetype", mimeType.toLatin1());
    keys.emplace_back("Software", "Pictlane Type II");
    png = withText(png, keys);
    if (!plainTree(folder, true))
        return false;
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.pictlane-XXXXXX"));
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    const TTempRecord record(temp); // a killed run's is removed by a later start
    fchmod(fd, 0600);
    qsizetype written = 0;
    while (written < png.size()) {
        const ssize_t n = ::write(fd, png.constData() + written, size_t(png.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = ::close(fd) == 0 && written == png.size();
    const QByteArray final = QFile::encodeName(folder + QLatin1Char('/') + name);
    if (!ok || rename(temp.constData(), final.constData()) != 0) {
        unlink(temp.constData());
        return false;
    }
    return true;
}

} // namespace

QString ThumbnailUri(const QString &absolutePath)
{
    const QByteArray bytes = QFile::encodeName(absolutePath);
    QByteArray out("file://");
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptByGlib(c)) {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        }
    }
    return QString::fromLatin1(out);
}

QString ThumbnailName(const QString &uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

QString ThumbnailRoot()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/thumbnails"));
}

QString ThumbnailFolder(TThumbSize size)
{
    return ThumbnailRoot() + QLatin1Char('/') + folderName(size);
}

TThumbSource ThumbSourceOf(const QString &absolutePath)
{
    TThumbSource s;
    struct stat st{};
    if (stat(QFile::encodeName(absolutePath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.path = absolutePath;
    s.uri = ThumbnailUri(absolutePath);
    s.mtime = int64_t(st.st_mtime);
    s.size = int64_t(st.st_size);
    return s;
}

bool InThumbnailFolders(const QString &absolutePath)
{
    const QString root = ThumbnailRoot() + QLatin1Char('/');
    return QDir::cleanPath(absolutePath).startsWith(root);
}

QImage ReadThumbnail(const TThumbSource &source, TThumbSize size)
{
    const QString folder = ThumbnailFolder(size);
    if (source.path.isEmpty() || !plainTree(folder, false))
        return {};
    return readAt(folder + QLatin1Char('/') + ThumbnailName(source.uri), source, int(size));
}

bool WriteThumbnail(const TThumbSource &source, TThumbSize size, const QImage &image, const QString &mimeType)
{
    if (source.path.isEmpty() || image.isNull() || image.width() > int(size) || image.height() > int(size) ||
        InThumbnailFolders(source.path))
        return false;
    return writeAt(ThumbnailFolder(size), ThumbnailName(source.uri), image, source, mimeType);
}

bool HasFailed(const TThumbSource &source)
{
    const QString folder = ThumbnailRoot() + QLatin1Char('/') + QLatin1String(kFailFolder);
    if (source.path.isEmpty() || !plainTree(folder, false))
        return false;
    return !readAt(folder + QLatin1Char('/') + ThumbnailName(source.uri), source, 1).isNull();
}

void RecordFailure(const TThumbSource &source)
{
    if (source.path.isEmpty() || InThumbnailFolders(source.path))
        return;
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    writeAt(ThumbnailRoot() + QLatin1Char('/') + QLatin1String(kFailFolder), ThumbnailName(source.uri), mark, source,
            QString());
}
