/*
 * Checks RotateBitmap against its size rule and against a reference written out in full. The
 * output is the rounded bounding box of the turned picture plus one pixel each way, and pixels
 * that fall outside the source are grey. Every sample must match an incremental walk in extended
 * precision with round-half-to-even, pixel for pixel.
 */
#include "Rotate.h"
#include "TestSupport.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

using namespace testing_support;

TEST(Rotate, Geometry)
{
    TBitmap src = TBitmap::fromImage(pattern(100, 50));
    const TBitmap r90 = RotateBitmap(src, 90, nullptr);
    // At 90 degrees the cosine is near zero: width round(0 + 50) + 1 = 51, height round(100 + 0) +
    // 1 = 101.
    ASSERT_EQ(r90.width(), 51);
    ASSERT_EQ(r90.height(), 101);
    const QRgb grey = qRgb(128, 128, 128);
    // The extra column at the left and the extra row at the bottom lie outside the source, so they
    // stay grey.
    for (int y = 0; y < 101; ++y)
        ASSERT_EQ(r90.pixel(0, y), grey) << y;
    for (int x = 0; x < 51; ++x)
        ASSERT_EQ(r90.pixel(x, 100), grey) << x;
    // Clockwise: the top-left corner goes to the top-right, the bottom-right to the bottom-left.
    EXPECT_EQ(r90.pixel(50, 0), src.pixel(0, 0));
    EXPECT_EQ(r90.pixel(1, 99), src.pixel(99, 49));

    TBitmap once = RotateBitmap(src, 180, nullptr);
    EXPECT_EQ(QSize(once.width(), once.height()), QSize(101, 51));
    const TBitmap twice = RotateBitmap(once, 180, nullptr);
    // Each turn adds a pixel to both sides, so two 180-degree turns give 102 by 52, not the
    // original 100 by 50.
    EXPECT_EQ(QSize(twice.width(), twice.height()), QSize(102, 52));

    const TBitmap r30 = RotateBitmap(src, 30, nullptr);
    EXPECT_EQ(QSize(r30.width(), r30.height()), QSize(113, 94)); // R(86.6 + 25) + 1, R(50 + 43.3) + 1
    EXPECT_EQ(r30.pixel(0, 0), grey);
}

TEST(Rotate, SamplesExactlyAsTheExtendedPrecisionWalk)
{
    // The walk as written out: extended precision, incremental, round half to even.
    const auto reference = [](const TBitmap &src, int degrees) {
        const long double a = degrees * 3.14159265358979323846264338327950288L / 180.0L;
        const long double c = cosl(a), s = sinl(a);
        const int w = src.width(), h = src.height();
        const int w2 = int(llrintl(fabsl(c * w) + fabsl(-s * h)) + 1);
        const int h2 = int(llrintl(fabsl(s * w) + fabsl(c * h)) + 1);
        QImage out(w2, h2, QImage::Format_RGB32);
        // The walk starts at the source centre, less half the output's width and height in steps;
        // w2 / 2 and h2 / 2 are integer divisions.
        long double x = w / 2.0L - c * (w2 / 2) - s * (h2 / 2);
        long double y = h / 2.0L + s * (w2 / 2) - c * (h2 / 2);
        for (int j = 0; j < h2; ++j) {
            for (int i = 0; i < w2; ++i) {
                // llrintl rounds in the current mode, which by default sends halves to the even
                // neighbour.
                const long long X = llrintl(x), Y = llrintl(y);
                out.setPixel(i, j,
                             X >= 0 && X < w && Y >= 0 && Y < h ? src.pixel(int(X), int(Y)) : qRgb(128, 128, 128));
                // Each step right in the output moves by (c, -s) in the source.
                x += c;
                y -= s;
            }
            // Takes back the w2 column steps, then moves one output row down, which is (s, c) in
            // the source.
            x += s - c * w2;
            y += c + s * w2;
        }
        return out;
    };
    // Odd sizes put the centre on half pixels, where the rounding rule decides which source pixel
    // is taken.
    TBitmap src = TBitmap::fromImage(pattern(37, 23));
    for (int degrees : {1, 30, 45, 90, 137, 180, 270, 359}) {
        SCOPED_TRACE(degrees);
        const QImage expected = reference(src, degrees);
        const TBitmap got = RotateBitmap(src, degrees, nullptr);
        ASSERT_EQ(QSize(got.width(), got.height()), expected.size());
        int mismatches = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                mismatches += got.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(mismatches, 0);
    }
}
