/*
 * Tests the lossless JPEG transforms. TurnedOrientation composes EXIF orientations with quarter
 * turns. TransformJpegLossless rewrites a JPEG to show one of the eight orientations without
 * re-encoding its pixels. Results are compared pixel for pixel, through rawDecode, with what the
 * jpegtran command gives for the matching flags when it is installed. Pictures whose sides are not
 * whole blocks raise ELosslessImperfect unless trimming is allowed. The EXIF block, its thumbnail
 * and other markers are checked after a turn.
 */
#include "Exif.h"
#include "JpegTransform.h"
#include "TestSupport.h"


#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// jpegtran on these bytes.
QByteArray jpegtranOf(const QByteArray &jpeg, const QStringList &args)
{
    // jpegtran works on files, so the bytes are written to in.jpg in a fresh directory first.
    const QString in = freshDir() + "/in.jpg";
    writeFile(in, jpeg);
    return jpegtran(in, args);
}

// Indexed by EXIF orientation 1 to 8, so entry 0 is unused and entry 1, the normal orientation,
// needs no operation. Each other entry is the jpegtran operation that matches that orientation.
const QStringList kJpegtranArgs[9] = {
    {},
    {},
    {"-flip", "horizontal"},
    {"-rotate", "180"},
    {"-flip", "vertical"},
    {"-transpose"},
    {"-rotate", "90"},
    {"-transverse"},
    {"-rotate", "270"},
};

} // namespace

TEST(JpegTransform, TurnsComposeAsTheEightOrientationsDo)
{
    const struct Case {
        int from, degrees, to;
    } cases[] = {{1, 90, 6}, {6, 90, 3}, {3, 90, 8}, {8, 90, 1}, {1, 180, 3}, {1, 270, 8},
                 {2, 90, 7}, {4, 90, 5}, {5, 90, 2}, {7, 90, 4}, {6, 270, 1}, {3, 180, 1}};
    // Each case reads: a picture at orientation from, turned by degrees, shows as orientation to.
    // For example, 1 turned 90 is 6, and 6 turned 270 is back to 1.
    for (const Case &c : cases)
        EXPECT_EQ(TurnedOrientation(c.from, c.degrees), c.to) << c.from << " + " << c.degrees;
    // Four quarter turns must bring every orientation back to itself, the mirrored ones 2, 4, 5
    // and 7 included.
    for (int o = 1; o <= 8; ++o)
        EXPECT_EQ(TurnedOrientation(TurnedOrientation(TurnedOrientation(TurnedOrientation(o, 90), 90), 90), 90), o);
}

TEST(JpegTransform, EachOrientationGivesWhatJpegtranGives)
{
    if (!haveJpegtran())
        GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is not installed";
    for (const bool progressive : {false, true}) {
        // 4:2:0, 64 x 48: whole blocks, so every turn is exact.
        const QByteArray jpeg = encodeJpeg(pattern(64, 48, 5), {.progressive = progressive});
        for (int o = 2; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << "orientation " << o << (progressive ? " progressive" : ""));
            // false forbids trimming, so with whole blocks each transform must succeed. jpegtran
            // gets -perfect, which also fails rather than trims.
            const QByteArray ours = TransformJpegLossless(jpeg, o, false);
            const QByteArray theirs = jpegtranOf(jpeg, kJpegtranArgs[o] + QStringList{"-perfect"});
            ASSERT_FALSE(theirs.isEmpty());
            const Decoded a = rawDecode(ours), b = rawDecode(theirs);
            // Orientations 5 to 8 swap the axes, so their result is 48 x 64.
            EXPECT_EQ(QSize(a.width, a.height), o >= 5 ? QSize(48, 64) : QSize(64, 48));
            EXPECT_EQ(QSize(a.width, a.height), QSize(b.width, b.height));
            // Decoded pixels are compared, not bytes, so differing markers or entropy tables
            // between the two tools don't matter.
            EXPECT_TRUE(a.pixels == b.pixels);
        }
    }
}

TEST(JpegTransform, FourQuarterTurnsGiveTheOriginalPictureBack)
{
    const QByteArray jpeg = encodeJpeg(pattern(96, 64, 2));
    QByteArray turned = jpeg;
    // Orientation 6 applied four times makes four quarter turns. With 96 x 64 in whole 16-pixel
    // blocks, each step is exact.
    for (int i = 0; i < 4; ++i)
        turned = TransformJpegLossless(turned, 6, false);
    EXPECT_TRUE(rawDecode(turned).pixels == rawDecode(jpeg).pixels);
}

TEST(JpegTransform, PartialBlocksAskForTrimmingWhichCutsWhatJpegtranCuts)
{
    // 70 x 50 in 4:2:0: neither side a multiple of 16.
    const QByteArray jpeg = encodeJpeg(pattern(70, 50, 8));
    const struct Case {
        int orientation;
        QSize trimmed; // off the stored picture's width and height
    } cases[] = {{6, QSize(0, 2)}, {8, QSize(6, 0)}, {3, QSize(6, 2)}, {2, QSize(6, 0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        try {
            TransformJpegLossless(jpeg, c.orientation, false);
            ADD_FAILURE() << "turned although blocks stand in the way";
        } catch (const ELosslessImperfect &e) {
            // The block reported is the 4:2:0 unit of 16 x 16 pixels.
            EXPECT_EQ(e.block(), QSize(16, 16));
            EXPECT_EQ(e.trimmed(), c.trimmed);
        }
        const QByteArray trimmed = TransformJpegLossless(jpeg, c.orientation, true);
        const Decoded d = rawDecode(trimmed);
        // The stored size after trimming. For orientations 5 to 8 the output is that size
        // transposed.
        const QSize stored(70 - c.trimmed.width(), 50 - c.trimmed.height());
        EXPECT_EQ(QSize(d.width, d.height), c.orientation >= 5 ? stored.transposed() : stored);
        // Without jpegtran only the size of the trimmed result is checked.
        if (haveJpegtran()) {
            const QByteArray theirs = jpegtranOf(jpeg, kJpegtranArgs[c.orientation] + QStringList{"-trim"});
            EXPECT_TRUE(d.pixels == rawDecode(theirs).pixels);
        }
    }
    // A transpose moves no partial block: always exact.
    EXPECT_EQ(rawDecode(TransformJpegLossless(jpeg, 5, false)).width, 50);
}

TEST(JpegTransform, TheExifBlockIsBroughtInLineAndOtherMarkersStay)
{
    const QByteArray thumbnail = encodeJpeg(pattern(32, 16, 4));
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        QByteArray jpeg = withExifOrientation(encodeJpeg(pattern(64, 48, 6)), 6, little, thumbnail, QSize(64, 48));
        // Inserted at offset 2, right after the start-of-image marker. It is a comment segment
        // whose length of 7 counts its two length bytes and hello.
        jpeg.insert(2, QByteArray("\xFF\xFE\0\x07hello", 9)); // a comment before the EXIF block
        const QByteArray turned = TransformJpegLossless(jpeg, 6, false);
        // The pixels themselves are turned, so the orientation tag must read 1 and no viewer turns
        // them again.
        EXPECT_EQ(ExifOrientation(turned), 1);
        EXPECT_TRUE(turned.contains("hello"));
        // The thumbnail: the last JPEG inside the EXIF block, turned the same way.
        const qsizetype exif = turned.indexOf("Exif");
        ASSERT_GT(exif, 0);
        // The two bytes before the identifier are the segment length, big-endian and counting
        // themselves, hence the length - 2 bytes taken from the identifier.
        const int length = (uchar(turned[exif - 2]) << 8) | uchar(turned[exif - 1]);
        const QByteArray segment = turned.mid(exif, length - 2);
        // Searching from offset 6 skips the identifier at the segment's start before looking for
        // the thumbnail's start-of-image marker.
        const qsizetype thumbAt = segment.indexOf("\xFF\xD8", 6);
        ASSERT_GT(thumbAt, 0);
        const Decoded thumb = rawDecode(segment.mid(thumbAt));
        EXPECT_EQ(QSize(thumb.width, thumb.height), QSize(16, 32));
        // The embedded thumbnail must equal the thumbnail turned on its own with orientation 6.
        EXPECT_TRUE(thumb.pixels == rawDecode(TransformJpegLossless(thumbnail, 6, true)).pixels);
        // The pixel size swapped: 48 where 64 was.
        const QByteArray w48 = little ? QByteArray("\x02\xA0\x04\0\x01\0\0\0\x30\0\0\0", 12)
                                      : QByteArray("\xA0\x02\0\x04\0\0\0\x01\0\0\0\x30", 12);
        EXPECT_TRUE(segment.contains(w48));
    }
}
