/*
 * Tests EXIF reading: ExifOrientation must find orientations 1 to 8 in little- and big-endian
 * blocks built by withExifOrientation, both from raw bytes and through TJPEGImage's header, and
 * return 1 for anything malformed. ExifThumbnail must return the embedded JPEG only when its
 * offset and length fit inside the block. OrientBitmap must turn pixels as the matching Qt mirror
 * and rotate transforms do.
 */
#include "Exif.h"
#include "JPEG.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QTransform>

#include <gtest/gtest.h>

using namespace testing_support;


TEST(Exif, TheOrientationIsReadInBothByteOrdersAndAnythingOddReadsAsUpright)
{
    const QByteArray jpeg = encodeJpeg(pattern(8, 8));
    // A JPEG with no EXIF block reads as upright, 1.
    EXPECT_EQ(ExifOrientation(jpeg), 1);
    for (const bool little : {true, false})
        for (int o = 1; o <= 8; ++o) {
            QByteArray file = withExifOrientation(jpeg, o, little);
            EXPECT_EQ(ExifOrientation(file), o) << o << little;
            // Also as the picture's header is read.
            QBuffer stream(&file);
            stream.open(QIODevice::ReadOnly);
            TJPEGImage picture;
            picture.loadFromStream(stream);
            EXPECT_EQ(picture.exifOrientation(), o) << o << little;
        }
    const struct Case {
        const char *name;
        QByteArray head;
    } odd[] = {
        {"out of range", withExifOrientation(jpeg, 9)},
        {"cut inside the segment", withExifOrientation(jpeg, 6).left(30)},
        {"not a JPEG", QByteArray("GIF89a") + withExifOrientation(jpeg, 6).mid(2)},
        {"empty", {}},
        {"offset past the end", [&] {
             QByteArray s = withExifOrientation(jpeg, 6);
             s[16] = char(0xF0); // IFD0 offset far beyond the segment
             return s;
         }()},
        {"zero length segment", QByteArray("\xFF\xD8\xFF\xE1\0\0", 6)},
    };
    // Every odd header falls back to 1 instead of failing.
    for (const Case &c : odd) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExifOrientation(c.head), 1);
    }
}

TEST(Exif, TheCamerasThumbnailIsTakenOnlyWhereItLiesWithinTheBlockAndIsAJpeg)
{
    const QByteArray jpeg = encodeJpeg(pattern(64, 48)), thumb = encodeJpeg(pattern(16, 12, 2));
    for (const bool little : {true, false})
        EXPECT_EQ(ExifThumbnail(withExifOrientation(jpeg, 6, little, thumb)), thumb) << little;
    const QByteArray good = withExifOrientation(jpeg, 1, true, thumb);
    // Where IFD1's offset and length stand in the block (see withExifOrientation's layout).
    const qsizetype block = 2 + 4 + 6, ifd1 = block + 8 + (2 + 2 * 12 + 4);
    // Overwrites four bytes little-endian, matching good, which was built little-endian.
    const auto with = [&](qsizetype at, quint32 v) {
        QByteArray s = good;
        for (int i = 0; i < 4; ++i)
            s[at + i] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    // ifd1 + 2 skips IFD1's entry count; + 8 reaches the value of its first entry and + 12 + 8
    // that of its second, the thumbnail's offset and length.
    const struct Case {
        const char *name;
        QByteArray head;
    } none[] = {
        {"no EXIF", jpeg},
        {"no IFD1", withExifOrientation(jpeg, 6)},
        {"offset past the block", with(ifd1 + 2 + 8, 0x7FFFFFF0)},
        {"length past the block", with(ifd1 + 2 + 12 + 8, quint32(thumb.size() + 10))},
        {"not a JPEG", withExifOrientation(jpeg, 1, true, QByteArray("BM") + thumb.mid(2))},
        {"cut short", good.left(good.size() - jpeg.size() - 100)},
    };
    for (const Case &c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ExifThumbnail(c.head).isEmpty());
    }
}

TEST(Exif, EachOrientationTurnsThePixelsAsQtsOwnTransformsDo)
{
    const QImage src = pattern(5, 3).convertToFormat(QImage::Format_RGB32);
    const QTransform quarter = QTransform().rotate(90);
    // expected[o] for orientations 1 to 8, index 0 unused: 6 is a quarter turn by rotate(90), 8 a
    // turn by 270, and 5 and 7 that quarter turn mirrored.
    const QImage expected[9] = {
        {},
        src,
        src.mirrored(true, false),
        src.mirrored(true, true),
        src.mirrored(false, true),
        src.transformed(quarter).mirrored(true, false),
        src.transformed(quarter),
        src.transformed(quarter).mirrored(false, true),
        src.transformed(QTransform().rotate(270)),
    };
    const TBitmap bmp = TBitmap::fromImage(src);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        TBitmap in;
        in.assign(bmp);
        // Each orientation starts from a fresh 24-bit copy of the same bitmap.
        in.setPixelFormat(TPixelFormat::pf24bit);
        const TBitmap out = OrientBitmap(in, o);
        ASSERT_EQ(QSize(out.width(), out.height()), expected[o].size());
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                ASSERT_EQ(out.pixel(x, y) & 0xFFFFFF, expected[o].pixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
}
