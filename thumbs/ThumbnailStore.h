#pragma once
// The desktop's shared thumbnail cache, as the freedesktop Thumbnail Managing Standard lays it
// out: $XDG_CACHE_HOME/thumbnails/<size>/<MD5 of the file's URI>.png, each PNG saying in text
// chunks which file, of which modification time and size, it shows. Thumbnails other programs
// made are used when they match the file; ours are written there for them. Nothing in the cache
// is followed through a symbolic link or written outside it. Any thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

// The folders by the largest side of their pictures.
enum class TThumbSize { Normal = 128, Large = 256, XLarge = 512, XXLarge = 1024 };

// What a thumbnail must say of its file to stand for it.
struct TThumbSource {
    QString path; // absolute
    QString uri;  // as the standard writes it
    int64_t mtime = 0, size = 0;
};

// file:// and the path with every byte but letters, digits and !$&'()*+,-./:=@_~ escaped as %XX, as
// GLib writes it (the other programs' names must come out the same).
QString ThumbnailUri(const QString &absolutePath);
// The MD5 of the URI in hexadecimal, and ".png".
QString ThumbnailName(const QString &uri);
// $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails.
QString ThumbnailRoot();
QString ThumbnailFolder(TThumbSize size);
// The file's stamp; path empty when it cannot be read.
TThumbSource ThumbSourceOf(const QString &absolutePath);
// Whether a path lies in the thumbnail folders (never given a thumbnail of its own).
bool InThumbnailFolders(const QString &absolutePath);

// The thumbnail of source in the folder of size, or a null image: none there, one of another
// file or of an older state of it, damaged, larger than its folder's size, or not a plain file.
QImage ReadThumbnail(const TThumbSource &source, TThumbSize size);
// Writes image (no larger than the folder's size) for source: a temporary file in the same
// folder renamed over the name, mode 0600, folders made 0700. False when it could not.
bool WriteThumbnail(const TThumbSource &source, TThumbSize size, const QImage &image, const QString &mimeType);

// Files we could not make a thumbnail of, kept under fail/pictlane-2.0 until they change.
bool HasFailed(const TThumbSource &source);
void RecordFailure(const TThumbSource &source);
