/*
 * Tests TJPEGImage pictures that are too large for a memory budget. Such a picture reports
 * oversized(), refuses a whole decode with EPictureTooLarge, and still draws through draw() from
 * scaled or partial decodes. Each drawing is compared with the same destination drawn from a
 * picture loaded with a roomy budget and decoded at the matching scale shift. Both go into a black
 * canvas with the same clip. The last test relies on Qt's event loop: a background eighth-size
 * decode and a sharp part for a panned view each announce themselves through OnChange.
 */
#include "JPEG.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The budget and scale shift are set before loadFromStream, so reading the header can already
// judge the size. The const_cast only lets QBuffer wrap the bytes, and the buffer is opened
// read-only.
std::unique_ptr<TJPEGImage> load(const QByteArray &bytes, qint64 budget, int shift = 0)
{
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->setMemoryBudget(budget);
    jpeg->setScaleShift(shift);
    QBuffer buffer(const_cast<QByteArray *>(&bytes));
    buffer.open(QIODevice::ReadOnly);
    jpeg->loadFromStream(buffer);
    return jpeg;
}

// What graphic draws into a canvas of canvasSize, with dest and only clip painted.
QImage drawn(TGraphic &graphic, const QSize &canvasSize, const QRect &dest, const QRect &clip)
{
    // The black fill makes everything outside dest or clip equal in both drawings, so whole
    // canvases can be compared.
    QImage canvas(canvasSize, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setClipRect(clip);
    graphic.draw(painter, dest);
    return canvas;
}

// 1 GiB, enough for every picture here to decode whole.
constexpr qint64 kRoomy = qint64(1) << 30;

} // namespace

TEST(LargeJpeg, BeyondTheBudgetNothingDecodesWholeAndTheMessageSaysWhy)
{
    const QByteArray bytes = encodeJpeg(pattern(400, 300));
    // At 3 bytes a pixel, 400 x 300 needs 360000 bytes. A budget one byte short makes the picture
    // oversized, and exactly 360000 does not.
    const auto jpeg = load(bytes, 400 * 300 * 3 - 1);
    EXPECT_TRUE(jpeg->oversized());
    EXPECT_EQ(QSize(jpeg->width(), jpeg->height()), QSize(400, 300));
    try {
        jpeg->bitmap();
        ADD_FAILURE() << "decoded whole";
    } catch (const EPictureTooLarge &e) {
        EXPECT_TRUE(e.message().startsWith("画像が大きすぎるため")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("400 × 300")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("表示・拡大縮小・ｽｸﾛｰﾙはできます")) << e.message().toStdString();
    }
    EXPECT_FALSE(jpeg->hasBitmap());
    EXPECT_FALSE(load(bytes, 400 * 300 * 3)->oversized());
}

TEST(LargeJpeg, ShrunkViewsDrawFromLibjpegsScaledDecode)
{
    const QByteArray bytes = encodeJpeg(pattern(400, 300));
    const struct Case {
        const char *name;
        QRect dest;
        // dest width against 400: 48 is at most an eighth, so shift 3; 100 is a quarter, so 2; 133
        // is about a third, so 1, half size; 210 is just above half, so 0.
        int shift; // what the view should decode at
    } cases[] = {
        {"an eighth or less", QRect(3, 2, 48, 36), 3},
        {"a quarter", QRect(0, 0, 100, 75), 2},
        {"just above a half", QRect(0, 0, 210, 158), 0},
        {"a third, shown in part", QRect(-40, -20, 133, 100), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 200 KiB is below 360000, so every case takes the oversized path. The reference is
        // decoded whole at the shift the case expects.
        const auto big = load(bytes, 200 * 1024);
        ASSERT_TRUE(big->oversized());
        const auto reference = load(bytes, kRoomy, c.shift);
        const QRect clip(0, 0, 90, 70);
        // The reference is drawn through a clone of its bitmap, so both sides scale pixels of the
        // same decode into dest.
        EXPECT_EQ(drawn(*big, QSize(120, 90), c.dest, clip),
                  drawn(reference->bitmap().clone().operator*(), QSize(120, 90), c.dest, clip));
        EXPECT_FALSE(big->hasBitmap());
    }
}

TEST(LargeJpeg, AtFullSizeThePartInViewIsExactlyTheFullDecode)
{
    for (const bool gray : {false, true}) {
        SCOPED_TRACE(testing::Message() << "gray " << gray);
        const QByteArray bytes = encodeJpeg(pattern(640, 480, 7), {.gray = gray});
        const auto whole = load(bytes, kRoomy);
        // One byte short of a whole decode: one byte a pixel for grey and three for colour.
        const auto big = load(bytes, 640 * 480 * (gray ? 1 : 3) - 1);
        ASSERT_TRUE(big->oversized());
        const QRect dest(-203, -151, 640, 480); // scrolled: the view's corner is the picture's (203, 151)
        // The clips adjoin one another, so the part decoded for one area must join exactly with
        // the next.
        for (const QRect clip : {QRect(0, 0, 117, 93), QRect(117, 0, 40, 93), QRect(0, 93, 157, 60)}) {
            SCOPED_TRACE(testing::Message() << clip.x() << ',' << clip.y());
            EXPECT_EQ(drawn(*big, QSize(160, 160), dest, clip), drawn(*whole, QSize(160, 160), dest, clip));
        }
    }
}

TEST(LargeJpeg, WhatCannotFitEvenScaledIsRefusedWithTheMessage)
{
    const struct Case {
        const char *name;
        QByteArray bytes;
        qint64 budget;
        QRect dest;
    } cases[] = {
        // A header claiming 65000 x 65000: an eighth of it is still 190 MB.
        {"absurd header",
         [] {
             // Offsets 5 and 7 from the frame marker are the height and width fields, and both are
             // set to the same large value.
             QByteArray b = encodeJpeg(pattern(16, 16));
             const qsizetype sof = b.indexOf("\xFF\xC0");
             for (const int i : {5, 7}) {
                 b[sof + i] = char(0xFD);
                 b[sof + i + 1] = char(0xE8);
             }
             return b;
         }(),
         qint64(16) << 20, QRect(0, 0, 100, 100)},
        // Progressive: libjpeg holds every coefficient, more than the budget allows.
        {"progressive beyond the budget", encodeJpeg(pattern(400, 300), {.progressive = true}), 50 * 1024,
         QRect(0, 0, 400, 300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto jpeg = load(c.bytes, c.budget);
        ASSERT_TRUE(jpeg->oversized());
        // With no scaled decode that fits, the draw itself must throw.
        EXPECT_THROW(drawn(*jpeg, QSize(100, 100), c.dest, QRect(0, 0, 100, 100)), EPictureTooLarge);
    }
}

TEST(LargeJpeg, APanShowsTheEighthAtOnceAndTheSharpPartWhenItComes)
{
    const QByteArray bytes = encodeJpeg(pattern(1600, 1200, 4));
    const auto whole = load(bytes, kRoomy);
    const auto big = load(bytes, 1600 * 1200 * 3 - 1);
    int changes = 0;
    big->OnChange = [&](TGraphic &) { ++changes; };
    const QSize canvas(100, 100);
    const QRect clip(0, 0, 100, 100);

    // home shows the picture's top-left corner. The first draw there must already match the sharp
    // picture.
    const QRect home(-10, -10, 1600, 1200);
    EXPECT_EQ(drawn(*big, canvas, home, clip), drawn(*whole, canvas, home, clip)) << "the first part, made here";
    // The first change is the eighth-size whole decode finishing in the background.
    ASSERT_TRUE(processEventsUntil([&] { return changes == 1; })) << "the eighth-size whole, made behind it";

    // far scrolls near the bottom right, outside the first part, so the first draw there is the
    // eighth enlarged.
    const QRect far(-1450, -1050, 1600, 1200);
    const QImage sharp = drawn(*whole, canvas, far, clip);
    EXPECT_NE(drawn(*big, canvas, far, clip), sharp) << "enlarged from the eighth while the part is made";
    // The second change announces the sharp part for far, after which the draw must match exactly.
    ASSERT_TRUE(processEventsUntil([&] { return changes == 2; }));
    EXPECT_EQ(drawn(*big, canvas, far, clip), sharp);

    // A picture that goes while a part is being made for it.
    auto gone = load(bytes, 1600 * 1200 * 3 - 1);
    // Starts a part for this picture and then destroys it. Events are processed for 300 ms so that
    // any work still pending for it runs after it is gone.
    drawn(*gone, canvas, home, clip);
    gone.reset();
    processEventsUntil([] { return false; }, 300);
}
