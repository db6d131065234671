#include "Shown.h"
#include "JpegTransform.h"

#include <gtest/gtest.h>

TEST(Shown, TheFileBehindThePictureAppliesUntilAnotherShowsOrItTurnsByOtherThanQuarters)
{
    TShownPicture shown;
    EXPECT_FALSE(shown.losslessApplies());
    shown.keepLossless(std::make_unique<TJPEGImage>(), 1);
    EXPECT_TRUE(shown.losslessApplies());

    // Quarter turns keep it, the orientation following the turns.
    shown.turnedBy(90);
    EXPECT_TRUE(shown.losslessApplies());
    EXPECT_EQ(shown.lossless.orientation, TurnedOrientation(1, 90));
    shown.turnedBy(270);
    EXPECT_TRUE(shown.losslessApplies());
    EXPECT_EQ(shown.lossless.orientation, 1);

    // Any other angle, or another picture, and the file no longer stands for what is shown.
    const quint64 before = shown.serial;
    shown.turnedBy(30);
    EXPECT_GT(shown.serial, before);
    EXPECT_FALSE(shown.losslessApplies());
    shown.keepLossless(std::make_unique<TJPEGImage>(), 6);
    shown.changed();
    EXPECT_FALSE(shown.losslessApplies());
}
