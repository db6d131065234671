/*
 * Ties the kept JPEG source to the serial of the showing it was kept for.
 */
#include "Shown.h"

#include "JpegTransform.h"

void TShownPicture::keepLossless(std::unique_ptr<TJPEGImage> source, int orientation)
{
    lossless = {std::move(source), orientation, serial};
}

void TShownPicture::turnedBy(int degrees)
{
    // Checked before changed() bumps the serial, which would make losslessApplies() false; only a
    // quarter turn then catches the kept serial up.
    const bool keep = losslessApplies() && degrees % 90 == 0;
    changed();
    if (keep) {
        lossless.orientation = TurnedOrientation(lossless.orientation, degrees);
        lossless.serial = serial;
    }
}
