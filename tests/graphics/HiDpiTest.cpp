// On a screen scaled twice, a picture at 1:1 covers one device pixel per picture pixel.
#include "Bitmap.h"
#include "Image.h"
#include "JPEG.h"
#include "TestSupport.h"

#include <QPixmap>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {
// Before the application the test environment makes.
[[maybe_unused]] const bool g_scaled = qputenv("QT_SCALE_FACTOR", "2");
} // namespace

TEST(HiDpi, AtScaleTwoAPictureAtFullSizeShowsEachOfItsPixelsOnOneOfTheScreens)
{
    TImage view;
    ASSERT_EQ(view.devicePixelRatioF(), 2.0);
    for (const QSize size : {QSize(64, 48), QSize(65, 47)}) { // odd sizes land on half pixels
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        TBitmap picture = TBitmap::fromImage(pattern(size.width(), size.height(), 3));
        picture.setPixelFormat(TPixelFormat::pf24bit);
        TJPEGImage jpeg;
        jpeg.assign(picture);
        view.picture().assign(&jpeg);
        view.setStretch(true);
        view.resizeToPixels(size);
        EXPECT_EQ(view.size(), QSize((size.width() + 1) / 2, (size.height() + 1) / 2));
        const QImage shown = view.grab().toImage();
        ASSERT_GE(shown.width(), size.width());
        int mismatches = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                mismatches += (shown.pixel(x, y) & 0xFFFFFF) != (picture.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(mismatches, 0);
    }
}
