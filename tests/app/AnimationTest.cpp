// The animation player, and animations in the main window.
#include "AppTestSupport.h"

#include "Animation.h"
#include "Animations.h"
#include "MainUnit.h"
#include "PNGImage.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace testing_support;

namespace {

// Frames of one colour each (the frame's number in red), counting what is decoded.
class CountingSource : public TFrameSource {
public:
    // With countKnown false, frames() answers 0, the interface's sign that the count is learnt
    // only at the end.
    CountingSource(int frames, int plays, int delay, bool countKnown = true)
        : m_frames(frames), m_plays(plays), m_delay(delay), m_known(countKnown)
    {
    }
    int frames() const override { return m_known ? m_frames : 0; }
    int plays() const override { return m_plays; }
    // Frame m_at is a 4×4 bitmap whose red channel is m_at, so a shown frame names its own index.
    // next answers false once all m_frames are out, until rewind.
    bool next(TBitmap &frame, int &delay) override
    {
        if (m_at >= m_frames)
            return false;
        frame = TBitmap::fromImage(Solid({4, 4}, qRgb(m_at, 0, 0)));
        delay = m_delay;
        ++m_at;
        ++decoded;
        return true;
    }
    void rewind() override { m_at = 0; }
    // Counts every decode across all rounds. It is atomic because the test reads it in its wait
    // loop while the player calls next.
    std::atomic<int> decoded{0};

private:
    int m_frames, m_plays, m_delay, m_at = 0;
    bool m_known;
};

// Records what the player showed: each frame's index and the milliseconds since recorder() was
// called.
struct Shows {
    std::vector<int> frames;
    std::vector<qint64> at;
    QElapsedTimer clock;
    // The clock starts here, so build the recorder just before the player it feeds.
    std::function<void(const TBitmap &, int)> recorder()
    {
        clock.start();
        return [this](const TBitmap &frame, int index) {
            EXPECT_EQ(qRed(frame.pixel(0, 0)), index) << "the frame its index names";
            frames.push_back(index);
            at.push_back(clock.elapsed());
        };
    }
};

} // namespace

TEST(Animation, AShortDelayShowsAsBrowsersShowIt)
{
    // Each pair is the delay in the file and the delay shown. A delay of 10 or under becomes 100;
    // 11 and above stay as given.
    const std::pair<int, int> cases[] = {{0, 100}, {10, 100}, {11, 11}, {20, 20}, {1500, 1500}};
    for (const auto &[file, shown] : cases)
        EXPECT_EQ(FrameDelay(file), shown) << file;
}

// With 3 frames, 2 plays and 40 ms each, there are six shows in all.
TEST(Animation, PlaysEachFrameForItsDelayAsOftenAsTheFileSaysDecodingOneAhead)
{
    Shows shows;
    TAnimationPlayer player(nullptr, shows.recorder());
    auto source = std::make_unique<CountingSource>(3, 2, 40);
    CountingSource *counting = source.get();
    int mostAhead = 0;
    TAnimationPlayer *p = &player;
    player.start(std::move(source));
    ASSERT_TRUE(waitFor([&] {
        // mostAhead is the largest gap seen, while waiting, between frames decoded and frames
        // shown; it bounds how far decoding runs ahead.
        mostAhead = std::max(mostAhead, counting->decoded.load() - int(shows.frames.size()));
        return p->finished();
    }));
    EXPECT_EQ(shows.frames, (std::vector<int>{0, 1, 2, 0, 1, 2})) << "twice through, then the last frame stays";
    // Each its delay, less the jitter the player forgives and a millisecond of rounding.
    for (size_t i = 1; i < shows.at.size(); ++i)
        EXPECT_GE(shows.at[i] - shows.at[i - 1], 37) << "frame " << i << " came before its time";
    EXPECT_LE(mostAhead, 2) << "frames are decoded as they are needed";
    // One more turn of the event loop would let a late frame through. There must be none, and the
    // index stays on the last frame.
    QApplication::processEvents();
    EXPECT_EQ(shows.frames.size(), 6u);
    EXPECT_EQ(player.index(), 2);
}

TEST(Animation, PausedItStepsRoundTheEndsAndGoesOnFromThere)
{
    // Runs both with the count given up front and with frames() at 0. In the second case, stepping
    // back from frame 0 depends on the player having learnt that there are 4 frames.
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "frame count known" : "frame count learnt at the end");
        Shows shows;
        TAnimationPlayer player(nullptr, shows.recorder());
        // Plays 0 loops for ever, so six shows mean the player has gone round at least once.
        player.start(std::make_unique<CountingSource>(4, 0, 20, known));
        ASSERT_TRUE(waitFor([&] { return shows.frames.size() >= 6; })) << "plays round the end, for ever";
        player.setPaused(true);
        QApplication::processEvents();
        const size_t shown = shows.frames.size();
        QElapsedTimer t;
        t.start();
        // A predicate that never holds just waits out the 120 ms.
        waitFor([] { return false; }, 120);
        EXPECT_EQ(shows.frames.size(), shown) << "paused, nothing moves";
        const int at = player.index();
        player.step(+1);
        ASSERT_TRUE(waitFor([&] { return shows.frames.size() == shown + 1; }));
        // One step forward shows exactly one frame; with four frames it wraps from 3 to 0.
        EXPECT_EQ(player.index(), (at + 1) % 4);
        // Back from the first frame: the last.
        while (player.index() != 0) {
            const size_t n = shows.frames.size();
            player.step(+1);
            ASSERT_TRUE(waitFor([&] { return shows.frames.size() == n + 1; }));
        }
        player.step(-1);
        ASSERT_TRUE(waitFor([&] { return player.index() == 3; }));
        player.step(-1);
        ASSERT_TRUE(waitFor([&] { return player.index() == 2; }));
        // Unpaused, the player goes on from 2, so frame 3 comes next.
        player.setPaused(false);
        ASSERT_TRUE(waitFor([&] { return shows.frames.back() == 3; }));
    }
}

TEST(Animation, StoppedNothingMoreShows)
{
    Shows shows;
    TAnimationPlayer player(nullptr, shows.recorder());
    // At 1000 frames looping for ever, the animation cannot finish within the test, so only stop
    // ends it.
    player.start(std::make_unique<CountingSource>(1000, 0, 20));
    ASSERT_TRUE(waitFor([&] { return shows.frames.size() >= 2; }));
    player.stop();
    const size_t shown = shows.frames.size();
    // At 20 ms a frame, 100 ms would bring several more frames if stop left anything running.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(shows.frames.size(), shown);
    EXPECT_FALSE(player.active());
    // And the same player plays the next one from its start.
    shows.frames.clear();
    // Two frames played once finish after 0 and 1, which shows that the stopped source's place is
    // not carried over.
    player.start(std::make_unique<CountingSource>(2, 1, 20));
    ASSERT_TRUE(waitFor([&] { return player.finished(); }));
    EXPECT_EQ(shows.frames, (std::vector<int>{0, 1}));
}

class AnimatedWindow : public ::testing::Test {
protected:
    // Each test gets a fresh configuration folder, so settings saved by one test do not reach the
    // next. The window is sized and shown so the picture is laid out before any check.
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
        dir = freshDir();
        form.resize(500, 420);
        form.show();
        QApplication::processEvents();
    }
    // Samples the middle of the bitmap that the window's commands work on, which must be the frame
    // on show.
    QRgb centre() const
    {
        TBitmap b;
        b.assign(*form.shown().CurrentJpeg);
        return b.pixel(b.width() / 2, b.height() / 2);
    }
    // Keys are sent to the scroll box, where the picture keys are taken.
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(form.ScrollBox1, &press);
    }
    QString dir;
    MessageRecorder messages;
    TMainForm form;
};

TEST_F(AnimatedWindow, AGifAndAWebpPlayPauseStepAndTheFrameOnShowIsThePicture)
{
    const QSize size(40, 30);
    // Three solid 40×30 frames in red, green and blue, each 40 ms, so the centre pixel tells which
    // frame is showing.
    const std::vector<TestFrame> frames{{Solid(size, qRgb(200, 0, 0)), {}, 40},
                                        {Solid(size, qRgb(0, 200, 0)), {}, 40},
                                        {Solid(size, qRgb(0, 0, 200)), {}, 40}};
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {{"moving.gif", MakeGif(size, frames, 0)}, {"moving.webp", MakeWebp(size, frames, 0)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir + "/" + c.name;
        ASSERT_TRUE(writeFile(file, c.data));
        form.OpenImage(file);
        ASSERT_TRUE(form.animation() && form.animation()->active());
        std::set<QRgb> seen;
        // Waits until all three colours have passed through the centre.
        ASSERT_TRUE(waitFor([&] {
            seen.insert(centre());
            return seen.size() == 3;
        })) << "every frame came on show";
        key(Qt::Key_P);
        EXPECT_TRUE(form.animation()->paused());
        QApplication::processEvents();
        const int at = form.animation()->index();
        // Period steps one frame on and Comma one back, here from at to (at + 1) % 3 and back
        // again.
        key(Qt::Key_Period);
        ASSERT_TRUE(waitFor([&] { return form.animation()->index() == (at + 1) % 3; }));
        const QRgb expected[] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)};
        EXPECT_EQ(centre(), expected[(at + 1) % 3]) << "the picture commands take is the frame on show";
        key(Qt::Key_Comma);
        ASSERT_TRUE(waitFor([&] { return form.animation()->index() == at; }));
        EXPECT_EQ(centre(), expected[at]);
        // Saved and copied: the frame on show.
        const QString saved = dir + "/frame-" + c.name + ".png";
        // The save dialog is answered with the path, so no dialog blocks the test.
        form.prompts().ExecuteDialog = [&](TFileDialog &d) {
            d.FileName = saved;
            return true;
        };
        form.SaveOverMenuClick();
        TPNGImage png;
        png.loadFromFile(saved);
        // (20, 15) is the middle of a 40×30 frame.
        EXPECT_EQ(png.bitmap().pixel(20, 15), expected[at]);
        form.Copy1Click();
        EXPECT_EQ(QGuiApplication::clipboard()->image().pixel(20, 15), expected[at]);
        key(Qt::Key_P);
        EXPECT_FALSE(form.animation()->paused());
    }
    // A turn stops it on the frame turned.
    form.RotatePicture(90);
    // Turning stops the animation. The turned bitmap is 30 wide, under the 40 of an upright frame.
    EXPECT_FALSE(form.animation()->active());
    const int turnedWidth = form.shown().CurrentJpeg->width();
    EXPECT_LT(turnedWidth, 40) << "on its side";
    const QRgb turned = centre();
    // 150 ms covers more than three 40 ms frames, so a player still running would have changed the
    // centre or the width.
    waitFor([] { return false; }, 150);
    EXPECT_EQ(centre(), turned);
    EXPECT_EQ(form.shown().CurrentJpeg->width(), turnedWidth) << "no frame came over it";
    // A still stops it.
    form.OpenImage(dir + "/moving.gif");
    ASSERT_TRUE(form.animation()->active());
    const QString still = dir + "/still.jpg";
    ASSERT_TRUE(writeJpeg(still, pattern(40, 30, 1)));
    // Opening a still stops the animation it replaces.
    form.OpenImage(still);
    EXPECT_FALSE(form.animation()->active());
    const QRgb shown = centre();
    waitFor([] { return false; }, 150);
    EXPECT_EQ(centre(), shown);
    // No message box came up at any point.
    EXPECT_TRUE(messages.seen.isEmpty());
}
