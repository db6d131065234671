#pragma once
// The orientation a camera or phone records in a JPEG's EXIF block, and turning pixels upright.

#include "Bitmap.h"

#include <QByteArray>

// EXIF Orientation (1 to 8) from the start of a JPEG file (its markers up to the first scan);
// 1 where there is none or it cannot be read.
int ExifOrientation(const QByteArray &jpegHead);
// The JPEG thumbnail a camera puts in the EXIF block (IFD1's JPEGInterchangeFormat), from the
// start of a JPEG file; empty where there is none, it is not a JPEG or lies outside the block.
QByteArray ExifThumbnail(const QByteArray &jpegHead);
// The orientation from the body of one APP1 segment; 1 unless it is an EXIF one that says.
int ExifSegmentOrientation(const uchar *segment, qsizetype size);

// src (24 or 8 bits a pixel) as orientation says it is meant to be seen: 2 mirrored, 3 turned
// half round, 4 flipped, 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8 a quarter
// anticlockwise. 1 (and anything else) gives a copy.
TBitmap OrientBitmap(const TBitmap &src, int orientation);
