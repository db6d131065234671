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
    for (const Case &c : odd) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExifOrientation(c.head), 1);
    }
}

TEST(Exif, EachOrientationTurnsThePixelsAsQtsOwnTransformsDo)
{
    const QImage src = pattern(5, 3).convertToFormat(QImage::Format_RGB32);
    const QTransform quarter = QTransform().rotate(90);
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
        in.setPixelFormat(TPixelFormat::pf24bit);
        const TBitmap out = OrientBitmap(in, o);
        ASSERT_EQ(QSize(out.width(), out.height()), expected[o].size());
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                ASSERT_EQ(out.pixel(x, y) & 0xFFFFFF, expected[o].pixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
}
