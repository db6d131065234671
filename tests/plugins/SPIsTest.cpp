/*
 * Tests the plug-in manager TSPIs, plug-in creation, and TSPIBitmap, which reads pictures through
 * the loaded plug-ins. A search loads each .spi file matching a pattern, keeps or drops it through
 * the OnSearch hook, and offers each import plug-in's extensions for registration through
 * OnPictureRegister. Only one manager can exist at a time, so each test makes its own and lets it
 * go before the next. TSPIBitmap asks the candidates from FindSPIs in turn, passing head bytes and
 * a progress callback. The tests check pixels, colour profiles, orientation, damage, progress
 * reports, aborts and refusals, against test plug-ins and against files made here with giflib,
 * libtiff, libjxl and libwebp. Tests that register formats unregister TSPIBitmap at the end,
 * because the format registry outlives each manager.
 */
#include "SPIs.h"
#include "MainUnit.h"
#include "Magic.h"
#include "PNGImage.h"
#include "Picture.h"
#include "Registry.h"
#include "ColorManage.h"
#include "Exif.h"
#include "SPIBmp.h"
#include "Profiles.h"
#include "TestSupport.h"
#include "Animations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <future>

#include <cstring>

#include <algorithm>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gif_lib.h>
#include <tiffio.h>
#include <jxl/encode.h>
#include <webp/encode.h>
#include <webp/mux.h>

using namespace testing_support;

namespace {
// The folder of test plug-ins, fixed at build time.
const QString kDir = QStringLiteral(TEST_SPI_DIR);

QStringList names(const TSPIs &spis)
{
    QStringList out;
    for (int i = 0; i < spis.Count(); ++i)
        out.append(QFileInfo(spis.Items(i)->FileName).fileName() + ":" + spis.Items(i)->APIVersion);
    return out;
}
} // namespace

TEST(SPIs, DiscoveryKindsAndWhatIsPassedOver)
{
    TSPIs spis;
    // A glob pattern: only names ending in .spi are considered.
    spis.Search(kDir + "/*.spi");
    // Name order; the plug-in without GetPicture, the non-library and the hidden file are not there.
    EXPECT_EQ(names(spis), (QStringList{"test_AM.spi:00AM", "test_IMPORT.spi:00IN", "test_NOVERSION.spi:"}));
    // Version 00AM makes a TAmSPI and 00IN a TInSPI.
    EXPECT_NE(dynamic_cast<TAmSPI *>(spis.Items(0)), nullptr);
    auto *in = dynamic_cast<TInSPI *>(spis.Items(1));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->PluginInfo, "Test plug-in IMPORT");
    // Extensions and descriptions are read as pairs, so the two lists always have the same length.
    EXPECT_EQ(in->Extensions, (QStringList{"*.MAG", "*.pi1;*.pi2"})) << "pairs only whole";
    EXPECT_EQ(in->Descriptions, (QStringList{"MAG format", "PI format"}));
    const TSPI &third = *spis.Items(2);
    EXPECT_EQ(typeid(third), typeid(TSPI)) << "no version: a plain plug-in";
    // Searching the same folder again loads nothing twice.
    spis.Search(kDir + "/*.spi");
    // The count stays at 3, and IndexOf finds a plug-in by its file name.
    EXPECT_EQ(spis.Count(), 3);
    EXPECT_EQ(spis.IndexOf(in->FileName), 1);
}

TEST(SPIs, AFifoNamedLikeAPluginIsPassedOver)
{
    const QString dir = testing_support::freshDir();
    // A real import plug-in named b.spi, so the search has something to load after passing over
    // a.spi.
    ASSERT_TRUE(QFile::copy(kDir + "/test_IMPORT.spi", dir + "/b.spi"));
    const QByteArray fifo = QFile::encodeName(dir + "/a.spi");
    // A FIFO sorts before b.spi. Opening a FIFO for reading blocks until a writer opens it, so a
    // search that opens it would hang.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    TSPIs spis;
    // The search runs on another thread, so a hang becomes a timeout instead of a stuck test.
    auto search = std::async(std::launch::async, [&] { spis.Search(dir + "/*.spi"); });
    const bool finished = search.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        // Let the waiting open go, so the test ends and says why.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        search.wait();
    }
    EXPECT_TRUE(finished) << "the search waited on the FIFO";
    EXPECT_EQ(names(spis), QStringList{"b.spi:00IN"});
    // The search registered formats for TSPIBitmap; removing them keeps later tests' format lists
    // as they were.
    TPicture::unregisterGraphicClass("TSPIBitmap");
}

TEST(SPIs, ImportPluginsOnlyAndTheirFormatsRegistered)
{
    TSPIs spis;
    // The hook decides per plug-in; here only import plug-ins are accepted.
    spis.OnSearch = [](TSPIs &, TSPI &spi, bool &accept) { accept = dynamic_cast<TInSPI *>(&spi) != nullptr; };
    spis.Search(kDir + "/*.spi");
    EXPECT_EQ(names(spis), QStringList{"test_IMPORT.spi:00IN"});
    bool mag = false, pi2 = false, pi1 = false;
    // The format list is global, so the check looks for the registered class name as well as the
    // extension.
    for (const TFileFormat &f : TPicture::fileFormats()) {
        mag |= f.extension == "MAG" && f.description == "MAG format" && f.className == "TSPIBitmap";
        pi2 |= f.extension == "pi2" && f.description == "PI format";
        // pi1 must be absent.
        pi1 |= f.extension == "pi1";
    }
    EXPECT_TRUE(mag);
    EXPECT_TRUE(pi2) << "the last extension of a pattern";
    EXPECT_FALSE(pi1);
    TPicture::unregisterGraphicClass("TSPIBitmap");
}

TEST(SPIs, OnlyOneManager)
{
    TSPIs first;
    // Constructing a manager makes it the active one.
    EXPECT_EQ(TSPIs::ActiveSPIs(), &first);
    try {
        TSPIs second;
        ADD_FAILURE() << "no exception";
    } catch (const ESPIDupCreateSPIs &e) {
        EXPECT_EQ(e.message(), QStringLiteral("TSPIs は複数生成できません"));
    }
    // A failed second construction leaves the first manager active.
    EXPECT_EQ(TSPIs::ActiveSPIs(), &first);
}

TEST(SPIs, SusieFolderFromTheRegistryAndRegistrationVeto)
{
    // An empty config folder for this process. qputenv is not undone, so later tests in the same
    // run keep seeing it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    {
        TSPIs none;
        // Only the folder named in the stored plug-in setting is searched when Loaded runs.
        none.SearchOptions = {TSPISearchOption::spsSusieDir};
        // With no stored value, Loaded loads nothing and does not throw.
        none.Loaded();
        EXPECT_EQ(none.Count(), 0) << "no registry value: the folder is skipped";
    }
    {
        TRegistry reg;
        // Creates the key if needed and stores the test plug-in folder as the value the search
        // reads.
        reg.OpenKey("Software\\Kelvaro\\Susie\\Plug-in", true);
        reg.WriteString("Path", kDir);
        reg.CloseKey();
    }
    TSPIs spis;
    spis.SearchOptions = {TSPISearchOption::spsSusieDir};
    QStringList offered;
    spis.OnPictureRegister = [&](TSPIs &, TInSPI &, const QString &ext, const QString &, QString &cls) {
        offered.append(ext);
        // Clearing cls vetoes this extension's registration; the plug-in itself still loads.
        cls.clear(); // register nothing
    };
    spis.Loaded();
    EXPECT_EQ(spis.Count(), 3);
    // One offer per extension pair, with pi2 standing for "*.pi1;*.pi2".
    EXPECT_EQ(offered, (QStringList{"MAG", "pi2"}));
    for (const TFileFormat &f : TPicture::fileFormats())
        EXPECT_NE(f.extension, "MAG");
}

TEST(SPIs, CreateSPIYieldsNothingForNonPlugins)
{
    // A file that is not a library, a library without the entry point, and a missing file all
    // yield null instead of throwing.
    EXPECT_EQ(CreateSPI(kDir + "/bogus.spi"), nullptr);
    EXPECT_EQ(CreateSPI(kDir + "/test_NOENTRY.spi"), nullptr);
    EXPECT_EQ(CreateSPI(kDir + "/missing.spi"), nullptr);
    try {
        // The constructor, unlike CreateSPI, throws, and its message starts with the file path.
        TSPI spi(kDir + "/missing.spi");
        ADD_FAILURE();
    } catch (const ESPIFOpenErrorSPI &e) {
        EXPECT_EQ(e.message(), kDir + "/missing.spi:Susie Pluginがロードできませんでした");
    }
}

TEST(SPIs, TheMainWindowKeepsImportPluginsOnly)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    // The window makes the manager and so becomes the active one; no other TSPIs may be alive
    // here.
    TMainForm form;
    ASSERT_NE(form.SPI, nullptr);
    EXPECT_EQ(TSPIs::ActiveSPIs(), form.SPI);
    EXPECT_EQ(form.SPI->Count(), 0) << "not before the first picture is up";
    // LoadPlugins loads the shipped plug-ins from the program folder, and the search then adds the
    // test folder. The AM plug-in from that folder does not appear.
    form.LoadPlugins();
    form.SPI->Search(kDir + "/*.spi");
    // The shipped plug-in beside the program, and the test plug-in from the search.
    EXPECT_EQ(names(*form.SPI),
              (QStringList{"ifavif.spi:00IN", "ifgif.spi:00IN", "ifheif.spi:00IN", "ifjxl.spi:00IN", "ifpng.spi:00IN",
                           "iftiff.spi:00IN", "ifwebp.spi:00IN", "test_IMPORT.spi:00IN"}));
    // A lower-case .mag matches the plug-in's "*.MAG" pattern.
    EXPECT_EQ(TMainForm::ClassifyFile("/p/x.mag"), fkPicture) << "its formats are pictures now";
    // The dialog is stubbed to cancel, so Open1Click builds its filter and returns without
    // blocking.
    form.prompts().ExecuteDialog = [](TFileDialog &) { return false; };
    form.Open1Click();
    // Exactly what opens, grouped: all pictures, each format, archives, all files.
    const QStringList filter = form.OpenDialog1.Filter.split('|');
    ASSERT_EQ(filter.size() % 2, 0);
    QStringList names, patterns;
    // Splits the pairs into names and patterns by position.
    for (qsizetype i = 0; i < filter.size(); i += 2) {
        names << filter[i];
        patterns << filter[i + 1];
    }
    // The first entry's name shows its own pattern list, which must hold every picture extension
    // below.
    EXPECT_EQ(names.first(), "すべての画像 (" + patterns.first() + ")");
    for (const char *p : {"*.jpg", "*.jpeg", "*.jpz", "*.bmp", "*.png", "*.gif", "*.tif", "*.tiff", "*.webp", "*.avif",
                          "*.heic", "*.jxl", "*.mag", "*.pi1", "*.pi2"})
        EXPECT_TRUE(patterns.first().split(';').contains(p)) << p;
    // These extensions must appear nowhere in the filter, not even in the pattern list of all
    // pictures.
    for (const char *p : {"*.wmf", "*.emf", "*.ico"})
        EXPECT_FALSE(form.OpenDialog1.Filter.contains(p)) << p << ": nothing opens it";
    // A format with several extensions keeps them together in one entry.
    EXPECT_TRUE(patterns.contains("*.tif;*.tiff"));
    EXPECT_TRUE(names.contains("暗号化JPEG (*.jpz)"));
    // Archives come just before the entry for all files.
    EXPECT_TRUE(names.at(names.size() - 2).startsWith("書庫 (*.lzh;*.zip;*.cbz;"));
    EXPECT_EQ(names.last(), "すべてのﾌｧｲﾙ (*)");
    EXPECT_EQ(patterns.last(), "*");
    TPicture::unregisterGraphicClass("TSPIBitmap");
}

TEST(SPIBitmap, PluginsNativeReaderAndRefusals)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    TSPIs spis;
    // Uses the real plug-ins from beside the program, of which there are seven.
    spis.Search(QCoreApplication::applicationDirPath() + "/*.spi"); // the plug-ins we ship
    ASSERT_EQ(spis.Count(), 7);
    const QString dir = freshDir();

    // A PNG through the plug-in, also behind a 128-byte MacBinary header.
    TBitmap src = TBitmap::fromImage(pattern(21, 13));
    // 24-bit, so the plug-in's result can be compared with the source directly.
    src.setPixelFormat(TPixelFormat::pf24bit);
    TPNGImage png;
    png.assign(src);
    const QByteArray bytes = png.saveToBytes();
    ASSERT_TRUE(writeFile(dir + "/a.png", bytes));
    // 128 bytes in front of the PNG, as a MacBinary header would sit.
    ASSERT_TRUE(writeFile(dir + "/mac.png", QByteArray(128, 'M') + bytes));
    for (const char *name : {"/a.png", "/mac.png"}) {
        SCOPED_TRACE(name);
        TSPIBitmap b;
        QList<int> progress;
        b.OnProgress = [&](TGraphic &, TProgressStage, int percent, bool, const QRect &, const QString &) {
            progress.append(percent);
        };
        b.loadFromFile(dir + name);
        // Exact equality, or, if the pixel format differs, the same width and bottom-right pixel.
        EXPECT_TRUE(b.equals(src) || (b.width() == 21 && b.pixel(20, 12) == src.pixel(20, 12)));
        // A plug-in that reports nothing itself still gives the start and end reports.
        EXPECT_EQ(progress, (QList<int>{0, 100}));
    }
    TSPIBitmap noMac;
    noMac.SkipMacBinary = false;
    // With skipping turned off, the 128-byte prefix leaves no reader that accepts the file.
    EXPECT_THROW(noMac.loadFromFile(dir + "/mac.png"), EInvalidGraphic);

    // BMP data by the native reader, whatever the name; nothing readable: the message.
    ASSERT_TRUE(writeFile(dir + "/b.bmp", src.saveToBytes()));
    // BMP bytes under an unknown extension are read as well, by their contents.
    ASSERT_TRUE(writeFile(dir + "/b.xyz", src.saveToBytes()));
    for (const char *name : {"/b.bmp", "/b.xyz"}) {
        TSPIBitmap b;
        b.loadFromFile(dir + name);
        EXPECT_TRUE(b.equals(src)) << name;
    }
    // A PNG signature with nothing behind it: every reader refuses, and the error carries the
    // unknown-format message.
    ASSERT_TRUE(writeFile(dir + "/junk.png", "\x89PNG but nothing after"));
    try {
        TSPIBitmap b;
        b.loadFromFile(dir + "/junk.png");
        ADD_FAILURE();
    } catch (const EInvalidGraphic &e) {
        EXPECT_EQ(e.message(), QStringLiteral("認識できない画像形式です"));
    }
}

TEST(SPIBitmap, ImpossiblePictureFieldsAreRefused)
{
    // Builds a 40-byte BMP info header: the header size at 0, width at 4, height at 8, planes at
    // 12, bits per pixel at 14, colours used at 32. memcpy stores the host's byte order.
    const auto header = [](int32_t w, int32_t h, int bpp, uint32_t colours) {
        QByteArray hd(40, '\0');
        hd[0] = 40;
        std::memcpy(hd.data() + 4, &w, 4);
        std::memcpy(hd.data() + 8, &h, 4);
        hd[12] = 1;
        hd[14] = char(bpp);
        std::memcpy(hd.data() + 32, &colours, 4);
        return hd;
    };
    struct Case {
        const char *name;
        QByteArray info;
        size_t bits;
    } cases[] = {
        {"negative width", header(-4, 4, 24, 0), 64},
        {"7 bits", header(4, 4, 7, 0), 64},
        {"overflow", header(0x40000000, 0x40000000, 24, 0), 64},
        {"pixels short", header(4, 4, 24, 0), 10},
        {"palette short", header(4, 4, 8, 0), 64}, // 256 entries promised, none given
        {"300 colours", header(4, 4, 8, 300) + QByteArray(1200, '\0'), 64},
    };
    // 64 bytes, enough for the valid 4 x 4 cases.
    const QByteArray bits(64, '\x7f');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSPIBitmap b;
        EXPECT_THROW(b.DibToBitmap(reinterpret_cast<const uint8_t *>(c.info.constData()), size_t(c.info.size()),
                                   reinterpret_cast<const uint8_t *>(bits.constData()), c.bits),
                     EInvalidGraphic);
    }
    // A top-down picture (negative height) is fine and uses |height|.
    const QByteArray top = header(2, -2, 24, 0);
    TSPIBitmap b;
    EXPECT_TRUE(b.DibToBitmap(reinterpret_cast<const uint8_t *>(top.constData()), 40,
                              reinterpret_cast<const uint8_t *>(bits.constData()), 16));
    EXPECT_EQ(QSize(b.width(), b.height()), QSize(2, 2));
}

TEST(SPIBitmap, APngGivenAtStartOpensThroughTheShippedPlugin)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    const QString file = freshDir() + "/start.png";
    TBitmap src = TBitmap::fromImage(pattern(30, 20));
    src.setPixelFormat(TPixelFormat::pf24bit);
    TPNGImage png;
    png.assign(src);
    ASSERT_TRUE(writeFile(file, png.saveToBytes()));
    // The file is given at construction, as at start.
    TMainForm form({file});
    form.show();
    // Read once the window is up, so the gauge can be seen moving.
    processEventsUntil([&] { return !form.shown().CurrentFile.isEmpty(); });
    // The result of the wait is not asserted; this check reports what was reached.
    EXPECT_EQ(form.shown().CurrentFile, file);
    ASSERT_EQ(form.shown().CurrentJpeg->width(), 30);
    EXPECT_EQ(form.shown().CurrentJpeg->bitmap().pixel(29, 19), src.pixel(29, 19));
}

TEST(SPIBitmap, ShippedPluginsReadEachFormatAndRefuseDamage)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/*.spi");
    // Each quad file is 16 x 12 with red, green, blue and yellow quarters, sampled at (2, 2), (13,
    // 2), (2, 9) and (13, 9).
    const QString fixtures = QStringLiteral(PLUGIN_FIXTURES);
    // HEIC's lossless mode still goes through YCbCr: a step or two off is its rounding.
    const auto near = [](QRgb got, QRgb want) {
        return std::abs(qRed(got) - qRed(want)) <= 3 && std::abs(qGreen(got) - qGreen(want)) <= 3 &&
               std::abs(qBlue(got) - qBlue(want)) <= 3;
    };
    for (const char *name : {"quad.gif", "quad.tif", "quad.webp", "quad.avif", "quad.heic", "quad.jxl"}) {
        SCOPED_TRACE(name);
        TSPIBitmap b;
        b.loadFromFile(fixtures + '/' + name);
        ASSERT_EQ(QSize(b.width(), b.height()), QSize(16, 12));
        EXPECT_TRUE(near(b.pixel(2, 2), qRgb(255, 0, 0))) << std::hex << b.pixel(2, 2);
        EXPECT_TRUE(near(b.pixel(13, 2), qRgb(0, 255, 0))) << std::hex << b.pixel(13, 2);
        EXPECT_TRUE(near(b.pixel(2, 9), qRgb(0, 0, 255))) << std::hex << b.pixel(2, 9);
        EXPECT_TRUE(near(b.pixel(13, 9), qRgb(255, 255, 0))) << std::hex << b.pixel(13, 9);
    }
    // Truncated copies must be refused with the same unknown-format message.
    for (const char *name : {"cut.gif", "cut.tif", "cut.webp", "cut.avif", "cut.heic", "cut.jxl"}) {
        SCOPED_TRACE(name);
        TSPIBitmap b;
        try {
            b.loadFromFile(fixtures + '/' + name);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic &e) {
            EXPECT_EQ(e.message(), QStringLiteral("認識できない画像形式です"));
        }
    }
}

TEST(SPIBitmap, EachShippedPluginClaimsItsOwnFormatAndNoOther)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/*.spi");
    const QString fixtures = QStringLiteral(PLUGIN_FIXTURES);
    const struct Case {
        const char *file, *plugin;
    } cases[] = {{"quad.gif", "ifgif"},   {"quad.tif", "iftiff"},  {"quad.webp", "ifwebp"}, {"quad.avif", "ifavif"},
                 {"quad.heic", "ifheif"}, {"quad.jxl", "ifjxl"},   {"p3.png", "ifpng"}};
    for (const Case &c : cases) {
        // The first 2048 bytes, padded with zeros when the file is shorter, as the manager passes
        // them.
        QByteArray head = readFile(fixtures + '/' + c.file).left(2048);
        head.append(QByteArray(2048 - head.size(), '\0'));
        for (int i = 0; i < spis.Count(); ++i) {
            auto *spi = dynamic_cast<TInSPI *>(spis.Items(i));
            ASSERT_TRUE(spi);
            const QString name = QFileInfo(spi->FileName).baseName();
            // libheif stands behind libavif for AVIF.
            const bool claims = name == QLatin1String(c.plugin) ||
                                (name == QLatin1String("ifheif") && QByteArray(c.file).endsWith(".avif"));
            // IsSupported is called with no file name, so the decision rests on the bytes alone.
            EXPECT_EQ(spi->IsSupported(nullptr, head.constData()) != 0, claims) << c.file << " by " << name.toStdString();
        }
    }
}

TEST(SPIBitmap, AGreyJpegXlInLinearLightShowsInTheScreensCurve)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/ifjxl.spi");
    // A grey picture stored in linear light, lossless: levels 0, 128 and 255 across.
    const uint32_t w = 48, h = 8;
    std::vector<uint8_t> grey(size_t(w) * h);
    // Three bands 16 columns wide: 0, 128 and 255.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            grey[y * w + x] = x < 16 ? 0 : x < 32 ? 128 : 255;
    JxlEncoder *enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo basic;
    JxlEncoderInitBasicInfo(&basic);
    basic.xsize = w;
    basic.ysize = h;
    basic.bits_per_sample = 8;
    basic.num_color_channels = 1;
    basic.uses_original_profile = JXL_TRUE;
    ASSERT_EQ(JxlEncoderSetBasicInfo(enc, &basic), JXL_ENC_SUCCESS);
    JxlColorEncoding linear;
    // Grey with linear sRGB transfer; the second argument marks it as grey.
    JxlColorEncodingSetToLinearSRGB(&linear, JXL_TRUE);
    ASSERT_EQ(JxlEncoderSetColorEncoding(enc, &linear), JXL_ENC_SUCCESS);
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const JxlPixelFormat format{1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    ASSERT_EQ(JxlEncoderAddImageFrame(settings, &format, grey.data(), grey.size()), JXL_ENC_SUCCESS);
    JxlEncoderCloseInput(enc);
    const QByteArray file = TakeJxlOutput(enc);
    const QString path = freshDir() + "/linear.jxl";
    writeFile(path, file);

    TSPIBitmap b;
    b.loadFromFile(path);
    // Without a profile the picture would be taken as sRGB and look too dark.
    ASSERT_FALSE(b.IccProfile.isEmpty()) << "linear light is no sRGB";
    EXPECT_TRUE(ConvertToDisplay(b, b.IccProfile)) << "converted as the viewer does a plug-in's picture";
    EXPECT_NEAR(qGreen(b.pixel(8, 4)), 0, 2);
    // Worked: 128/255 is 0.502; 1.055 x 0.502^(1/2.4) - 0.055 is 0.737, and 0.737 x 255 is about
    // 188.
    EXPECT_NEAR(qGreen(b.pixel(24, 4)), 188, 4) << "half the light is about 188 in sRGB";
    EXPECT_NEAR(qGreen(b.pixel(40, 4)), 255, 2);
}

TEST(SPIBitmap, GreyAvifAndHeicShowTheirLevelsWhateverTheirRange)
{
    // Limited range keeps black at 16 and white at 235: shown, they are 0 and 255 again, as the
    // ramp they were made from. libheif alone shows them as they are coded.
    QImage ramp(QStringLiteral(PLUGIN_FIXTURES "/grad.png"));
    ASSERT_EQ(ramp.width(), 64);
    // Each grey file goes through each plug-in in turn; ifavif does not open HEIC, so that pair is
    // skipped.
    for (const char *plugin : {"ifavif.spi", "ifheif.spi"}) {
        TSPIs spis;
        spis.Search(QCoreApplication::applicationDirPath() + '/' + plugin);
        for (const char *name : {"grey-limited.avif", "grey10-limited.avif", "grey-full.avif", "grey.heic"}) {
            if (QByteArray(plugin) == "ifavif.spi" && QByteArray(name).endsWith(".heic"))
                continue;
            SCOPED_TRACE(std::string(plugin) + " " + name);
            TSPIBitmap b;
            b.loadFromFile(QStringLiteral(PLUGIN_FIXTURES "/") + name);
            ASSERT_EQ(QSize(b.width(), b.height()), QSize(64, 8));
            int worst = 0;
            for (int x = 0; x < 64; ++x) {
                const QRgb p = b.pixel(x, 4);
                // Grey must stay grey, and each column within 1 of the ramp's grey in the same
                // column.
                EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
                worst = std::max(worst, std::abs(qRed(p) - qGray(ramp.pixel(x, 4))));
            }
            EXPECT_LE(worst, 1);
        }
    }
}

TEST(SPIBitmap, AnAvifLibavifRefusesOpensThroughLibheif)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/*.spi");
    // Without its pixel-information property, which libavif requires and libheif does not.
    QByteArray avif = readFile(QStringLiteral(PLUGIN_FIXTURES "/quad.avif"));
    // Renames the property's four-letter type at its first occurrence, so the property is no
    // longer recognised.
    const qsizetype pixi = avif.indexOf("pixi");
    ASSERT_GE(pixi, 0);
    avif[pixi] = 'x';
    const QString file = freshDir() + "/nopixi.avif";
    writeFile(file, avif);
    TSPIBitmap whole, plain;
    // The load still succeeds, and the pixels must match the unchanged file.
    ASSERT_NO_THROW(whole.loadFromFile(file));
    plain.loadFromFile(QStringLiteral(PLUGIN_FIXTURES "/quad.avif"));
    ASSERT_EQ(QSize(whole.width(), whole.height()), QSize(plain.width(), plain.height()));
    EXPECT_EQ(whole.pixel(1, 1), plain.pixel(1, 1));
}

TEST(SPIBitmap, ShippedPluginsReportTheColourProfileAndAvifTurnsAsItsBoxesSay)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/*.spi");
    const QString fixtures = QStringLiteral(PLUGIN_FIXTURES);
    const QByteArray p3 = readFile(fixtures + "/p3.icc");
    ASSERT_FALSE(p3.isEmpty());
    // One flat colour, given in Display P3: what lcms makes of it in sRGB.
    const std::vector<unsigned char> want = lcmsToSrgb(p3, {180, 120, 60}, false);
    const struct Case {
        const char *name;
        bool sameBytes; // JPEG XL describes its colours and makes a profile of its own from that
    } cases[] = {{"p3.png", true}, {"p3.avif", true}, {"p3.heic", true}, {"p3.jxl", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSPIBitmap b;
        b.loadFromFile(fixtures + '/' + c.name);
        ASSERT_FALSE(b.IccProfile.isEmpty());
        if (c.sameBytes) {
            EXPECT_EQ(b.IccProfile, p3);
        }
        ASSERT_TRUE(ConvertToDisplay(b, b.IccProfile));
        const QRgb got = b.pixel(5, 5);
        EXPECT_NEAR(qRed(got), want[0], 2);
        EXPECT_NEAR(qGreen(got), want[1], 2);
        EXPECT_NEAR(qBlue(got), want[2], 2);
    }
    TSPIBitmap plain;
    plain.loadFromFile(fixtures + "/quad.avif");
    // A file with no embedded profile reports an empty one.
    EXPECT_TRUE(plain.IccProfile.isEmpty());

    // Turned a quarter anticlockwise (green top left, red bottom left), then left and right
    // exchanged.
    TSPIBitmap turned;
    turned.loadFromFile(fixtures + "/turned.avif");
    // The stored 16 x 12 picture comes out 12 x 16.
    ASSERT_EQ(QSize(turned.width(), turned.height()), QSize(12, 16));
    const auto colourAt = [&](int x, int y) {
        const QRgb p = turned.pixel(x, y);
        // Each channel snaps to 0 or 255 at 128, so lossy values still compare exactly.
        return qRgb(qRed(p) > 128 ? 255 : 0, qGreen(p) > 128 ? 255 : 0, qBlue(p) > 128 ? 255 : 0);
    };
    EXPECT_EQ(colourAt(2, 2), qRgb(255, 255, 0));
    EXPECT_EQ(colourAt(9, 2), qRgb(0, 255, 0));
    EXPECT_EQ(colourAt(2, 13), qRgb(0, 0, 255));
    EXPECT_EQ(colourAt(9, 13), qRgb(255, 0, 0));
}

TEST(SPIBitmap, WebpReportsRowsAsTheyAreDecoded)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/ifwebp.spi");
    // Lossless, with noise so the file is long enough to be fed in several parts.
    const int w = 64, h = 256;
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    uint32_t seed = 1;
    for (size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    uint8_t *out = nullptr;
    const size_t size = WebPEncodeLosslessBGR(bgr.data(), w, h, w * 3, &out);
    ASSERT_GT(size, 0u);
    const QString file = freshDir() + "/noise.webp";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(out), qint64(size));
    f.close();
    WebPFree(out);

    TSPIBitmap b;
    QList<int> progress;
    b.OnProgress = [&](TGraphic &, TProgressStage, int percent, bool, const QRect &, const QString &) {
        progress.append(percent);
    };
    b.loadFromFile(file);
    ASSERT_EQ(QSize(b.width(), b.height()), QSize(w, h));
    for (const QPoint p : {QPoint(0, 0), QPoint(63, 0), QPoint(5, 130), QPoint(63, 255)}) {
        const uint8_t *px = bgr.data() + (size_t(p.y()) * w + p.x()) * 3;
        // The source is stored blue, green, red, so the bytes are reversed for comparison.
        EXPECT_EQ(b.pixel(p.x(), p.y()), qRgb(px[2], px[1], px[0])) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }))
        << "the gauge moves between the ends";
}

TEST(SPIBitmap, CandidateOrderHeadBufferPaletteAndProgress)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/ifpng.spi");
    spis.Search(kDir + "/test_IMPORT.spi");
    ASSERT_EQ(spis.Count(), 2);
    const auto order = [&](const QString &file) {
        QStringList out;
        // The candidates FindSPIs gives for a name, in the order they will be tried.
        for (TInSPI *s : spis.FindSPIs(file))
            out.append(QFileInfo(s->FileName).fileName());
        return out;
    };
    // A plug-in whose pattern matches the extension comes first and the rest follow in load order;
    // with no extension the load order alone decides.
    EXPECT_EQ(order("a.png"), (QStringList{"ifpng.spi", "test_IMPORT.spi"}));
    EXPECT_EQ(order("a.MAG"), (QStringList{"test_IMPORT.spi", "ifpng.spi"}));
    EXPECT_EQ(order("a.pi2"), (QStringList{"test_IMPORT.spi", "ifpng.spi"}));
    EXPECT_EQ(order("noext"), (QStringList{"ifpng.spi", "test_IMPORT.spi"}));
    // A plug-in claiming *.png takes PNG over wherever the registry is asked by extension.
    EXPECT_NE(dynamic_cast<TSPIBitmap *>(TPicture::createForExtension("PNG").get()), nullptr);

    // A file of 100 bytes: the plug-in sees 2048, zero after the 100th, and the length 100.
    const QString file = freshDir() + "/tiny.mag";
    ASSERT_TRUE(writeFile(file, QByteArray("TESTPIC") + QByteArray(93, 'x')));
    TSPIBitmap b;
    QList<int> progress;
    b.OnProgress = [&](TGraphic &, TProgressStage, int percent, bool, const QRect &, const QString &) {
        progress.append(percent);
    };
    b.loadFromFile(file);
    auto *test = dynamic_cast<TInSPI *>(spis.Items(1));
    ASSERT_NE(test, nullptr);
    // Probes exported by the test plug-in, looked up in its loaded library: the length it was last
    // given, and whether the head buffer was zeros past the file's end.
    const auto lastLength = reinterpret_cast<intptr_t (*)()>(dlsym(test->Handle.get(), "TestLastLength"));
    const auto zeroTail = reinterpret_cast<int (*)()>(dlsym(test->Handle.get(), "TestZeroTail"));
    ASSERT_TRUE(lastLength && zeroTail);
    EXPECT_EQ(lastLength(), 100);
    EXPECT_EQ(zeroTail(), 1);
    // The test plug-in adds one report between the start and the end.
    EXPECT_EQ(progress, (QList<int>{0, 50, 100}));
    // The 4-bit picture keeps its 16-entry palette.
    EXPECT_EQ(b.pixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(b.palette().size(), 16);
    EXPECT_EQ(b.pixel(0, 0), qRgb(250, 40, 80));
}

// A TIFF opened for writing (mode "w", or "w8" for BigTIFF): w x h, 8 bits a sample, the samples
// interleaved unless planes.
static TIFF *newTiff(const QString &file, uint32_t w, uint32_t h, uint16_t samples, uint16_t photometric,
                     const char *mode = "w", bool planes = false)
{
    // Null when libtiff cannot create the file. The caller sets any further tags and writes the
    // pixels before TIFFClose.
    TIFF *t = TIFFOpen(QFile::encodeName(file).constData(), mode);
    if (!t)
        return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    // Separate planes store each sample as its own run of strips; contiguous interleaves them.
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    return t;
}

TEST(SPIBitmap, StrippedTiffReportsProgressAsItGoes)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/iftiff.spi");
    const QString file = freshDir() + "/strips.tif";
    TIFF *t = newTiff(file, 5, 12, 3, PHOTOMETRIC_RGB);
    ASSERT_NE(t, nullptr);
    // 12 rows in strips of 2 make 6 strips, hence at least six reports.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u);
    for (uint32_t y = 0; y < 12; ++y) {
        uint8_t row[15];
        for (int x = 0; x < 5; ++x) {
            // Red rises by row (y x 20), green by column (x x 50), and blue is fixed: pixel (4,
            // 11) is (220, 200, 7).
            row[3 * x] = uint8_t(y * 20);
            row[3 * x + 1] = uint8_t(x * 50);
            row[3 * x + 2] = 7;
        }
        TIFFWriteScanline(t, row, y, 0);
    }
    TIFFClose(t);
    TSPIBitmap b;
    QList<int> progress;
    b.OnProgress = [&](TGraphic &, TProgressStage, int percent, bool, const QRect &, const QString &) {
        progress.append(percent);
    };
    b.loadFromFile(file);
    ASSERT_EQ(QSize(b.width(), b.height()), QSize(5, 12));
    EXPECT_EQ(b.pixel(4, 11), qRgb(220, 200, 7)) << "rows in order across strips";
    EXPECT_EQ(b.pixel(0, 0), qRgb(0, 0, 7));
    EXPECT_GE(progress.size(), 6);
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // A stop from the callback part way through is an abort, not broken data, and hands nothing over.
    auto *in = dynamic_cast<TInSPI *>(spis.Items(0));
    ASSERT_NE(in, nullptr);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    int calls = 0;
    void *info = nullptr, *bits = nullptr;
    // GetPicture is called directly on the bytes in memory, with a callback that counts its calls
    // through the data argument.
    const int32_t rc = in->GetPicture(
        data.constData(), data.size(), 1, &info, &bits,
        [](int32_t num, int32_t, intptr_t data) -> int32_t {
            ++*reinterpret_cast<int *>(data);
            // Non-zero asks to stop: the first call (num 0) goes on and the next one stops, so
            // there are two calls.
            return num > 0 ? 1 : 0;
        },
        reinterpret_cast<intptr_t>(&calls));
    EXPECT_EQ(rc, SPI_ABORT);
    EXPECT_EQ(calls, 2) << "stops at the first strip";
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
    // free does nothing with null, so this is harmless when nothing was handed over.
    free(info);
    free(bits);
}

// A TIFF of w x h stored pixels, each a colour of its own, with the Orientation tag given;
// BigTIFF when big.
static TBitmap writeTiff(const QString &file, uint16_t orientation, bool big, bool tiled)
{
    // 16 x 32 with every pixel different, so any wrong turn or flip changes some pixel. The stored
    // bitmap, in the file's own layout, is the reference.
    const uint32_t w = 16, h = 32;
    TBitmap stored(int(w), int(h), TPixelFormat::pf24bit);
    TIFF *t = newTiff(file, w, h, 3, PHOTOMETRIC_RGB, big ? "w8" : "w");
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t *p = rgb.data() + (size_t(y) * w + x) * 3;
            // Red x x 15, green y x 8, and blue alternating 200/40 in a checkerboard.
            p[0] = uint8_t(x * 15);
            p[1] = uint8_t(y * 8);
            p[2] = uint8_t((x + y) % 2 ? 200 : 40);
            uint8_t *bgr = stored.scanLine(int(y)) + 3 * x; // blue, green, red
            bgr[0] = p[2];
            bgr[1] = p[1];
            bgr[2] = p[0];
        }
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        std::vector<uint8_t> tile(16 * 16 * 3);
        // One 16 x 16 tile per 16 rows: the width is one tile, 48 bytes a row.
        for (uint32_t ty = 0; ty < h; ty += 16) {
            for (uint32_t y = 0; y < 16; ++y)
                std::memcpy(tile.data() + y * 48, rgb.data() + (size_t(ty + y) * w) * 3, 48);
            TIFFWriteTile(t, tile.data(), 0, ty, 0, 0);
        }
    } else {
        // Strips of 4 rows, so orientation is checked across strip boundaries too.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4u);
        for (uint32_t y = 0; y < h; ++y)
            TIFFWriteScanline(t, rgb.data() + size_t(y) * w * 3, y, 0);
    }
    TIFFClose(t);
    return stored;
}

TEST(SPIBitmap, TiffShowsUprightByItsOrientationAndBigTiffOpens)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/iftiff.spi");
    const QString dir = freshDir();
    for (const bool tiled : {false, true}) {
        // All eight orientation values, each compared pixel by pixel with OrientBitmap on the
        // stored picture.
        for (uint16_t o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::to_string(o) + (tiled ? " tiled" : " stripped"));
            const QString file = dir + QStringLiteral("/o%1%2.tif").arg(o).arg(tiled ? "t" : "s");
            const TBitmap stored = writeTiff(file, o, false, tiled);
            const TBitmap expected = OrientBitmap(stored, o); // as EXIF orientation turns a JPEG
            TSPIBitmap b;
            ASSERT_NO_THROW(b.loadFromFile(file));
            ASSERT_EQ(QSize(b.width(), b.height()), QSize(expected.width(), expected.height()));
            bool same = true;
            for (int y = 0; y < b.height() && same; ++y)
                for (int x = 0; x < b.width() && same; ++x)
                    same = b.pixel(x, y) == expected.pixel(x, y);
            EXPECT_TRUE(same);
        }
    }
    const QString big = dir + "/big.tif";
    writeTiff(big, 1, true, false);
    EXPECT_EQ(SniffFile(big), TMagicFormat::Tiff) << "BigTIFF is TIFF";
    TSPIBitmap b;
    b.loadFromFile(big);
    EXPECT_EQ(QSize(b.width(), b.height()), QSize(16, 32));
}

// A deflated 16 x 12 TIFF, rows of four, planes apart with an alpha plane or interleaved, in
// strips or 8 x 8 tiles; the chunks named (strips or tiles, in the file's order) are overwritten
// with garbage. Row y is grey y * 20.
static QString writeDamagedTiff(const QString &file, bool planes, bool tiled, std::initializer_list<int> broken)
{
    const uint32_t w = 16, h = 12;
    const uint16_t samples = planes ? 4 : 3;
    TIFF *t = newTiff(file, w, h, samples, PHOTOMETRIC_RGB, "w", planes);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (planes) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // The alpha sample (index 3) is always 255; the others give grey y x 20.
    const auto value = [&](uint32_t y, uint16_t s) { return uint8_t(s == 3 ? 255 : y * 20); };
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        std::vector<uint8_t> tile(16 * 16 * samples);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint16_t k = 0; k < samples; ++k)
                    tile[(y * 16 + x) * samples + k] = value(y, k);
        TIFFWriteTile(t, tile.data(), 0, 0, 0, 0);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4u);
        std::vector<uint8_t> row(size_t(w) * samples);
        // With separate planes each plane is written whole before the next, so strip index = plane
        // x 3 + row / 4: strip 11 is the alpha plane's last and strip 4 the second plane's second.
        for (uint16_t plane = 0; plane < (planes ? samples : 1); ++plane)
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x)
                    for (uint16_t k = 0; k < (planes ? 1 : samples); ++k)
                        row[x * (planes ? 1 : samples) + k] = value(y, planes ? plane : k);
                TIFFWriteScanline(t, row.data(), y, plane);
            }
    }
    TIFFClose(t);
    // Where the chunks are, then garbage over the named ones.
    t = TIFFOpen(QFile::encodeName(file).constData(), "r");
    uint64_t *offsets = nullptr;
    // The offsets belong to the open TIFF, so the named ones are copied before TIFFClose frees
    // them.
    TIFFGetField(t, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets);
    std::vector<uint64_t> at;
    for (int i : broken)
        at.push_back(offsets[i]);
    TIFFClose(t);
    QFile f(file);
    f.open(QIODevice::ReadWrite);
    for (uint64_t o : at) {
        f.seek(qint64(o));
        // Six bytes over the start of each named chunk spoil its deflate data.
        f.write(QByteArray(6, '\xA5'));
    }
    return file;
}

TEST(SPIBitmap, ADamagedTiffShowsWhatWasReadAndSaysSo)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/iftiff.spi");
    const QString dir = freshDir();
    const struct {
        const char *name;
        bool planes, tiled;
        std::initializer_list<int> broken;
        int rowsRead; // a bit for each row read (row 0 lowest); -1: refused, nothing was read
    } cases[] = {
        {"whole.tif", false, false, {}, 0b111111111111},
        {"last-strip.tif", false, false, {2}, 0b000011111111},
        {"middle-strip.tif", false, false, {1}, 0b111100001111},
        {"alpha-plane.tif", true, false, {11}, 0b000011111111}, // the last strip of the fourth plane
        {"green-plane.tif", true, false, {4}, 0b111100001111},  // the second strip of the second plane
        {"every-strip.tif", false, false, {0, 1, 2}, -1},
        {"tiled.tif", false, true, {}, 0b111111111111},
        {"tile.tif", false, true, {0}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeDamagedTiff(dir + '/' + c.name, c.planes, c.tiled, c.broken);
        TSPIBitmap b;
        if (c.rowsRead < 0) {
            EXPECT_THROW(b.loadFromFile(file), EInvalidGraphic);
            continue;
        }
        ASSERT_NO_THROW(b.loadFromFile(file));
        ASSERT_EQ(QSize(b.width(), b.height()), QSize(16, 12));
        EXPECT_EQ(b.isDamaged(), c.rowsRead != 0b111111111111);
        for (int y = 0; y < 12; ++y) {
            // Worked for last-strip, 0b000011111111: rows 0-7 grey y x 20, rows 8-11 black.
            const int v = c.rowsRead >> y & 1 ? y * 20 : 0;
            EXPECT_EQ(b.pixel(7, y), qRgb(v, v, v)) << "row " << y;
        }
    }
    // A good file read after a damaged one is not called damaged.
    TSPIBitmap b;
    b.loadFromFile(dir + "/last-strip.tif");
    // Loading again into the same bitmap clears the damaged flag.
    b.loadFromFile(dir + "/whole.tif");
    EXPECT_FALSE(b.isDamaged());
}

TEST(SPIBitmap, ACieLabTiffShowsTheColoursLcmsGives)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/iftiff.spi");
    // Four L*a*b* colours: a saturated red, a blue, a mid grey and a yellow-green.
    const double colours[4][3] = {{54, 80, 67}, {32, 79, -107}, {50, 0, 0}, {80, -40, 70}};
    const QString file = freshDir() + "/lab.tif";
    TIFF *t = newTiff(file, 4, 2, 3, PHOTOMETRIC_CIELAB);
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    std::vector<double> stored;
    for (uint32_t y = 0; y < 2; ++y) {
        uint8_t row[12];
        for (int x = 0; x < 4; ++x) {
            // L* 0-100 is scaled to 0-255, and a*, b* are stored as signed bytes.
            row[3 * x] = uint8_t(std::lround(colours[x][0] * 255 / 100));
            row[3 * x + 1] = uint8_t(int8_t(colours[x][1]));
            row[3 * x + 2] = uint8_t(int8_t(colours[x][2]));
            if (y == 0)
                stored.insert(stored.end(), {row[3 * x] * 100.0 / 255, double(int8_t(row[3 * x + 1])),
                                             double(int8_t(row[3 * x + 2]))});
        }
        TIFFWriteScanline(t, row, y, 0);
    }
    TIFFClose(t);
    // Both rows are the same, so row 1 is checked against the first row's values.
    const std::vector<unsigned char> want = lcmsLabToSrgb(stored);
    TSPIBitmap b;
    b.loadFromFile(file);
    ASSERT_EQ(QSize(b.width(), b.height()), QSize(4, 2));
    for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        const QRgb p = b.pixel(x, 1);
        EXPECT_NEAR(qRed(p), want[3 * size_t(x)], 3);
        EXPECT_NEAR(qGreen(p), want[3 * size_t(x) + 1], 3);
        EXPECT_NEAR(qBlue(p), want[3 * size_t(x) + 2], 3);
    }
}

TEST(SPIBitmap, AnAnimatedWebpShowsItsFirstFrame)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/ifwebp.spi");
    const int w = 24, h = 16;
    WebPAnimEncoderOptions options;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder *enc = WebPAnimEncoderNew(w, h, &options);
    ASSERT_NE(enc, nullptr);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // ARGB words, alpha fully set.
    const uint32_t colours[] = {0xFFC01020u, 0xFF2040E0u}; // ARGB: a red frame, then a blue one
    for (int i = 0; i < 2; ++i) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        ASSERT_TRUE(WebPPictureAlloc(&pic));
        for (int k = 0; k < w * h; ++k)
            pic.argb[k] = colours[i];
        // Frames start at 0 and 100 ms.
        ASSERT_TRUE(WebPAnimEncoderAdd(enc, &pic, i * 100, &config));
        WebPPictureFree(&pic);
    }
    // Adding no frame at 200 ms ends the last frame's duration before assembly.
    WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAssemble(enc, &data));
    WebPAnimEncoderDelete(enc);
    const QString file = freshDir() + "/moving.webp";
    writeFile(file, QByteArray(reinterpret_cast<const char *>(data.bytes), qsizetype(data.size)));
    WebPDataClear(&data);

    TSPIBitmap b;
    ASSERT_NO_THROW(b.loadFromFile(file)) << "not refused as damaged or without a plug-in";
    ASSERT_EQ(QSize(b.width(), b.height()), QSize(w, h));
    // Both corners show the first frame's colour.
    EXPECT_EQ(b.pixel(0, 0), qRgb(0xC0, 0x10, 0x20));
    EXPECT_EQ(b.pixel(w - 1, h - 1), qRgb(0xC0, 0x10, 0x20));
}

TEST(SPIBitmap, SlowPluginMovesTheGaugeAndStopsWhenAsked)
{
    TSPIs spis;
    // The slow test plug-in lives in a subfolder of the test plug-ins.
    spis.Search(kDir + "/more/test_SLOW.spi");
    ASSERT_EQ(spis.Count(), 1);
    auto *slow = dynamic_cast<TInSPI *>(spis.Items(0));
    ASSERT_NE(slow, nullptr);
    const auto steps = reinterpret_cast<int (*)()>(dlsym(slow->Handle.get(), "TestSteps"));
    ASSERT_TRUE(steps);
    const QString file = freshDir() + "/slow.mag";
    // The magic that makes the slow plug-in accept the file.
    ASSERT_TRUE(writeFile(file, QByteArray("TESTSLOW") + QByteArray(100, 'x')));

    TSPIBitmap b;
    QList<int> progress;
    b.OnProgress = [&](TGraphic &, TProgressStage, int percent, bool, const QRect &, const QString &) {
        progress.append(percent);
    };
    b.loadFromFile(file);
    // 101 reports, 0 to 100 in order.
    EXPECT_EQ(progress.size(), 101);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);

    // A handler that cancels stops the plug-in there, and the cancellation reaches the caller.
    TSPIBitmap c;
    c.OnProgress = [&](TGraphic &, TProgressStage, int percent, bool, const QRect &, const QString &) {
        // Throwing from the handler is how a cancel is made.
        if (percent >= 30)
            throw EAbort();
    };
    EXPECT_THROW(c.loadFromFile(file), EAbort);
    // The plug-in's own step counter shows it stopped at the step where the handler threw.
    EXPECT_EQ(steps(), 30);
}

TEST(SPIBitmap, FailingGetPictureIsAnUnknownFormat)
{
    TSPIs spis;
    // A test plug-in whose GetPicture fails.
    spis.Search(kDir + "/more/test_FAIL.spi");
    ASSERT_EQ(spis.Count(), 1);
    const QString file = freshDir() + "/broken.mag";
    ASSERT_TRUE(writeFile(file, QByteArray("TESTFAIL") + QByteArray(100, 'x')));
    TSPIBitmap b;
    try {
        b.loadFromFile(file);
        ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic &e) {
        // A failing GetPicture gives the same message as a file nobody reads.
        EXPECT_EQ(e.message(), QStringLiteral("認識できない画像形式です"));
    }
}

// A GIF of w x h, 8 colours, row y in colour y % 7, written with giflib; interlaced or not.
static QString writeGif(const QString &file, int w, int h, bool interlace)
{
    int err = 0;
    GifFileType *g = EGifOpenFileName(QFile::encodeName(file).constData(), false, &err);
    // Colour i is (30i, 255 - 30i, 10i).
    GifColorType colours[8];
    for (int i = 0; i < 8; ++i)
        colours[i] = {GifByteType(i * 30), GifByteType(255 - i * 30), GifByteType(i * 10)};
    ColorMapObject *map = GifMakeMapObject(8, colours);
    // Colour resolution 3 bits for the 8 colours; background index 0.
    EGifPutScreenDesc(g, w, h, 3, 0, map);
    EGifPutImageDesc(g, 0, 0, w, h, interlace, nullptr);
    std::vector<GifPixelType> row(size_t(w), 0);
    // Interlaced data comes in pass order.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlace ? 4 : 1); ++pass)
        for (int y = interlace ? start[pass] : 0; y < h; y += interlace ? step[pass] : 1) {
            std::fill(row.begin(), row.end(), GifPixelType(y % 7));
            EGifPutLine(g, row.data(), w);
        }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return file;
}

TEST(SPIBitmap, PngAndGifReportProgressAsTheyGo)
{
    TSPIs spis;
    spis.Search(QCoreApplication::applicationDirPath() + "/ifpng.spi");
    spis.Search(QCoreApplication::applicationDirPath() + "/ifgif.spi");
    const QString dir = freshDir();
    // 4 pixels x 3 bytes is 12 bytes a row, each set to y, truncated to a byte, so row y is grey y
    // & 255.
    TBitmap tall(4, 1100, TPixelFormat::pf24bit);
    for (int y = 0; y < tall.height(); ++y)
        for (int x = 0; x < 12; ++x)
            tall.scanLine(y)[x] = uint8_t(y);
    TPNGImage png;
    png.assign(tall);
    png.saveToFile(dir + "/tall.png");
    // The interlaced GIF is 3 wide, so odd widths are covered too.
    const QStringList files{dir + "/tall.png", writeGif(dir + "/tall.gif", 4, 1100, false),
                            writeGif(dir + "/laced.gif", 3, 1100, true)};
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        TSPIBitmap b;
        QList<int> progress;
        b.OnProgress = [&](TGraphic &, TProgressStage, int percent, bool, const QRect &, const QString &) {
            progress.append(percent);
        };
        b.loadFromFile(file);
        ASSERT_EQ(b.height(), 1100);
        // The rows cover every interlace pass, a middle row and the last. Worked: 555 % 7 is 2, so
        // row 555 of the GIFs is (60, 195, 20).
        for (int y : {0, 1, 2, 3, 4, 7, 8, 555, 1099}) {
            const QRgb expected = file.endsWith(".png") ? qRgb(y & 255, y & 255, y & 255)
                                                        : qRgb((y % 7) * 30, 255 - (y % 7) * 30, (y % 7) * 10);
            EXPECT_EQ(b.pixel(1, y), expected) << "row " << y;
        }
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_GE(progress.size(), 4) << "the gauge moves between the ends";
        EXPECT_EQ(progress.first(), 0);
        EXPECT_EQ(progress.last(), 100);

        // Stopped at the first report after the start: an abort, and nothing handed over.
        TSPIBitmap c;
        c.OnProgress = [&](TGraphic &, TProgressStage stage, int, bool, const QRect &, const QString &) {
            // Throws at the first report after the start, so the plug-in is already running when
            // it is stopped.
            if (stage == TProgressStage::psRunning)
                throw EAbort();
        };
        EXPECT_THROW(c.loadFromFile(file), EAbort);
    }
}

TEST(SPIBitmap, TheNewFormatsAreKnownByEachOfTheirExtensions)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    TMainForm form;
    // Formats count as pictures only once the plug-ins are loaded.
    form.LoadPlugins();
    // The upper-case .HEIF checks that matching ignores case.
    for (const char *name : {"/p/x.avif", "/p/x.heic", "/p/x.HEIF", "/p/x.jxl"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TMainForm::ClassifyFile(QString::fromLatin1(name)), fkPicture) << "a picture, not the desktop's";
    }
}
