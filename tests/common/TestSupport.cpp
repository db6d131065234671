/*
 * Prepares, once per test program, a temporary root holding home, XDG, temp and runtime folders.
 * The relevant environment variables point into it, and an offscreen QApplication is created
 * there. A gtest global environment registered at static initialisation does this work; its SetUp
 * fills rootDir, which runDir and freshDir then read, and its TearDown deletes the application and
 * the folder tree. The remaining helpers make deterministic fixtures and control the environment.
 * They cover event pumping, a seeded test picture, libjpeg encode and decode, an EXIF segment
 * builder, a file-size limit guard, an environment-variable guard and a jpegtran runner.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QElapsedTimer>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <jpeglib.h>
#include <sys/resource.h>

namespace testing_support {

namespace {

// State shared by SetUp, runDir and freshDir; it stays empty until SetUp has run.
QString &rootDir()
{
    static QString dir;
    return dir;
}

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
        char tmpl[] = "/tmp/pictlane-test-XXXXXX";
        const char *root = mkdtemp(tmpl);
        ASSERT_NE(root, nullptr);
        rootDir() = QString::fromLocal8Bit(root);
        const QString r = rootDir();
        for (const char *sub : {"home", "home/Desktop", "config", "data", "cache", "tmp", "runtime"})
            QDir().mkpath(r + QLatin1Char('/') + QLatin1String(sub));
        setenv("HOME", qPrintable(r + "/home"), 1);
        setenv("XDG_CONFIG_HOME", qPrintable(r + "/config"), 1);
        setenv("XDG_DATA_HOME", qPrintable(r + "/data"), 1);
        setenv("XDG_CACHE_HOME", qPrintable(r + "/cache"), 1); // the shared thumbnails among it
        setenv("XDG_DESKTOP_DIR", qPrintable(r + "/home/Desktop"), 1);
        // TMPDIR points inside the root, so temporary files, including TSessionBus's
        // configuration, are removed with it.
        setenv("TMPDIR", qPrintable(r + "/tmp"), 1);
        setenv("XDG_RUNTIME_DIR", qPrintable(r + "/runtime"), 1);
        // The XDG base directory rules require the runtime folder to be private to the user, mode
        // 0700.
        chmod(qPrintable(r + "/runtime"), 0700);
        // The final 0 keeps a platform the caller already chose.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Created after every variable is set, so Qt's platform choice and standard paths see the
        // test folders.
        app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        // The application is deleted before its folders are removed.
        delete app;
        QDir(rootDir()).removeRecursively();
    }

private:
    // QApplication keeps references to argc and argv, so they are members that outlive it.
    int argc = 1;
    char arg0[8] = "tests";
    char *argv[2] = {arg0, nullptr};
    QApplication *app = nullptr;
};

// gtest takes ownership of the environment and runs its SetUp before the first test.
[[maybe_unused]] auto *const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QString runDir()
{
    return rootDir();
}

QString freshDir()
{
    // The counter is never reset, so folders are case1, case2 and so on, unique within a run.
    static int n = 0;
    const QString d = QStringLiteral("%1/case%2").arg(rootDir()).arg(++n);
    QDir().mkpath(d);
    return d;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    // Each pass handles events for at most 5 ms; the last done() is returned even when it turned
    // true at the deadline.
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QImage pattern(int width, int height, unsigned seed)
{
    QImage img(width, height, QImage::Format_RGB32);
    // The state comes only from the seed, so the same seed always gives the same picture.
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // The noise takes bits 16 to 19 of the state, giving 0 to 15.
            const int noise = int((state >> 16) & 15);
            // The sine gives red from 7 to 247; adding noise can reach 262, so the sum is clamped.
            const int r = int(127 + 120 * std::sin(x * 0.031 + seed));
            // Green runs from 0 on the top row to 255 on the bottom. With height 1, qMax avoids
            // dividing by zero and the single row gets 0.
            const int g = (y * 255) / qMax(1, height - 1);
            // (x ^ y) & 0x3F is 0 to 63; times 3 plus noise gives 0 to 204.
            const int b = ((x ^ y) & 0x3F) * 3 + noise;
            row[x] = qRgb(qBound(0, r + noise, 255), g, qBound(0, b, 255));
        }
    }
    return img;
}

QByteArray encodeJpeg(const QImage &image, const JpegOptions &opt)
{
    // With the standard error manager a libjpeg error ends the process instead of returning.
    jpeg_compress_struct ci{};
    jpeg_error_mgr err{};
    ci.err = jpeg_std_error(&err);
    jpeg_create_compress(&ci);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates `out` with malloc and sets `size` at finish; it is released with free
    // below.
    jpeg_mem_dest(&ci, &out, &size);
    ci.image_width = JDIMENSION(image.width());
    ci.image_height = JDIMENSION(image.height());
    // gray wins when both gray and cmyk are set.
    ci.input_components = opt.gray ? 1 : opt.cmyk ? 4 : 3;
    ci.in_color_space = opt.gray ? JCS_GRAYSCALE : opt.cmyk ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space is set first.
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, opt.quality, TRUE);
    if (opt.cmyk)
        ci.write_Adobe_marker = TRUE;
    if (opt.progressive)
        jpeg_simple_progression(&ci);
    // libjpeg accepts the ICC profile only after jpeg_start_compress and before the first
    // scanline.
    jpeg_start_compress(&ci, TRUE);
    if (!opt.icc.isEmpty())
        jpeg_write_icc_profile(&ci, reinterpret_cast<const JOCTET *>(opt.icc.constData()), unsigned(opt.icc.size()));
    // Sized for four bytes per pixel, the widest case; the gray and RGB paths use the front of it.
    std::vector<unsigned char> row(size_t(image.width()) * 4);
    // Converted to RGB32 so every scanline can be read as QRgb values.
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    while (ci.next_scanline < ci.image_height) {
        const auto *s = reinterpret_cast<const QRgb *>(src.constScanLine(int(ci.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            if (opt.gray) {
                // qGray weights the channels as (11 R + 16 G + 5 B) / 32.
                row[size_t(x)] = (unsigned char)qGray(s[x]);
            } else if (opt.cmyk) {
                // Inverted CMYK with K = 255 (no black): the stored values equal R, G, B.
                row[size_t(x) * 4] = (unsigned char)qRed(s[x]);
                row[size_t(x) * 4 + 1] = (unsigned char)qGreen(s[x]);
                row[size_t(x) * 4 + 2] = (unsigned char)qBlue(s[x]);
                row[size_t(x) * 4 + 3] = 255;
            } else {
                row[size_t(x) * 3] = (unsigned char)qRed(s[x]);
                row[size_t(x) * 3 + 1] = (unsigned char)qGreen(s[x]);
                row[size_t(x) * 3 + 2] = (unsigned char)qBlue(s[x]);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&ci, &r, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    // The buffer is copied into the QByteArray before it is freed.
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    free(out);
    return bytes;
}

bool writeJpeg(const QString &path, const QImage &image, const JpegOptions &opt)
{
    return writeFile(path, encodeJpeg(image, opt));
}

// Uses libjpeg's default output colour space, so components is whatever libjpeg produces for the
// file, and each row is written straight into its place in `pixels`.
Decoded rawDecode(const QByteArray &jpeg)
{
    Decoded d;
    jpeg_decompress_struct ci{};
    jpeg_error_mgr err{};
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&ci, TRUE);
    jpeg_start_decompress(&ci);
    d.width = int(ci.output_width);
    d.height = int(ci.output_height);
    d.components = ci.output_components;
    d.pixels.resize(size_t(d.width) * size_t(d.height) * size_t(d.components));
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW r = d.pixels.data() + size_t(ci.output_scanline) * size_t(d.width) * size_t(d.components);
        jpeg_read_scanlines(&ci, &r, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return d;
}

DiskFullAfter::DiskFullAfter(long bytes)
{
    // Past the limit a write fails with EFBIG once the signal that would end us is ignored.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    // Only the soft limit changes, and the old one is kept for the destructor. With 1000, any file
    // write past byte 1000 fails.
    getrlimit(RLIMIT_FSIZE, &r);
    m_old = r.rlim_cur;
    r.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &r);
}

DiskFullAfter::~DiskFullAfter()
{
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    // Only the soft limit is restored, to the value saved before.
    r.rlim_cur = rlim_t(m_old);
    setrlimit(RLIMIT_FSIZE, &r);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A short write also counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// m_had tells an unset variable from an empty one, which qgetenv alone cannot.
ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
    // tzset makes localtime and the other C time functions use the new TZ.
    if (std::strcmp(name, "TZ") == 0)
        tzset();
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
    // Run again so the C library drops the test's zone.
    if (std::strcmp(m_name, "TZ") == 0)
        tzset();
}

} // namespace testing_support

// Unlike waitFor, this returns true as soon as done() holds, and between 20 ms slices of events it
// sleeps 1 ms.
bool testing_support::processEventsUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

QByteArray testing_support::jpegtran(const QString &file, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("jpegtran"), args + QStringList{QStringLiteral("-copy"), QStringLiteral("all"), file});
    // Waits up to 30 s; a timeout or a non-zero exit gives an empty result.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

bool testing_support::haveJpegtran()
{
    return !QStandardPaths::findExecutable(QStringLiteral("jpegtran")).isEmpty();
}

// All offsets are counted from the TIFF header. Without a size, IFD0 holds 2 entries (2 + 24 + 4 =
// 30 bytes), so IFD1 is at 38 and the thumbnail at 68. With a size, IFD0 holds 3 entries (42
// bytes), the EXIF IFD is at 50, IFD1 at 80 and the thumbnail at 110.
QByteArray testing_support::withExifOrientation(const QByteArray &jpeg, int orientation, bool little,
                                               const QByteArray &thumbnail, QSize pixelSize)
{
    QByteArray tiff = little ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
    // Writes 16 bits in the chosen byte order.
    const auto u16 = [&](int v) {
        tiff += char(little ? v & 0xFF : v >> 8);
        tiff += char(little ? v >> 8 : v & 0xFF);
    };
    const auto u32 = [&](int v) {
        // Writes 32 bits as two halves, low half first for little-endian.
        little ? (u16(v & 0xFFFF), u16(v >> 16)) : (u16(v >> 16), u16(v & 0xFFFF));
    };
    const bool sized = pixelSize.isValid(), thumbed = !thumbnail.isEmpty();
    const int entries0 = 2 + (sized ? 1 : 0);
    const int ifd0Size = 2 + entries0 * 12 + 4, smallIfd = 2 + 2 * 12 + 4;
    const int exifIfd = 8 + ifd0Size, ifd1 = exifIfd + (sized ? smallIfd : 0), thumbAt = ifd1 + smallIfd;
    u32(8); // IFD0 right after the header
    u16(entries0); // something else first
    u16(0x010F), u16(2), u32(4), u32(0);
    // A SHORT value sits in the first two bytes of the 4-byte field in either byte order, so the
    // second u16 pads.
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    if (sized)
        u16(0x8769), u16(4), u32(1), u32(exifIfd);
    // IFD0's next-IFD link points at IFD1 only when there is a thumbnail, and is 0 otherwise.
    u32(thumbed ? ifd1 : 0);
    if (sized) {
        u16(2);
        u16(0xA002), u16(4), u32(1), u32(pixelSize.width());
        u16(0xA003), u16(4), u32(1), u32(pixelSize.height());
        u32(0);
    }
    if (thumbed) {
        u16(2);
        u16(0x0201), u16(4), u32(1), u32(thumbAt);
        u16(0x0202), u16(4), u32(1), u32(int(thumbnail.size()));
        u32(0);
        tiff += thumbnail;
    }
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    // The APP1 length counts its own two bytes but not the marker; for example, a 100-byte body
    // gives 102.
    const int length = int(body.size()) + 2;
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
    // The segment goes right after the first two bytes (SOI), before every segment already there.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

