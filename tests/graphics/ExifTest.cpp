#include "Exif.h"
#include "TestSupport.h"

#include <QTransform>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// An APP1 EXIF segment holding one orientation entry, in either byte order.
QByteArray exifSegment(int orientation, bool little)
{
    QByteArray tiff = little ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
    const auto u16 = [&](int v) {
        tiff += char(little ? v & 0xFF : v >> 8);
        tiff += char(little ? v >> 8 : v & 0xFF);
    };
    const auto u32 = [&](int v) {
        little ? (u16(v & 0xFFFF), u16(v >> 16)) : (u16(v >> 16), u16(v & 0xFFFF));
    };
    u32(8);     // IFD0 right after the header
    u16(2);     // two entries: something else first
    u16(0x010F), u16(2), u32(4), u32(0);
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    u32(0);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(body.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
}

QByteArray withExif(const QByteArray &jpeg, const QByteArray &segment)
{
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

TEST(Exif, TheOrientationIsReadInBothByteOrdersAndAnythingOddReadsAsUpright)
{
    const QByteArray jpeg = encodeJpeg(pattern(8, 8));
    EXPECT_EQ(ExifOrientation(jpeg), 1);
    for (const bool little : {true, false})
        for (int o = 1; o <= 8; ++o)
            EXPECT_EQ(ExifOrientation(withExif(jpeg, exifSegment(o, little))), o) << o << little;
    const struct Case {
        const char *name;
        QByteArray head;
    } odd[] = {
        {"out of range", withExif(jpeg, exifSegment(9, true))},
        {"cut inside the segment", withExif(jpeg, exifSegment(6, true)).left(30)},
        {"not a JPEG", QByteArray("GIF89a") + exifSegment(6, true)},
        {"empty", {}},
        {"offset past the end", [&] {
             QByteArray s = exifSegment(6, true);
             s[14] = char(0xF0); // IFD0 offset far beyond the segment
             return withExif(jpeg, s);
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
