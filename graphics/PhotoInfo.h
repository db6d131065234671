#pragma once
// What a photographer looks for in a picture's EXIF data, in words: the camera, the lens, the
// exposure time, the f-number, the ISO speed, the focal length, when it was taken, the orientation
// and where (GPS). Read through libexif from a file's first bytes: a JPEG's APP1 segment, or an
// EXIF block that starts with "Exif". Fields the data lacks, or holds in a form nobody writes,
// stay empty; nothing in the bytes can make it fail.

#include <QByteArray>
#include <QString>

struct TPhotoInfo {
    QString camera, lens, exposure, fNumber, iso, focalLength, taken, orientation, position;
    bool isEmpty() const;
};

TPhotoInfo ReadPhotoInfo(const QByteArray &head);

// The name an ICC profile gives itself (its description); empty when there is none.
QString ProfileName(const QByteArray &icc);
