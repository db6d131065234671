/*
 * Tests colour management against lcms: JPEGs carrying an RGB, grey or CMYK profile must decode to
 * what lcmsToSrgb or lcmsGrayToSrgb make from the raw decode, while JPEGs whose profile cannot
 * serve, or decoded with ColorManage off, must equal the raw decode exactly. Further tests cover
 * the display profile as target, ConvertToDisplay on direct and indexed bitmaps, and reading a
 * profile out of a PNG iCCP chunk, damaged ones included. decodeJpeg loads bytes through a
 * read-only QBuffer and forces the DIB; maxDifference compares a bitmap with packed RGB rows;
 * withChunk and iccpChunk build PNG chunks by hand.
 */
#include "Bitmap.h"
#include "ColorManage.h"
#include "JPEG.h"
#include "PNGImage.h"
#include "TestSupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace testing_support;

namespace {

std::unique_ptr<TJPEGImage> decodeJpeg(const QByteArray &bytes, bool managed)
{
    TJPEGDefaults options;
    options.ColorManage = managed;
    auto jpeg = std::make_unique<TJPEGImage>(options);
    // QBuffer takes a non-const QByteArray, but it is opened read-only, so the bytes are not
    // changed.
    QBuffer buffer(const_cast<QByteArray *>(&bytes));
    buffer.open(QIODevice::ReadOnly);
    jpeg->loadFromStream(buffer);
    // DIBNeeded decodes now, so the returned image already holds its bitmap.
    jpeg->DIBNeeded();
    return jpeg;
}

// The largest difference of one sample between the bitmap and packed RGB rows.
int maxDifference(const TBitmap &got, const std::vector<unsigned char> &want)
{
    int worst = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb p = got.pixel(x, y);
            // want holds three bytes per pixel in row order: in a 16-wide bitmap, (2, 1) starts at
            // (1 * 16 + 2) * 3 = 54.
            const unsigned char *w = want.data() + (size_t(y) * size_t(got.width()) + size_t(x)) * 3;
            worst = std::max({worst, std::abs(qRed(p) - w[0]), std::abs(qGreen(p) - w[1]), std::abs(qBlue(p) - w[2])});
        }
    // Each channel counts separately and alpha never; an empty bitmap gives 0.
    return worst;
}

std::vector<unsigned char> packedRgb(const TBitmap &bitmap)
{
    std::vector<unsigned char> packed;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const QRgb p = bitmap.pixel(x, y);
            // Row order, three bytes per pixel, the layout maxDifference expects.
            packed.insert(packed.end(), {(unsigned char)qRed(p), (unsigned char)qGreen(p), (unsigned char)qBlue(p)});
        }
    return packed;
}

// The sRGB display unless a test says otherwise.
struct ScopedDisplay {
    explicit ScopedDisplay(const QByteArray &icc) { SetDisplayProfile(icc); }
    // Clearing the profile at scope end keeps a changed display from reaching later tests.
    ~ScopedDisplay() { SetDisplayProfile({}); }
};

QByteArray withChunk(const QByteArray &png, const char *type, const QByteArray &data)
{
    QByteArray chunk;
    const quint32 n = quint32(data.size());
    // A PNG chunk is a 4-byte big-endian data length, then the type, the data and a CRC.
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char(n >> shift));
    chunk.append(type, 4).append(data);
    // The CRC covers type and data but not the length, hence the 4-byte skip.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.constData() + 4), uInt(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char(crc >> shift));
    // 33 is the 8-byte signature plus IHDR's 4 length, 4 type, 13 data and 4 CRC bytes.
    return png.left(33) + chunk + png.mid(33); // after the signature and IHDR
}

QByteArray iccpChunk(const QByteArray &profile)
{
    // compressBound gives the worst case; compress sets size to what it wrote, and truncate trims
    // to that.
    uLongf size = compressBound(uLong(profile.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(profile.constData()),
             uLong(profile.size()));
    packed.truncate(qsizetype(size));
    // The data is a profile name, its zero terminator, compression method byte 0, then the zlib
    // stream, so the method sits at index 3.
    return QByteArray("P3", 2) + QByteArray(2, '\0') + packed; // name, terminator, method 0
}

} // namespace

TEST(Color, AJpegWithAProfileShowsWhatLcmsGivesAndOneWithoutIsUntouched)
{
    const QImage picture = pattern(64, 48);
    const QByteArray profile = displayP3Profile(); // once: lcms dates each profile it makes
    const QByteArray p3 = encodeJpeg(picture, {.icc = profile});
    // rawDecode is the picture as stored, with no profile applied; the other results are measured
    // against it.
    const Decoded raw = rawDecode(p3);

    const auto managed = decodeJpeg(p3, true);
    // The profile comes out byte for byte, and managed pixels lie within 1 of lcms's conversion.
    EXPECT_EQ(managed->iccProfile(), profile);
    EXPECT_LE(maxDifference(managed->bitmap(), lcmsToSrgb(profile, raw.pixels, false)), 1);
    // Wide-gamut colours really move: the test would pass on an untouched picture otherwise.
    EXPECT_GT(maxDifference(managed->bitmap(), raw.pixels), 5);

    // Unmanaged, or with no profile at all, the picture must equal the raw decode exactly.
    EXPECT_EQ(maxDifference(decodeJpeg(p3, false)->bitmap(), raw.pixels), 0);
    const QByteArray plain = encodeJpeg(picture);
    EXPECT_EQ(maxDifference(decodeJpeg(plain, true)->bitmap(), rawDecode(plain).pixels), 0);

    // The quick look at the corner is converted as the whole is.
    const TBitmap corner = managed->decodeTopLeft(QSize(16, 8));
    ASSERT_EQ(corner.width(), 16);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(corner.pixel(x, y), managed->bitmap().pixel(x, y)) << x << ',' << y;
}

TEST(Color, AGreyJpegWithAGreyProfileConvertsThroughIt)
{
    // Linear light: the middle level is much lighter on an sRGB screen (0.5 linear is about 188).
    QImage grey(32, 8, QImage::Format_RGB32);
    // Level x * 8 runs from 0 to 248 along x; at x = 16 it is 128.
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 8; ++y)
            grey.setPixel(x, y, qRgb(x * 8, x * 8, x * 8));
    const QByteArray linear = grayProfile(1.0);
    const QByteArray jpeg = encodeJpeg(grey, {.quality = 100, .gray = true, .icc = linear});
    const auto managed = decodeJpeg(jpeg, true), plain = decodeJpeg(jpeg, false);
    for (const int x : {0, 8, 16, 31}) {
        SCOPED_TRACE(x);
        // The unmanaged level goes through lcms for the expected value; the managed one must be
        // within 2 and stay grey, red equal to blue.
        const int level = qGreen(plain->bitmap().pixel(x, 4));
        const std::vector<unsigned char> want = lcmsGrayToSrgb(linear, {uchar(level)});
        const QRgb got = managed->bitmap().pixel(x, 4);
        EXPECT_NEAR(qGreen(got), want[1], 2);
        EXPECT_EQ(qRed(got), qBlue(got));
    }
    // At level 128 a linear profile must lift the grey by more than 40.
    EXPECT_GT(qGreen(managed->bitmap().pixel(16, 4)), qGreen(plain->bitmap().pixel(16, 4)) + 40);
    // Gamma 2.2 is about sRGB: nearly unchanged.
    const auto g22 = decodeJpeg(encodeJpeg(grey, {.quality = 100, .gray = true, .icc = grayProfile(2.2)}), true);
    EXPECT_NEAR(qGreen(g22->bitmap().pixel(16, 4)), qGreen(plain->bitmap().pixel(16, 4)), 6);
}

TEST(Color, ACmykJpegWithAProfileConvertsThroughIt)
{
    const QByteArray profile = cmykTestProfile();
    const QByteArray cmyk = encodeJpeg(pattern(40, 30), {.cmyk = true, .icc = profile});
    const Decoded raw = rawDecode(cmyk);
    // Four components confirm the JPEG was really stored as CMYK.
    ASSERT_EQ(raw.components, 4);
    const auto managed = decodeJpeg(cmyk, true);
    // lcmsToSrgb gets true here and false in the RGB tests, marking the raw pixels as CMYK.
    EXPECT_LE(maxDifference(managed->bitmap(), lcmsToSrgb(profile, raw.pixels, true)), 1);
    // Not what the plain formula gives: the profile's cyan takes green too.
    EXPECT_GT(maxDifference(managed->bitmap(), packedRgb(decodeJpeg(cmyk, false)->bitmap())), 5);
}

TEST(Color, ProfilesThatCannotServeLeaveThePictureAsDecoded)
{
    const QImage picture = pattern(32, 16);
    // Each profile fails in its own way: unreadable, cut, CMYK on an RGB picture, or an unknown
    // value in the ICC header's colour space field at bytes 16 to 19; each time the picture must
    // equal the raw decode.
    const struct Case {
        const char *name;
        QByteArray icc;
    } cases[] = {
        {"garbage", QByteArray(300, 'x')},
        {"cut short", displayP3Profile().left(200)},
        {"CMYK profile on an RGB picture", cmykTestProfile()},
        {"no colour space lcms knows", [] {
             QByteArray p = displayP3Profile();
             p.replace(16, 4, "\xA5\x47\x42\x20");
             return p;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = encodeJpeg(picture, {.icc = c.icc});
        EXPECT_EQ(maxDifference(decodeJpeg(jpeg, true)->bitmap(), rawDecode(jpeg).pixels), 0);
    }
}

TEST(Color, TheDisplaysProfileIsTheTargetAndAChangeDecodesAgain)
{
    const QByteArray p3 = encodeJpeg(pattern(32, 32), {.icc = displayP3Profile()});
    const Decoded raw = rawDecode(p3);
    // Decoded before the display changes, so these pixels are made for sRGB.
    const auto jpeg = decodeJpeg(p3, true);
    const ScopedDisplay display(displayP3Profile());
    jpeg->setColorManaged(true); // pixels made for sRGB: made again for this display
    // Setting colour management again drops the bitmap, so the next bitmap() decodes for the new
    // display.
    EXPECT_FALSE(jpeg->hasBitmap());
    // P3 onto a P3 display barely moves the pixels, within 1 of the raw decode, and must match
    // lcms with P3 as target exactly.
    EXPECT_LE(maxDifference(jpeg->bitmap(), raw.pixels), 1);
    EXPECT_LE(maxDifference(jpeg->bitmap(), lcmsToSrgb(displayP3Profile(), raw.pixels, false, displayP3Profile())), 0);
}

TEST(Color, BitmapsConvertInPlaceThePaletteOfAnIndexedOne)
{
    const QByteArray p3 = displayP3Profile();
    TBitmap rgb = TBitmap::fromImage(pattern(20, 10));
    rgb.setPixelFormat(TPixelFormat::pf24bit);
    const std::vector<unsigned char> packed = packedRgb(rgb);
    // A direct-colour bitmap has its pixels converted in place and must equal lcms exactly.
    ASSERT_TRUE(ConvertToDisplay(rgb, p3));
    EXPECT_LE(maxDifference(rgb, lcmsToSrgb(p3, packed, false)), 0);

    TBitmap indexed(4, 1, TPixelFormat::pf8bit);
    indexed.setPalette({qRgb(200, 40, 30), qRgb(20, 180, 60), qRgb(128, 128, 128), qRgb(255, 255, 255)});
    // For an indexed bitmap only the four palette entries change, each matching lcms on its own
    // triple.
    ASSERT_TRUE(ConvertToDisplay(indexed, p3));
    const std::vector<unsigned char> want =
        lcmsToSrgb(p3, {200, 40, 30, 20, 180, 60, 128, 128, 128, 255, 255, 255}, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(indexed.palette()[i], qRgb(want[size_t(i) * 3], want[size_t(i) * 3 + 1], want[size_t(i) * 3 + 2]));

    TBitmap untouched = TBitmap::fromImage(pattern(4, 4));
    // No profile, or bytes that are not one, leave the bitmap alone and return false.
    EXPECT_FALSE(ConvertToDisplay(untouched, {}));
    EXPECT_FALSE(ConvertToDisplay(untouched, "not a profile"));
}

TEST(Color, ThePngProfileComesOutOfItsChunkAndDamageGivesNone)
{
    TBitmap src = TBitmap::fromImage(pattern(8, 8));
    src.setPixelFormat(TPixelFormat::pf24bit);
    TPNGImage png;
    // The PNG is written from a 24-bit bitmap; its profile is added afterwards with withChunk.
    png.assign(src);
    const QByteArray plain = png.saveToBytes();
    const QByteArray profile = displayP3Profile();
    // The profile must come back exactly; with no iCCP chunk the result is empty.
    EXPECT_EQ(PNGFunc::IccProfile(withChunk(plain, "iCCP", iccpChunk(profile))), profile);
    EXPECT_TRUE(PNGFunc::IccProfile(plain).isEmpty());

    // Zeros compress to a small stream but inflate to 64 MB, and that must still give an empty
    // result.
    QByteArray bomb(64 << 20, '\0'); // 64 MB of zeros: far beyond any profile
    // "length past the end" cuts the file at 60 bytes, inside the chunk that starts at 33, so its
    // stated length overruns the data.
    const struct Case {
        const char *name;
        QByteArray png;
    } damaged[] = {
        {"compressed data cut", withChunk(plain, "iCCP", iccpChunk(profile).left(40))},
        {"unknown method", withChunk(plain, "iCCP",
                                     [&] {
                                         QByteArray c = iccpChunk(profile);
                                         c[3] = 1;
                                         return c;
                                     }())},
        {"no name terminator", withChunk(plain, "iCCP", QByteArray(100, 'a'))},
        {"a bomb", withChunk(plain, "iCCP", iccpChunk(bomb))},
        {"length past the end", withChunk(plain, "iCCP", iccpChunk(profile)).left(60)},
    };
    for (const Case &c : damaged) {
        SCOPED_TRACE(c.name);
        // Every damaged case gives an empty profile rather than an exception.
        EXPECT_TRUE(PNGFunc::IccProfile(c.png).isEmpty());
    }
}
