// Animations through the shipped plug-ins' animation calls: frames, delays, how often they play,
// how frames are composed, and damage.
#include "Animations.h"
#include "SPIBmp.h"
#include "SPIs.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;

namespace {

// The centre pixel and delay of each frame, in the order played.
struct Played {
    std::vector<QRgb> centres; // each frame's pixel at the centre
    std::vector<int> delays;
};

// Opens data as the viewer does and reads its animation to the end.
std::unique_ptr<TFrameSource> openAnimation(const QByteArray &data, const QString &name, TSPIBitmap &still)
{
    // The file keeps the given name, so the extension sees the same route a real file does.
    const QString file = freshDir() + "/" + name;
    writeFile(file, data);
    // Must be set before loading, or no frame source is kept.
    still.ReadAnimation = true;
    still.loadFromFile(file);
    // Hands the frame source over to the caller. For a one-frame file it is null, as
    // StillsHaveNoAnimation checks.
    return still.takeAnimation();
}

Played playToEnd(TFrameSource &source, QPoint at)
{
    Played p;
    TBitmap frame;
    int delay = 0;
    // At most 100 frames, so a source that never stops still ends the loop. The tests expect next
    // to stop after one pass even when plays is 0.
    while (p.delays.size() < 100 && source.next(frame, delay)) {
        p.centres.push_back(frame.pixel(at.x(), at.y()));
        p.delays.push_back(delay);
    }
    return p;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    // Alpha is not compared; each colour channel may be off by tolerance.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class Animation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the shipped plug-ins that read animations, loaded from beside the test program.
        for (const char *spi : {"ifgif", "ifpng", "ifwebp", "ifavif", "ifjxl"})
            spis.Search(QCoreApplication::applicationDirPath() + "/" + spi + ".spi");
    }
    // Lives as long as the fixture, since only one manager may exist at a time.
    TSPIs spis;
};

// Frames are sampled at (16, 12), the centre of this canvas.
const QSize kCanvas(32, 24);
const QRgb kRed = qRgb(220, 20, 30), kGreen = qRgb(20, 200, 40), kBlue = qRgb(30, 40, 210);

std::vector<TestFrame> threeColours()
{
    // Three full-canvas frames whose delays of 100, 200 and 300 tie each delay to a colour.
    return {{Solid(kCanvas, kRed), {}, 100}, {Solid(kCanvas, kGreen), {}, 200}, {Solid(kCanvas, kBlue), {}, 300}};
}

} // namespace

TEST_F(Animation, EachFormatPlaysItsFramesWithTheirDelaysAndPlaysThenStartsAgain)
{
    // plays is the repetition count the source must report, with 0 for ever; tolerance allows for
    // lossy coding.
    const struct {
        const char *name;
        std::function<QByteArray()> make;
        int plays, tolerance;
    } cases[] = {
        {"a.gif", [] { return MakeGif(kCanvas, threeColours(), 3); }, 3, 0},
        {"b.gif", [] { return MakeGif(kCanvas, threeColours(), 0); }, 0, 0},
        {"c.gif", [] { return MakeGif(kCanvas, threeColours(), 1); }, 1, 0},
        {"a.png", [] { return MakeApng(kCanvas, threeColours(), 2); }, 2, 0},
        {"a.webp", [] { return MakeWebp(kCanvas, threeColours(), 4); }, 4, 0},
        // This libavif reads no repetition count: a sequence plays for ever.
        {"a.avif", [] { return MakeAvif(kCanvas, threeColours()); }, 0, 6},
        {"a.jxl", [] { return MakeJxl(kCanvas, threeColours(), 2); }, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSPIBitmap still;
        std::unique_ptr<TFrameSource> source;
        ASSERT_NO_THROW(source = openAnimation(c.make(), c.name, still));
        // Loading fills the still bitmap with the first frame as well as keeping the source.
        EXPECT_TRUE(near(still.pixel(16, 12), kRed, c.tolerance)) << "the first frame shows as the still";
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->frames(), 3);
        EXPECT_EQ(source->plays(), c.plays);
        const Played p = playToEnd(*source, {16, 12});
        ASSERT_EQ(p.centres.size(), 3u);
        EXPECT_TRUE(near(p.centres[0], kRed, c.tolerance));
        EXPECT_TRUE(near(p.centres[1], kGreen, c.tolerance));
        EXPECT_TRUE(near(p.centres[2], kBlue, c.tolerance));
        EXPECT_EQ(p.delays, (std::vector<int>{100, 200, 300}));
        // After rewind, play starts again from the first frame with the same colours.
        source->rewind();
        const Played again = playToEnd(*source, {16, 12});
        EXPECT_EQ(again.centres, p.centres) << "from the first frame again";
    }
}

TEST_F(Animation, StillsHaveNoAnimation)
{
    const std::vector<TestFrame> one{{Solid(kCanvas, kGreen), {}, 100}};
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {{"one.gif", MakeGif(kCanvas, one, 0)},
                 {"one.png", MakeApng(kCanvas, one, 0)},
                 {"one.webp", MakeWebp(kCanvas, one, 0)},
                 {"one.jxl", MakeJxl(kCanvas, one, 0)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSPIBitmap still;
        // One frame yields no source, but the still is still drawn.
        EXPECT_EQ(openAnimation(c.data, c.name, still), nullptr);
        EXPECT_EQ(still.pixel(0, 0), kGreen);
    }
}

TEST_F(Animation, GifFramesAreComposedByTransparencyAndDisposal)
{
    // A red screen; a blue square with a transparent hole, taken away to the background after it
    // shows; a green square kept; then a white square put back to what was before it.
    QImage holed = Solid({8, 8}, kBlue);
    // Pixel (4, 4) of the square lands at canvas (12, 12) once the frame is placed at (8, 8).
    holed.setPixel(4, 4, 0);
    // The fourth field is the GIF disposal method: 1 keeps the frame, 2 restores its area to the
    // background, 3 restores what was there before.
    const std::vector<TestFrame> frames{{Solid(kCanvas, kRed), {}, 100, 1},
                                        {holed, {8, 8}, 100, 2},
                                        {Solid({4, 4}, kGreen), {0, 0}, 100, 1},
                                        {Solid({4, 4}, qRgb(255, 255, 255)), {20, 0}, 100, 3},
                                        {Solid({1, 1}, kRed), {31, 23}, 100, 1}};
    TSPIBitmap still;
    std::unique_ptr<TFrameSource> source = openAnimation(MakeGif(kCanvas, frames, 0), "composed.gif", still);
    ASSERT_NE(source, nullptr);
    TBitmap f;
    int delay = 0;
    ASSERT_TRUE(source->next(f, delay));
    ASSERT_TRUE(source->next(f, delay));
    EXPECT_EQ(f.pixel(9, 9), kBlue);
    EXPECT_EQ(f.pixel(12, 12), kRed) << "the hole shows the frame below";
    ASSERT_TRUE(source->next(f, delay));
    // The background shows as black.
    EXPECT_EQ(f.pixel(9, 9), qRgb(0, 0, 0)) << "the blue square went to the background";
    EXPECT_EQ(f.pixel(1, 1), kGreen);
    // Outside every later frame, the first frame's red remains.
    EXPECT_EQ(f.pixel(30, 20), kRed);
    ASSERT_TRUE(source->next(f, delay));
    EXPECT_EQ(f.pixel(21, 1), qRgb(255, 255, 255));
    ASSERT_TRUE(source->next(f, delay));
    EXPECT_EQ(f.pixel(21, 1), kRed) << "the white square gave back what was there";
    EXPECT_EQ(f.pixel(1, 1), kGreen);
    EXPECT_FALSE(source->next(f, delay));
}

TEST_F(Animation, PngFramesBlendOverAndGoBackToThePrevious)
{
    // Alpha 128 over the square, with one fully transparent pixel that lands at canvas (8, 8).
    QImage half = Solid({8, 8}, qRgba(0, 0, 255, 128));
    half.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // After the delay come the APNG dispose op (0 none, 1 background, 2 previous) and blend op (0
    // source, 1 over).
    const std::vector<TestFrame> frames{{Solid(kCanvas, kRed), {}, 50, 0, 0},
                                        {half, {8, 8}, 50, 2, 1},
                                        {Solid({4, 4}, kGreen), {0, 0}, 50, 1, 0},
                                        {Solid({1, 1}, kBlue), {31, 23}, 50, 0, 0}};
    // hidden puts the default image outside the animation; both layouts must play the same four
    // frames.
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "default image apart" : "default image is the first frame");
        TSPIBitmap still;
        std::unique_ptr<TFrameSource> source =
            openAnimation(MakeApng(kCanvas, frames, 0, hidden), "blend.png", still);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->frames(), 4);
        TBitmap f;
        int delay = 0;
        ASSERT_TRUE(source->next(f, delay));
        EXPECT_EQ(f.pixel(9, 9), kRed);
        EXPECT_EQ(delay, 50);
        ASSERT_TRUE(source->next(f, delay));
        const QRgb mixed = f.pixel(9, 9);
        // Worked: alpha 128 is 0.502; red 220 x 0.498 is about 110, and blue 30 x 0.498 + 255 x
        // 0.502 is about 143.
        EXPECT_NEAR(qRed(mixed), 110, 2) << "half blue over red";
        EXPECT_NEAR(qBlue(mixed), 143, 2);
        EXPECT_EQ(f.pixel(8, 8), kRed) << "a transparent pixel over leaves the canvas";
        ASSERT_TRUE(source->next(f, delay));
        EXPECT_EQ(f.pixel(9, 9), kRed) << "the half-blue square gave back the red";
        EXPECT_EQ(f.pixel(1, 1), kGreen);
        ASSERT_TRUE(source->next(f, delay));
        EXPECT_EQ(f.pixel(1, 1), qRgb(0, 0, 0)) << "cleared to transparent, shown without its alpha";
        EXPECT_FALSE(source->next(f, delay));
    }
}

TEST_F(Animation, DamagePastTheFirstFrameEndsTheAnimationThere)
{
    std::vector<TestFrame> frames = threeColours();
    // A GIF cut inside its third frame.
    const QByteArray gif = MakeGif(kCanvas, frames, 0);
    // A PNG whose third frame reaches past the canvas.
    frames[2].at = QPoint(30, 0);
    const QByteArray png = MakeApng(kCanvas, frames, 0);
    const struct {
        const char *name;
        QByteArray data;
        size_t played;
    } cases[] = {{"cut.gif", gif.left(gif.size() - 12), 2}, {"outside.png", png, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSPIBitmap still;
        std::unique_ptr<TFrameSource> source = openAnimation(c.data, c.name, still);
        ASSERT_NE(source, nullptr);
        const Played p = playToEnd(*source, {16, 12});
        EXPECT_EQ(p.centres.size(), c.played);
        EXPECT_EQ(p.centres.front(), kRed);
    }
}
