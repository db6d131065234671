#include "Image.h"
#include "Bitmap.h"
#include "JPEG.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// One-pixel black and white squares: sampling shows black or white, averaging grey.
QImage checkerboard(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return img;
}

// How many shown pixels are far from the grey every square averages to.
int farFromGrey(const QImage &shown, const QSize &size)
{
    int far = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            far += std::abs(qGray(shown.pixel(x, y)) - 127) > 40;
    return far;
}

} // namespace

TEST(Image, AShrunkViewAveragesEveryPixelForBitmapsAndJpegsNotYetDecoded)
{
    const QSize view(50, 40);
    TImage image;
    image.setStretch(true);

    TBitmap bitmap = TBitmap::fromImage(checkerboard(200, 160));
    bitmap.setPixelFormat(TPixelFormat::pf24bit);
    image.picture().assign(&bitmap);
    image.resizeToPixels(view);
    EXPECT_EQ(farFromGrey(image.grab().toImage(), view), 0);

    // A plain colour stays that colour (the channels in their places).
    TBitmap plain = TBitmap::fromImage([] {
        QImage img(200, 160, QImage::Format_RGB32);
        img.fill(qRgb(200, 100, 50));
        return img;
    }());
    plain.setPixelFormat(TPixelFormat::pf24bit);
    image.picture().assign(&plain);
    EXPECT_EQ(image.grab().toImage().pixel(10, 10) & 0xFFFFFF, qRgb(200, 100, 50) & 0xFFFFFF);

    // A view the size of libjpeg's scaled decode: pixels of its own, not the decode's freed memory.
    const QString file = freshDir() + "/board.jpg";
    JpegOptions opt;
    opt.quality = 100;
    ASSERT_TRUE(writeJpeg(file, checkerboard(200, 160), opt));
    TJPEGImage jpeg;
    jpeg.loadFromFile(file);
    image.picture().assign(&jpeg);
    image.resizeToPixels(view); // a quarter of 200x160

    const QImage shown = image.grab().toImage();
    EXPECT_EQ(farFromGrey(shown, view), 0);
    auto *held = dynamic_cast<TJPEGImage *>(image.picture().graphic());
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->hasBitmap()) << "a view a quarter the size needs no full-size pixels";

    // At full size it is the picture itself, pixel for pixel.
    image.resizeToPixels({200, 160});
    const QImage whole = image.grab().toImage();
    EXPECT_LT(qGray(whole.pixel(0, 0)), 64);
    EXPECT_GT(qGray(whole.pixel(1, 0)), 192);
}

TEST(Image, AViewMadeFromAScaledDecodeKeptAheadIsTheSameAsOneMadeThen)
{
    const QString file = freshDir() + "/photo.jpg";
    ASSERT_TRUE(writeJpeg(file, pattern(1200, 900)));
    const QSize view(280, 210);
    TJPEGImage reference;
    reference.loadFromFile(file);
    const QImage expected = reference.shrunk(view); // decoded at the scale now

    TJPEGImage ahead;
    ahead.loadFromFile(file);
    ASSERT_TRUE(ahead.keepScaled({300, 225})); // a quarter: 300 x 225
    ahead.prepareShrunk(view);
    const QImage made = ahead.shrunk(view);
    ASSERT_EQ(made.size(), view);
    int worst = 0;
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            worst = std::max(worst, std::abs(qGray(made.pixel(x, y)) - qGray(expected.pixel(x, y))));
    EXPECT_LE(worst, 2);
    EXPECT_FALSE(ahead.hasBitmap()) << "no full-size pixels for a view from the kept decode";

    // A view larger than what was kept still comes at once, from the kept pixels enlarged.
    ahead.prepareShrunk({600, 450});
    EXPECT_EQ(ahead.shrunk({600, 450}).size(), QSize(600, 450));
    // At full size, the picture itself.
    EXPECT_EQ(ahead.bitmap().width(), 1200);
}
