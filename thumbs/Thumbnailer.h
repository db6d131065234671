#pragma once
// Makes the thumbnail of one picture file: a JPEG through libjpeg's DCT scaling (the smallest
// eighth that still gives the size), anything else through the image plug-ins; upright by its
// EXIF orientation, in the display's colours, averaged down. Any thread, several at once (the
// plug-ins serialise their own calls where they must, SPIs.h); plug-ins loaded after a worker
// started are seen by its next picture.

#include <QImage>
#include <QString>

struct TMadeThumbnail {
    QImage image;     // null when the file could not be read as a picture
    QString mimeType; // of the file, for the cache's key
    // Made from a decode that met no damage (no early end, nothing skipped): only such a
    // thumbnail may go where other programs read it.
    bool complete = false;
};

// A thumbnail no larger than edge x edge (never enlarged).
TMadeThumbnail MakeThumbnail(const QString &path, int edge);
