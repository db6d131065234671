/*
 * Tests TBitmap: BMP files written and read back in each pixel format, BMP variants built byte by
 * byte with bmpFile (top-down, 16-bit bit fields, RLE8), and damaged or truncated input that must
 * throw EInvalidGraphic and leave the bitmap empty. It also covers pixels shared until a write,
 * format conversion, image views against owned copies, and DIB blocks taken over in place.
 * makeBitmap fills each pixel from v = x * 7 + y * 13, so a mixed-up row or byte shows as unequal
 * bitmaps. put16 and put32 append little-endian fields, the byte order of every BMP header field.
 */
#include "Bitmap.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A bitmap of the given format whose every pixel differs from its neighbours.
TBitmap makeBitmap(int w, int h, TPixelFormat pf)
{
    TBitmap b(w, h, pf);
    // Formats of 8 bits or fewer get a full palette of 1 << bits entries, e.g. 16 for pf4bit, each
    // a different colour, so an index read from the wrong place gives a different pixel.
    const int bits = bitsPerPixel(pf);
    if (bits <= 8) {
        QVector<QRgb> pal;
        for (int i = 0; i < (1 << bits); ++i)
            pal.append(qRgb((i * 37) & 255, (i * 91) & 255, (255 - i * 13) & 255));
        b.setPalette(pal);
    }
    for (int y = 0; y < h; ++y) {
        uint8_t *row = b.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // For (1, 1) v is 20; the packed formats keep only its low bit or its low four bits.
            const int v = x * 7 + y * 13;
            switch (pf) {
            case TPixelFormat::pf1bit:
                // 1-bit rows are packed most significant bit first: x = 9 sets bit 0x40 of byte 1.
                if (v & 1)
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                break;
            case TPixelFormat::pf4bit:
                // Even x goes in the high nibble and odd x in the low one, two pixels per byte.
                row[x >> 1] |= uint8_t((x & 1) ? (v & 15) : ((v & 15) << 4));
                break;
            case TPixelFormat::pf8bit:
                row[x] = uint8_t(v);
                break;
            case TPixelFormat::pf24bit:
                // Distinct multipliers per byte make swapped channels compare unequal.
                row[x * 3] = uint8_t(v);
                row[x * 3 + 1] = uint8_t(v * 3);
                row[x * 3 + 2] = uint8_t(255 - v);
                break;
            case TPixelFormat::pf32bit:
                // The fourth byte of each 32-bit pixel is left as the row already held it.
                row[x * 4] = uint8_t(v);
                row[x * 4 + 1] = uint8_t(v * 5);
                row[x * 4 + 2] = uint8_t(v * 11);
                break;
            }
        }
    }
    return b;
}

void put16(QByteArray &b, int v)
{
    b.append(char(v & 255));
    b.append(char((v >> 8) & 255));
}
// Takes qint64 so a QByteArray size passes without narrowing; the low four bytes go out least
// significant first.
void put32(QByteArray &b, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 255));
}

// A BMP with a 40-byte header; pixel bytes and palette given raw.
QByteArray bmpFile(int w, int h, int bits, int compression, const QByteArray &palette, const QByteArray &pixels,
                   const QByteArray &masks = {})
{
    QByteArray b("BM");
    // Pixel data starts after the 14-byte file header, the 40-byte info header, any masks and the
    // palette: a 1-bit file with two entries gives 14 + 40 + 8 = 62.
    const int off = 14 + 40 + int(masks.size()) + int(palette.size());
    // File size, then the reserved field, then the offset of the pixels.
    put32(b, off + pixels.size());
    put32(b, 0);
    put32(b, off);
    // Info header: its own size, width, height (negative for top-down), one plane, bits per pixel
    // and the compression code (0 plain, 1 RLE8, 3 bit fields in these tests).
    put32(b, 40);
    put32(b, w);
    put32(b, h);
    put16(b, 1);
    put16(b, bits);
    put32(b, compression);
    // Image size, the two resolution fields, the colour count taken as the palette's bytes over 4,
    // and important colours.
    put32(b, pixels.size());
    put32(b, 2835);
    put32(b, 2835);
    put32(b, palette.size() / 4);
    put32(b, 0);
    // Masks go right after the 40-byte header, ahead of any palette, which is where off already
    // counted them.
    return b + masks + palette + pixels;
}

} // namespace

TEST(Bitmap, BmpRoundTripEveryFormat)
{
    const TPixelFormat formats[] = {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                    TPixelFormat::pf24bit, TPixelFormat::pf32bit};
    const QString dir = freshDir();
    for (TPixelFormat pf : formats) {
        SCOPED_TRACE(bitsPerPixel(pf));
        TBitmap original = makeBitmap(13, 7, pf); // odd sizes exercise the row padding
        const QString path = dir + QStringLiteral("/b%1.bmp").arg(bitsPerPixel(pf));
        original.saveToFile(path);
        TBitmap loaded;
        loaded.loadFromFile(path);
        EXPECT_EQ(loaded.pixelFormat(), pf);
        EXPECT_TRUE(loaded.equals(original));
        // (12, 6) is the last pixel of the last row, the one right next to the row padding.
        EXPECT_EQ(loaded.pixel(12, 6), original.pixel(12, 6));
        // Windows readers expect the bottom row first in the file.
        const QByteArray bytes = readFile(path);
        const int bits = bitsPerPixel(pf);
        // Rows pad to a multiple of 4 bytes: 13 pixels at 4 bits is 52 bits, (52 + 31) / 32 = 2
        // words, 8 bytes; at 24 bits, 39 bytes round up to 40.
        const int stride = ((13 * bits + 31) / 32) * 4;
        const int paletteBytes = bits <= 8 ? (1 << bits) * 4 : 0;
        // 54 header bytes, the palette, seven padded rows and nothing more.
        EXPECT_EQ(bytes.size(), 54 + paletteBytes + stride * 7);
        // The first stored row must equal scanline 6; comparing the whole stride means the
        // bitmap's own padding bytes must match what was written.
        EXPECT_EQ(bytes.mid(54 + paletteBytes, stride),
                  QByteArray(reinterpret_cast<const char *>(original.constScanLine(6)), stride));
    }
}

TEST(Bitmap, ReadsTheBmpVariantsOtherWritersProduce)
{
    // Top-down 24-bit: a negative height puts the first row on top.
    {
        QByteArray px;
        px.append("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8); // red, green, padding
        px.append("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8); // blue, white, padding
        TBitmap b;
        // Each 2-pixel 24-bit row is 6 bytes padded to 8, and the height -2 marks the rows as
        // stored top first.
        const QByteArray f = bmpFile(2, -2, 24, 0, {}, px);
        b.loadFromBytes(f.constData(), f.size());
        EXPECT_EQ(b.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(b.pixel(1, 0), qRgb(0, 255, 0));
        EXPECT_EQ(b.pixel(0, 1), qRgb(0, 0, 255));
        EXPECT_EQ(b.pixel(1, 1), qRgb(255, 255, 255));
    }
    // 16-bit RGB 5:6:5 through bit fields.
    {
        QByteArray masks;
        // Compression 3 reads these three masks as red, green and blue; each pixel sets one field
        // to its maximum, which must come out as 255, and the 16-bit file loads as pf24bit.
        put32(masks, 0xF800);
        put32(masks, 0x07E0);
        put32(masks, 0x001F);
        QByteArray px;
        put16(px, 0xF800);
        put16(px, 0x07E0);
        TBitmap b;
        const QByteArray f = bmpFile(2, 1, 16, 3, {}, px, masks);
        b.loadFromBytes(f.constData(), f.size());
        EXPECT_EQ(b.pixelFormat(), TPixelFormat::pf24bit);
        EXPECT_EQ(b.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(b.pixel(1, 0), qRgb(0, 255, 0));
    }
    // RLE8: a run, an absolute run, end of line, end of bitmap.
    {
        QByteArray pal;
        // Entries are i * 0x404040: 0, 0x404040, 0x808080 and 0xC0C0C0.
        for (int i = 0; i < 4; ++i)
            put32(pal, i * 0x404040);
        const QByteArray px("\x03\x01\x00\x03\x02\x03\x01\x00\x00\x00\x04\x03\x00\x01", 14);
        TBitmap b;
        const QByteArray f = bmpFile(4, 2, 8, 1, pal, px);
        b.loadFromBytes(f.constData(), f.size());
        // The first stored line is the bottom row.
        EXPECT_EQ(b.pixel(0, 1), QRgb(0xFF000000 | 0x404040));
        EXPECT_EQ(b.pixel(2, 1), QRgb(0xFF000000 | 0x404040));
        EXPECT_EQ(b.pixel(3, 1), QRgb(0xFF000000 | 0x808080)); // the absolute run, clipped at the edge
        EXPECT_EQ(b.pixel(0, 0), QRgb(0xFF000000 | 0xC0C0C0));
        EXPECT_EQ(b.pixel(3, 0), QRgb(0xFF000000 | 0xC0C0C0));
        EXPECT_TRUE(b.isDamaged()) << "a run past the row's end is damage, shown clipped";
    }
}

TEST(Bitmap, ABrokenRleStreamKeepsWhatCameBeforeAndSaysItIsDamaged)
{
    QByteArray pal;
    for (int i = 0; i < 4; ++i)
        put32(pal, i * 0x404040);
    // Each case holds RLE8 data for a 4 x 3 picture and whether loading it must report damage.
    struct Case {
        const char *name;
        QByteArray px;
        bool damaged;
    } cases[] = {
        {"whole", QByteArray("\x04\x01\x00\x00\x04\x02\x00\x00\x04\x03\x00\x01", 12), false},
        {"no end mark after the last row", QByteArray("\x04\x01\x00\x00\x04\x02\x00\x00\x04\x03", 10), false},
        {"cut after the first row", QByteArray("\x04\x01\x00\x00", 4), true},
        {"a run past the row", QByteArray("\x09\x01\x00\x01", 4), true},
    };
    // None of these throws; damage shows only through isDamaged, and whatever decoded before it is
    // kept.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        const QByteArray f = bmpFile(4, 3, 8, 1, pal, c.px);
        b.loadFromBytes(f.constData(), f.size());
        EXPECT_EQ(b.isDamaged(), c.damaged);
        EXPECT_EQ(b.pixel(0, 2), QRgb(0xFF000000 | 0x404040)) << "the bottom row, read first, is there";
    }
    // A sound file loaded after a damaged one is not damaged.
    TBitmap b;
    const QByteArray cut = bmpFile(4, 3, 8, 1, pal, QByteArray("\x04\x01", 2));
    b.loadFromBytes(cut.constData(), cut.size());
    ASSERT_TRUE(b.isDamaged());
    const QByteArray whole = bmpFile(4, 3, 8, 1, pal, cases[0].px);
    // Loading again replaces the earlier state, the damage flag included.
    b.loadFromBytes(whole.constData(), whole.size());
    EXPECT_FALSE(b.isDamaged());
}

TEST(Bitmap, RejectsDamagedBmpWithItsMessage)
{
    QByteArray pal;
    put32(pal, 0);
    put32(pal, 0xFFFFFF);
    // An 8 x 2 1-bit file: 8 bits pad to a 4-byte row, so 8 pixel bytes; 0x55 gives alternating
    // pixels.
    const QByteArray good = bmpFile(8, 2, 1, 0, pal, QByteArray(8, '\x55'));
    // "absurd width" is 2^28 pixels at 24 bits, 6,442,450,944 bits per row, beyond a 32-bit int;
    // "palette past the end" keeps only the 54 header bytes, so neither palette nor pixels are
    // there.
    struct Case {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a bmp", QByteArray("GIF89a").append(40, '\0')},
        {"pixels cut short", good.left(good.size() - 3)},
        {"zero width", bmpFile(0, 2, 24, 0, {}, QByteArray(16, 0))},
        {"7 bits per pixel", bmpFile(2, 2, 7, 0, {}, QByteArray(16, 0))},
        {"absurd size", bmpFile(100000, 100000, 24, 0, {}, QByteArray(16, 0))},
        {"absurd width", bmpFile(1 << 28, 1, 24, 0, {}, QByteArray(16, 0))},
        {"top-down rle", bmpFile(2, -2, 8, 1, QByteArray(8, 0), QByteArray(4, 0))},
        {"palette past the end", bmpFile(2, 2, 8, 0, {}, {}).left(54)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        // Each case must throw EInvalidGraphic with a non-empty message; returning normally fails
        // the test.
        try {
            b.loadFromBytes(c.data.constData(), c.data.size());
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
        // After a failed load the bitmap is empty, not half filled.
        EXPECT_TRUE(b.isEmpty());
    }
}

TEST(Bitmap, EveryTruncationOfAValidFileFailsCleanly)
{
    // A 9 x 5 4-bit file is 54 header bytes, 16 * 4 = 64 palette bytes and five rows of (36 + 31)
    // / 32 * 4 = 8 bytes, 158 bytes in all.
    const QByteArray full = makeBitmap(9, 5, TPixelFormat::pf4bit).saveToBytes();
    // Every prefix, from zero bytes to one byte short of the whole, must throw.
    for (qsizetype n = 0; n < full.size(); ++n) {
        TBitmap b;
        EXPECT_THROW(b.loadFromBytes(full.constData(), n), EInvalidGraphic) << n;
    }
}

TEST(Bitmap, CopiesSharePixelsUntilOneWrites)
{
    TBitmap a = makeBitmap(4, 4, TPixelFormat::pf24bit);
    TBitmap b;
    // assign shares the pixel memory, so both first rows have the same address.
    b.assign(a);
    EXPECT_EQ(a.constScanLine(0), b.constScanLine(0));
    // Writing through the non-const scanLine gives b its own copy first; a keeps both its address
    // and its value.
    b.scanLine(0)[0] = 0xAB;
    EXPECT_NE(a.constScanLine(0), b.constScanLine(0));
    EXPECT_NE(a.constScanLine(0)[0], 0xAB);
}

TEST(Bitmap, PixelFormatConversionKeepsColours)
{
    TBitmap b = makeBitmap(5, 3, TPixelFormat::pf8bit);
    const QRgb before = b.pixel(4, 2);
    // 8-bit to 32-bit and then to 24-bit must give back the exact palette colour.
    b.setPixelFormat(TPixelFormat::pf32bit);
    EXPECT_EQ(b.pixel(4, 2), before);
    b.setPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(b.pixel(4, 2), before);
    // One bit per pixel holds only black or white, so only those two are accepted.
    b.setPixelFormat(TPixelFormat::pf1bit);
    const QRgb bw = b.pixel(4, 2);
    EXPECT_TRUE(bw == qRgb(0, 0, 0) || bw == qRgb(255, 255, 255));
}

TEST(Bitmap, ImageViewUsesTheBitmapsOwnMemory)
{
    TBitmap b = makeBitmap(6, 2, TPixelFormat::pf24bit);
    // imageView wraps the bitmap's rows without copying: its first byte is the first scanline's.
    const QImage view = b.imageView();
    EXPECT_EQ(view.constBits(), b.constScanLine(0));
    EXPECT_EQ(view.pixel(5, 1), b.pixel(5, 1));
}

// A copy outlives its bitmap: the turned thumbnails of photos showed freed memory when the
// 32-bit copy was the bitmap's own pixels.
TEST(Bitmap, ToImageOwnsItsPixelsInEveryFormat)
{
    for (TPixelFormat pf : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit,
                            TPixelFormat::pf32bit}) {
        SCOPED_TRACE(bitsPerPixel(pf));
        QImage copy;
        QRgb corner = 0;
        {
            TBitmap b = makeBitmap(7, 3, pf);
            corner = b.pixel(6, 2);
            // toImage must copy: its bits lie elsewhere, and changing then destroying the bitmap
            // must leave the copy's corner as it was.
            copy = b.toImage();
            EXPECT_NE(copy.constBits(), b.constScanLine(0));
            b.scanLine(2)[0] ^= 0xFF;
        }
        // Every format comes out as RGB32; the alpha byte is masked off before comparing.
        ASSERT_EQ(copy.format(), QImage::Format_RGB32);
        EXPECT_EQ(copy.pixel(6, 2) & 0xFFFFFF, corner & 0xFFFFFF);
    }
}

TEST(Bitmap, OwnedDibBlocksGiveTheSamePicture)
{
    // Taking over a plug-in's block (in place, rows turned when bottom first) must give what
    // copying it gives, for each row layout the block can have.
    for (int bits : {8, 24, 32})
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, top down " << topDown);
            const int w = 5, h = 3;
            // 5 pixels pad to 8 bytes at 8 bits, 16 at 24 bits (15 used) and 20 at 32 bits.
            const qsizetype stride = ((w * bits + 31) / 32) * 4;
            // A 40-byte info header, followed for 8 bits by 256 four-byte palette entries, 1024
            // bytes.
            QByteArray info(40 + (bits == 8 ? 1024 : 0), '\0');
            // This put32 writes little-endian at a byte offset into info, hiding the namespace one
            // that appends.
            auto put32 = [&](int at, uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    info[at + i] = char(v >> (8 * i));
            };
            // Fields by offset: 0 header size, 4 width, 8 height (negative means top down), 12
            // planes, 14 bits per pixel, 32 colours used.
            put32(0, 40);
            put32(4, w);
            put32(8, uint32_t(topDown ? -h : h));
            info[12] = 1;
            info[14] = char(bits);
            if (bits == 8) {
                put32(32, 256);
                for (int i = 0; i < 256; ++i)
                    put32(40 + 4 * i, uint32_t(i * 0x010203));
            }
            const size_t size = size_t(stride) * h;
            auto *block = static_cast<uint8_t *>(std::malloc(size));
            // Bytes i * 37 + 11 make each row differ, so a row left unturned or moved shows as a
            // mismatch.
            for (size_t i = 0; i < size; ++i)
                block[i] = uint8_t(i * 37 + 11);
            // The copy is taken before the block is handed over, since the owned load may turn its
            // rows in place.
            const QByteArray copy(reinterpret_cast<const char *>(block), qsizetype(size));
            const auto *head = reinterpret_cast<const uint8_t *>(info.constData());

            TBitmap copied, owned;
            copied.loadFromDib(head, info.size(), reinterpret_cast<const uint8_t *>(copy.constData()), copy.size());
            // The block is not freed here: loadFromDibOwned takes it over.
            owned.loadFromDibOwned(head, info.size(), block, qint64(size));
            ASSERT_EQ(owned.pixelFormat(), copied.pixelFormat());
            // Whole strides, padding included, must match row by row.
            for (int y = 0; y < h; ++y)
                EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(owned.constScanLine(y)), stride),
                          QByteArray(reinterpret_cast<const char *>(copied.constScanLine(y)), stride))
                    << "row " << y;
        }
}
