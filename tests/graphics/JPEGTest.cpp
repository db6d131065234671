/*
 * Tests TJPEGImage against libjpeg itself. Fixtures are written with writeJpeg into a fresh
 * directory and loaded through loadFromFile, loadFromStream or loadFromArriving. Their decoded
 * bitmaps are then compared byte by byte with rawDecode of the same bytes. Loading is expected to
 * read only the header, and the pixels are made on the first call to bitmap(). Options such as
 * grey output, fast decode and scale shift drop a bitmap already made. Other tests cover
 * byte-identical resaving, error codes and messages for broken files, writes that fail without
 * touching the target file, top-left region decodes, and bytes decoded while a producer thread is
 * still publishing them.
 */
#include "JPEG.h"
#include "ArrivingBytes.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <jerror.h>
#include <jpeglib.h>

using namespace testing_support;

namespace {

// Writes img as a JPEG named name in a fresh directory and returns the path. A failed write is
// recorded as a test failure, but the path is still returned, so the caller's load goes on and
// reports what follows.
QString fixture(const QString &name, const QImage &img, const JpegOptions &opt = {})
{
    const QString path = freshDir() + QLatin1Char('/') + name;
    EXPECT_TRUE(writeJpeg(path, img, opt));
    return path;
}

// Compares a decoded bitmap with libjpeg's own RGB decode of the same bytes.
void expectSameAsLibjpeg(const TBitmap &bmp, const QByteArray &jpeg)
{
    const Decoded ref = rawDecode(jpeg);
    // The size, pixel format and component checks are ASSERTs because the index arithmetic in the
    // loop below assumes both buffers hold exactly width x height three-byte pixels.
    ASSERT_EQ(bmp.width(), ref.width);
    ASSERT_EQ(bmp.height(), ref.height);
    ASSERT_EQ(ref.components, 3);
    ASSERT_EQ(bmp.pixelFormat(), TPixelFormat::pf24bit);
    int mismatches = 0;
    for (int y = 0; y < ref.height; ++y) {
        const uint8_t *row = bmp.constScanLine(y);
        const unsigned char *r = ref.pixels.data() + size_t(y) * size_t(ref.width) * 3;
        // libjpeg's reference rows are packed as R, G, B, while the bitmap's 24-bit scanline is
        // read in the opposite order. So row[x*3] is checked against r[x*3+2], and the two outer
        // channels are swapped. For a 203-pixel row each reference row starts 609 bytes after the
        // last.
        for (int x = 0; x < ref.width; ++x)
            mismatches += row[x * 3] != r[x * 3 + 2] || row[x * 3 + 1] != r[x * 3 + 1] || row[x * 3 + 2] != r[x * 3];
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

TEST(JPEGImage, LoadReadsTheHeaderOnly)
{
    const QString path = fixture("header.jpg", pattern(321, 123));
    TJPEGImage img;
    img.loadFromFile(path);
    EXPECT_EQ(img.width(), 321);
    EXPECT_EQ(img.height(), 123);
    // Width, height and the colour and progressive flags all come from the header alone.
    // hasBitmap() being false shows that loading decoded no pixels.
    EXPECT_FALSE(img.hasBitmap());
    EXPECT_FALSE(img.grayscale());
    EXPECT_FALSE(img.progressiveEncoding());
}

TEST(JPEGImage, DecodesPixelForPixelAsLibjpeg)
{
    const QString path = fixture("photo.jpg", pattern(203, 97));
    TJPEGImage img;
    img.loadFromFile(path);
    expectSameAsLibjpeg(img.bitmap(), readFile(path));
}

TEST(JPEGImage, ProgressiveRedrawEndsWithTheSamePicture)
{
    JpegOptions opt;
    opt.progressive = true;
    const QString path = fixture("progressive.jpg", pattern(130, 77), opt);
    TJPEGImage img;
    img.loadFromFile(path);
    EXPECT_TRUE(img.progressiveEncoding());
    // Redraw is switched on after loading, so the decode that bitmap() starts runs with it. The
    // finished picture must still equal a plain libjpeg decode.
    img.setProgressiveRedraw(true);
    expectSameAsLibjpeg(img.bitmap(), readFile(path));
}

TEST(JPEGImage, UnchangedPictureSavesByteIdentical)
{
    const QString path = fixture("same.jpg", pattern(64, 48), {.quality = 77, .progressive = true});
    TJPEGImage img;
    img.loadFromFile(path);
    img.bitmap(); // decoding must not count as a change
    const QString out = freshDir() + "/copy.jpg";
    // Byte equality is only reachable if the loaded compressed data is written back unchanged.
    // Re-encoding the decoded pixels at quality 77 would give other bytes.
    img.saveToFile(out);
    EXPECT_EQ(readFile(out), readFile(path));
    // A copy shares the body and saves the same bytes.
    TJPEGImage copy;
    copy.assign(img);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    copy.saveToStream(buf);
    EXPECT_EQ(buf.data(), readFile(path));
}

// A disk that fills up is said with the file's name, whatever the picture's kind.
TEST(JPEGImage, AWriteThatRunsOutOfRoomNamesTheFile)
{
    // Unbuffered makes each write reach /dev/full at once, so the failure comes during
    // saveToStream rather than at a later flush. Where the device is absent the test is skipped.
    QFile full("/dev/full");
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "no /dev/full here";
    TJPEGImage img;
    // A picture assigned from a bitmap has no compressed data, so saving must encode. The write
    // failure must come out as EInOutError whose what() names the device.
    img.assign(TBitmap::fromImage(pattern(50, 40)));
    try {
        img.saveToStream(full);
        ADD_FAILURE() << "a full disk took the picture";
    } catch (const EInOutError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("/dev/full")) << e.what();
    }
}

TEST(JPEGImage, PictureFromABitmapSavesAsBaselineAtQuality90)
{
    const QImage src = pattern(50, 40);
    TBitmap bmp = TBitmap::fromImage(src);
    TJPEGImage img;
    img.assign(bmp);
    // hasCompressedData() is false here: the picture never came from bytes, so saveToStream has to
    // encode the bitmap rather than copy anything.
    EXPECT_FALSE(img.hasCompressedData());
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    img.saveToStream(buf);
    // libjpeg with the same settings writes the very same bytes.
    EXPECT_EQ(buf.data(), encodeJpeg(src, {.quality = 90}));
}

TEST(JPEGImage, GrayscaleDecodesToEveryGreyLevelExactlyAsLibjpeg)
{
    JpegOptions opt;
    opt.gray = true;
    const QString path = fixture("gray.jpg", pattern(64, 48), opt);
    const Decoded raw = rawDecode(readFile(path));
    ASSERT_EQ(raw.components, 1);
    // Both output settings are tried on a one-component file. Neither may quantise: each must give
    // an 8-bit bitmap with the full 256-level grey palette and libjpeg's own grey values.
    for (const bool eightBit : {false, true}) {
        SCOPED_TRACE(eightBit ? "8-bit output" : "full colour output");
        TJPEGImage img;
        img.setEightBitOutput(eightBit);
        img.loadFromFile(path);
        EXPECT_TRUE(img.grayscale());
        const TBitmap &b = img.bitmap();
        ASSERT_EQ(b.pixelFormat(), TPixelFormat::pf8bit);
        const QVector<QRgb> pal = b.palette();
        ASSERT_EQ(pal.size(), 256) << "no quantisation: one entry per grey level";
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(pal[i], qRgb(i, i, i)) << i;
        int mismatches = 0;
        for (int y = 0; y < raw.height; ++y)
            for (int x = 0; x < raw.width; ++x)
                mismatches += b.constScanLine(y)[x] != raw.pixels[size_t(y * raw.width + x)];
        EXPECT_EQ(mismatches, 0);
    }
    // Grey output asked of a colour picture is as exact.
    const QString colour = fixture("colour-as-grey.jpg", pattern(32, 24));
    TJPEGImage img;
    // Grey output is set before loading a three-component picture. The bitmap must still carry all
    // 256 grey levels, not a reduced palette.
    img.setGrayOutput(true);
    img.loadFromFile(colour);
    EXPECT_EQ(img.bitmap().palette().size(), 256);
}

TEST(JPEGImage, InvertedCmykShowsInColour)
{
    // A uniform fill keeps chroma subsampling and block edges from moving the centre pixel. The
    // 3-unit tolerance covers the lossy CMYK round trip.
    QImage src(16, 16, QImage::Format_RGB32);
    src.fill(qRgb(200, 40, 90));
    JpegOptions opt;
    opt.cmyk = true;
    const QString path = fixture("cmyk.jpg", src, opt);
    TJPEGImage img;
    img.loadFromFile(path);
    const QRgb c = img.bitmap().pixel(8, 8);
    EXPECT_NEAR(qRed(c), 200, 3);
    EXPECT_NEAR(qGreen(c), 40, 3);
    EXPECT_NEAR(qBlue(c), 90, 3);
}

// The JPEG with its frame header's marker and sample precision changed, as other encoders write
// lossless and 12-bit files.
static QByteArray withSof(QByteArray jpeg, int marker, int precision)
{
    // Finds the first baseline frame-header marker. Byte at+1 is the marker's second byte, and
    // at+4 is the sample precision, after the two marker bytes and the two length bytes. With no
    // such marker the data comes back unchanged.
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (at >= 0) {
        jpeg[at + 1] = char(marker);
        jpeg[at + 4] = char(precision);
    }
    return jpeg;
}

TEST(JPEGImage, BadDataRaisesEJPEGAndLeavesNoBitmap)
{
    struct Case {
        const char *name;
        QByteArray data;
        int code;
        const char *says; // what the message begins with; the code follows at its end
    } cases[] = {
        {"not a jpeg", QByteArray("GIF89a, certainly not a JPEG file"), JERR_NO_SOI, "JPEG ファイルではありません"},
        {"two bytes", QByteArray("ab"), JERR_NO_SOI, "JPEG ファイルではありません"},
        {"zero bytes", QByteArray(), JERR_INPUT_EMPTY, "JPEG ファイルが空か、途中で終わっています"},
        {"header cut short", encodeJpeg(pattern(16, 16)).left(40), 0 /* whatever libjpeg finds */, ""},
        {"no image", QByteArray("\xFF\xD8\xFF\xD9", 4), JERR_NO_IMAGE, "JPEG ファイルが壊れています (ヘッダー)"},
        {"12-bit", withSof(encodeJpeg(pattern(16, 16)), 0xC0, 12), JERR_BAD_PRECISION,
         "12 ビット JPEG には対応していません"},
        {"lossless", withSof(encodeJpeg(pattern(16, 16)), 0xC3, 8), JERR_SOF_UNSUPPORTED,
         "ロスレス JPEG には対応していません"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshDir() + "/bad.jpg";
        // Every case reuses bad.jpg, overwriting it first so each load sees only that case's
        // bytes.
        ASSERT_TRUE(writeFile(path, c.data));
        TJPEGImage img;
        try {
            img.loadFromFile(path);
            ADD_FAILURE() << "no exception";
        } catch (const EJPEG &e) {
            // Code 0 marks the cut-header case: which libjpeg error it hits depends on where the
            // 40 bytes end, so only the message shape is checked. Its says is empty, so startsWith
            // always holds.
            if (c.code) {
                EXPECT_EQ(e.code(), c.code);
            }
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.says))) << e.message().toStdString();
            // Whatever its opening text, every message must end with the libjpeg error number in
            // this fixed suffix.
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("\n(JPEG ｴﾗｰ #%1)").arg(e.code()))) << "kept for a bug report";
        }
        // A failed load must leave neither a bitmap nor a non-empty picture behind.
        EXPECT_FALSE(img.hasBitmap());
        EXPECT_TRUE(img.isEmpty());
    }
}

TEST(JPEGImage, TruncatedBodyStillDecodes)
{
    const QByteArray full = encodeJpeg(pattern(120, 90));
    // The cuts are a third, a half, and all but the last two bytes. Each keeps the intact header,
    // so the bitmap must still be the full 120 x 90.
    for (qsizetype keep : {full.size() / 3, full.size() / 2, full.size() - 2}) {
        SCOPED_TRACE(keep);
        QBuffer buf;
        buf.setData(full.left(keep));
        buf.open(QIODevice::ReadOnly);
        TJPEGImage img;
        img.loadFromStream(buf);
        const TBitmap &b = img.bitmap();
        EXPECT_EQ(b.width(), 120);
        EXPECT_EQ(b.height(), 90);
    }
}

TEST(JPEGImage, SizeCannotBeChanged)
{
    TJPEGImage img;
    try {
        img.setWidth(10);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphicOperation &e) {
        EXPECT_EQ(e.message(), QStringLiteral("JPEG ｲﾒｰｼﾞのｻｲｽﾞは変更できません"));
    }
    // The message is checked once on setWidth; for setHeight only the exception type is checked.
    EXPECT_THROW(img.setHeight(10), EInvalidGraphicOperation);
}

// An empty picture still creates the file, with zero bytes, rather than failing or leaving no
// file.
TEST(JPEGImage, EmptyPictureSavesAnEmptyFile)
{
    const QString out = freshDir() + "/empty.jpg";
    TJPEGImage img;
    img.saveToFile(out);
    EXPECT_TRUE(QFileInfo::exists(out));
    EXPECT_EQ(QFileInfo(out).size(), 0);
}

TEST(JPEGImage, GrayOutputAndFastDecodeDropTheBitmap)
{
    const QString path = fixture("opts.jpg", pattern(32, 32));
    TJPEGImage img;
    img.loadFromFile(path);
    int changes = 0;
    // OnChange counts notifications. Each of the two option changes below drops the bitmap and
    // must notify, hence at least two calls.
    img.OnChange = [&](TGraphic &) { ++changes; };
    // Decodes first so that there is a bitmap for the option changes to drop.
    img.bitmap();
    img.setGrayOutput(true);
    EXPECT_FALSE(img.hasBitmap());
    // Asking again decodes with the new option, so grey output gives 8-bit pixels.
    EXPECT_EQ(img.bitmap().pixelFormat(), TPixelFormat::pf8bit);
    img.setFastDecode(true);
    EXPECT_FALSE(img.hasBitmap());
    EXPECT_GE(changes, 2);
}

TEST(JPEGImage, ScaleShiftDecodesSmaller)
{
    const QString path = fixture("scaled.jpg", pattern(101, 50));
    TJPEGImage img;
    img.loadFromFile(path);
    // Shift 2 divides each side by 4 and rounds up, as libjpeg's scaled sizes do: 101/4 = 25.25
    // gives 26, and 50/4 = 12.5 gives 13. The reported width changes before any decode.
    img.setScaleShift(2);
    EXPECT_EQ(img.width(), 26);
    EXPECT_EQ(img.height(), 13);
    EXPECT_EQ(img.bitmap().width(), 26);
}

namespace {
// Writes half its data and then fails, as a full disk would.
class FailingGraphic : public TBitmap {
public:
    // Writes seven bytes and then throws, so a save through saveToFile is left with part of an
    // output when the error arrives.
    void saveToStream(QIODevice &stream) override
    {
        writeAll(stream, "partial", 7);
        throw EInOutError(QStringLiteral("disk full"));
    }
};
} // namespace

TEST(Graphic, FailedSaveLeavesTheExistingFileAlone)
{
    const QString path = freshDir() + "/keep.jpg";
    ASSERT_TRUE(writeFile(path, "precious bytes"));
    FailingGraphic g;
    // Afterwards the target must still hold its old bytes and be the only file in its directory.
    // This shows the partial write neither reached the target nor stayed behind in another file.
    EXPECT_THROW(g.saveToFile(path), EInOutError);
    EXPECT_EQ(readFile(path), QByteArray("precious bytes"));
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files).size(), 1); // no temporary left behind
}

TEST(JPEGImage, FileChangedAfterOpenStillDecodesWhatWasOpened)
{
    // Saving over an open picture replaces the file by rename; the open picture keeps its data.
    const QString path = fixture("replaced.jpg", pattern(40, 20));
    // The bytes as first written are kept so that the later decode can be compared with them once
    // the file has been replaced.
    const QByteArray before = readFile(path);
    TJPEGImage img;
    img.loadFromFile(path);
    TJPEGImage other;
    TBitmap bmp = TBitmap::fromImage(pattern(10, 10, 7));
    other.assign(bmp);
    other.saveToFile(path);
    EXPECT_NE(readFile(path), before);
    // img decodes only now, after the replacement, yet it must match the old bytes it read at
    // load.
    expectSameAsLibjpeg(img.bitmap(), before);
}

TEST(JPEGImage, TopLeftDecodeMatchesTheFullDecode)
{
    for (const bool cmyk : {false, true}) {
        SCOPED_TRACE(cmyk ? "CMYK" : "YCbCr");
        const QString path = fixture(cmyk ? "region-cmyk.jpg" : "region.jpg", pattern(301, 203), {.cmyk = cmyk});
        TJPEGImage img;
        img.loadFromFile(path);
        const TBitmap &full = img.bitmap();
        // A second, undecoded instance lets decodeTopLeft run with no full bitmap present, and
        // lets the test check that it never makes one.
        TJPEGImage fresh;
        fresh.loadFromFile(path);
        // Block edges (16), odd sizes, and everything.
        for (const QSize size : {QSize(100, 50), QSize(64, 48), QSize(17, 16), QSize(300, 202), QSize(5000, 5000)}) {
            SCOPED_TRACE(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
            const TBitmap part = fresh.decodeTopLeft(size);
            // Requests larger than the picture are bounded by it. So 5000 x 5000 gives 301 x 203,
            // while 300 x 202 stops one pixel short of the right and bottom edges.
            ASSERT_EQ(QSize(part.width(), part.height()), size.boundedTo(QSize(301, 203)));
            int mismatches = 0;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    mismatches += part.pixel(x, y) != full.pixel(x, y);
            EXPECT_EQ(mismatches, 0);
        }
        EXPECT_FALSE(fresh.hasBitmap()) << "the picture itself stays undecoded";
    }
}

TEST(Graphic, ADiskThatFillsUpFailsTheSave)
{
    const QString path = freshDir() + "/full.jpg";
    ASSERT_TRUE(writeFile(path, "precious bytes"));
    TJPEGImage img;
    TBitmap bmp = TBitmap::fromImage(pattern(300, 300));
    img.assign(bmp);
    {
        // DiskFullAfter is held in its own braces so the simulated full disk ends before the file
        // is read back. The 300 x 300 save must fail part way.
        const DiskFullAfter full(1000);
        EXPECT_THROW(img.saveToFile(path), EInOutError);
    }
    EXPECT_EQ(readFile(path), QByteArray("precious bytes"));
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files).size(), 1);
}

TEST(JPEGImage, DecodesBytesAsTheyArrive)
{
    const QByteArray file = encodeJpeg(pattern(96, 64));
    TJPEGImage whole;
    QBuffer b;
    b.setData(file);
    b.open(QIODevice::ReadOnly);
    whole.loadFromStream(b);
    // The reference picture, decoded from the complete bytes read at once.
    const QImage expected = whole.bitmap().toImage();

    // In small pieces, so the header and the scans each wait for the producer more than once.
    auto bytes = std::make_shared<TArrivingBytes>(file.size());
    // The producer copies 97-byte pieces into the shared buffer and publishes how many bytes are
    // ready. It pauses 200 microseconds whenever that count is a multiple of 5, so the consumer
    // meets waits at uneven points.
    bytes->start([&file](TArrivingBytes &out) {
        for (qsizetype at = 0; at < file.size();) {
            const qsizetype n = std::min<qsizetype>(97, file.size() - at);
            std::memcpy(out.data() + at, file.constData() + at, size_t(n));
            at += n;
            out.publish(at);
            if (at % 5 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    TJPEGImage arriving;
    // width() is checked straight after, so by the time loadFromArriving returns it must have the
    // header, waiting on the producer if needed.
    arriving.loadFromArriving(bytes);
    EXPECT_EQ(arriving.width(), 96);
    EXPECT_EQ(arriving.bitmap().toImage(), expected);
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    arriving.saveToStream(saved);
    EXPECT_EQ(saved.data(), file) << "the body keeps the whole file";

    // A producer that fails half-way: the decode says so instead of showing a grey half.
    auto broken = std::make_shared<TArrivingBytes>(file.size());
    // Publishes half the file and then throws; that error must reach whoever decodes.
    broken->start([&file](TArrivingBytes &out) {
        std::memcpy(out.data(), file.constData(), size_t(file.size() / 2));
        out.publish(file.size() / 2);
        throw EInOutError(QStringLiteral("read error"));
    });
    TJPEGImage half;
    half.loadFromArriving(broken);
    // The error is expected from DIBNeeded, the decode, and not from loadFromArriving, because the
    // first half already holds the header.
    EXPECT_THROW(half.DIBNeeded(), EInOutError);
}
