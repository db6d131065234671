#pragma once
// Turning a JPEG without a second compression: its DCT coefficients are moved, not decoded and
// encoded again (libjpeg-turbo's lossless transform). Orientations are numbered as EXIF numbers
// them: the way from the stored picture to the one meant to be seen (1 as stored, 2 mirrored,
// 3 half round, 4 flipped, 5 transposed, 6 a quarter clockwise, 7 transversed, 8 a quarter
// anticlockwise).

#include "Exceptions.h"

#include <QByteArray>
#include <QSize>

// A picture shown as `orientation` says, then turned `degrees` (90, 180 or 270) clockwise.
int TurnedOrientation(int orientation, int degrees);

// The turn would move blocks that are only partly inside the picture (its size is not a
// multiple of the JPEG's block): it can be done only by trimming them off.
class ELosslessImperfect : public Exception {
public:
    ELosslessImperfect(QSize block, QSize trimmed);
    QSize block() const { return m_block; }     // the JPEG's coding block (MCU), in pixels
    QSize trimmed() const { return m_trimmed; } // what trimming takes off the width and height
private:
    QSize m_block, m_trimmed;
};

// The JPEG file turned as `orientation` says. Every marker is kept; in the EXIF block the
// orientation becomes 1, the thumbnail is turned the same way and the pixel dimensions follow.
// Throws ELosslessImperfect when edge blocks stand in the way and trim is off (with trim they are
// dropped), EJPEG-like Exception for data libjpeg-turbo cannot read.
QByteArray TransformJpegLossless(const QByteArray &jpeg, int orientation, bool trim);

// The EXIF block of a turned JPEG brought in line: orientation 1, the thumbnail turned as the
// picture was (when it ends the block, as cameras write it), width and height swapped by a
// quarter turn. Anything it cannot read is left as it is.
QByteArray ExifAfterTurn(const QByteArray &jpeg, int orientation);
