#pragma once
// What a picture file is by its first bytes, whatever its name says.

#include <QByteArray>
#include <QString>

enum class TMagicFormat { Unknown, Jpeg, Png, Bmp, Gif, Tiff, WebP, Avif, Heic, JpegXl };

// From the first bytes of a file (32 are enough).
TMagicFormat SniffFormat(const QByteArray &head);
// From the file; Unknown when it cannot be read.
TMagicFormat SniffFile(const QString &path);
// The format's usual name ("JPEG", "PNG", "HEIC", "JPEG XL", …); empty for Unknown.
QString FormatName(TMagicFormat format);
