// What pictures need before they show as meant: turning by EXIF orientation, colour through a
// profile, an 800 MP JPEG's first picture within the memory budget; and turning a JPEG without
// a second compression.
#include "BenchSupport.h"
#include "Bitmap.h"
#include "ColorManage.h"
#include "Exif.h"
#include "JPEG.h"
#include "JpegTransform.h"
#include "SafeFile.h"
#include "Profiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>
#include <lcms2.h>

namespace {

// A writable copy of the photo's pixels that shares nothing.
void freshCopy(TBitmap &into)
{
    // The non-const scanLine call is made only for its effect on into after assign; the pointer it
    // returns is discarded.
    into.assign(benchPhoto24());
    into.scanLine(0);
}

} // namespace

static void ColourToSrgbPaired(benchmark::State &state)
{
    TBitmap ours, ref;
    // One Display P3 to sRGB transform is built before the timing, with 8-bit BGR in and out and
    // the perceptual intent, and it is used by the lcms2 side only.
    const QByteArray profile = testing_support::displayP3Profile();
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    pairedRun(
        state, [&] { ConvertToDisplay(ours, profile); },
        [&] {
            // The same rows, one call: what lcms2 does on its own.
            uint8_t *base = ref.scanLine(0);
            // The whole bitmap is converted in place in one call: width pixels per line, height
            // lines, with the same stride for input and output.
            cmsDoTransformLineStride(t, base, base, cmsUInt32Number(ref.width()), cmsUInt32Number(ref.height()),
                                     cmsUInt32Number(ref.bytesPerLine()), cmsUInt32Number(ref.bytesPerLine()), 0, 0);
        },
        [&] {
            // Both sides convert in place, so both bitmaps are restored before each pair. A second
            // pass would otherwise convert pixels that were already converted.
            freshCopy(ours);
            freshCopy(ref);
        });
    // The transform is deleted before the profiles it was built from.
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}
BENCHMARK(ColourToSrgbPaired)->Unit(benchmark::kMillisecond)->Iterations(6);

static void OrientPaired(benchmark::State &state)
{
    const TBitmap &src = benchPhoto24();
    // EXIF orientation 6 means a quarter turn clockwise, which is what the reference side does by
    // hand.
    pairedRun(
        state, [&] { benchmark::DoNotOptimize(OrientBitmap(src, 6).constScanLine(0)); },
        [&] {
            // A quarter turn clockwise, pixel by pixel.
            const int w = src.width(), h = src.height();
            TBitmap dst;
            // The width and height swap, so a 6000 x 4000 source gives a 4000 x 6000 destination.
            dst.allocate(h, w, TPixelFormat::pf24bit);
            const uint8_t *s = src.constScanLine(0);
            const qsizetype sStride = src.bytesPerLine();
            uint8_t *d = dst.scanLine(0);
            const qsizetype dStride = dst.bytesPerLine();
            // Destination pixel (x, y) comes from source column y, row h-1-x. So the destination's
            // top-left pixel is the source's bottom-left, and its top-right is the source's
            // top-left.
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < h; ++x)
                    std::memcpy(d + y * dStride + x * 3, s + (h - 1 - x) * sStride + y * 3, 3);
            benchmark::DoNotOptimize(dst.constScanLine(0));
        });
}
BENCHMARK(OrientPaired)->Unit(benchmark::kMillisecond)->Iterations(6);

namespace {

// A 40,000 x 20,000 photo-like JPEG, made once and kept between runs (it takes a while).
QString gigapixelJpeg()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/pictlane-bench");
    const QString path = dir + QStringLiteral("/800mp.jpg");
    // The file is kept in the temporary folder across runs; when it exists, it is returned without
    // being checked.
    if (QFile::exists(path))
        return path;
    QDir().mkpath(dir);
    const int width = 40000, height = 20000;
    jpeg_compress_struct ci{};
    jpeg_error_mgr err{};
    ci.err = jpeg_std_error(&err);
    jpeg_create_compress(&ci);
    // Writing to a .part file and renaming it at the end means an interrupted run never leaves a
    // half-written file under the final name.
    const QString part = path + QStringLiteral(".part");
    FILE *f = std::fopen(QFile::encodeName(part).constData(), "wb");
    jpeg_stdio_dest(&ci, f);
    ci.image_width = width;
    ci.image_height = height;
    ci.input_components = 3;
    ci.in_color_space = JCS_RGB;
    jpeg_set_defaults(&ci);
    // Quality is 85, with baseline tables forced.
    jpeg_set_quality(&ci, 85, TRUE);
    jpeg_start_compress(&ci, TRUE);
    // The column wave is computed once: a sine of amplitude 100 over x times 0.003.
    std::vector<int> wave(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        wave[size_t(x)] = int(100 * std::sin(x * 0.003));
    std::vector<JSAMPLE> row(size_t(width) * 3);
    while (ci.next_scanline < ci.image_height) {
        const int y = int(ci.next_scanline);
        const int tilt = int(60 * std::sin(y * 0.002));
        for (int x = 0; x < width; ++x) {
            // A 0 to 15 XOR pattern of x and y adds fine detail to red and green.
            const int detail = ((x * 13) ^ (y * 7)) & 15;
            row[size_t(x) * 3] = JSAMPLE(std::clamp(128 + wave[size_t(x)] + detail, 0, 255));
            // Green ramps from 0 to 199 down the picture. y * 200 reaches about four million at y
            // = 19999, which fits in an int.
            row[size_t(x) * 3 + 1] = JSAMPLE(std::clamp(y * 200 / height + tilt / 4 + detail, 0, 255));
            row[size_t(x) * 3 + 2] = JSAMPLE(std::clamp(128 + tilt + (x / 97 % 2) * 30, 0, 255));
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&ci, &r, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    std::fclose(f);
    QFile::rename(part, path);
    return path;
}

// The largest resident size since the last reset, in MB; resetting starts a new measure.
double peakMb(bool reset)
{
    // VmHWM is reported in kB, so a line of 524288 kB gives 512 MB. If the file or the line is
    // missing, the result is 0.
    double mb = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                mb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    // The value returned is the one read before the reset.
    return mb;
}

} // namespace

static void GigapixelFirstPicturePaired(benchmark::State &state)
{
    const QString path = gigapixelJpeg();
    // The canvas has the 2:1 shape of the 40,000 x 20,000 picture.
    QImage canvas(1280, 640, QImage::Format_RGB32);
    double oursPeak = 0;
    pairedRun(
        state,
        [&] {
            // The peak is reset before each load, so the reading covers only this load and draw.
            peakMb(true);
            TJPEGImage jpeg;
            jpeg.loadFromFile(path);
            QPainter painter(&canvas);
            painter.setClipRect(canvas.rect());
            jpeg.draw(painter, canvas.rect()); // the fitting zoom of a 1280-wide window
            painter.end();
            // The counter keeps the highest peak over all iterations.
            oursPeak = std::max(oursPeak, peakMb(false));
        },
        [&] { decodeRaw(path, 8); }); // libjpeg-turbo's eighth-size decode, the file read the same way
    state.counters["peak_mb"] = oursPeak;
    // The file size is given in MiB.
    state.counters["file_mb"] = double(QFile(path).size()) / (1 << 20);
}
BENCHMARK(GigapixelFirstPicturePaired)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

struct TjFree {
    void operator()(void *h) const { tjDestroy(h); }
};

// A turned picture written as the viewer saves: to a temporary file, synced, renamed.
void saveTurned(const QString &path, const QByteArray &bytes)
{
    TSafeFile f(path, TSafeFile::Access::Shared);
    f.writeAll(bytes);
    f.commit();
}

} // namespace

static void LosslessTurnAndSavePaired(benchmark::State &state)
{
    QFile file(benchJpeg(6000, 4000));
    file.open(QIODevice::ReadOnly);
    const QByteArray jpeg = file.readAll();
    const QString out = QDir::tempPath() + QStringLiteral("/pictlane-bench/turned.jpg");
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/pictlane-bench"));
    // One transform handle is made before the timing and is freed through TjFree when the function
    // returns.
    std::unique_ptr<void, TjFree> h(tjInitTransform());
    pairedRun(
        state,
        [&] {
            // What saving a picture turned a quarter does: the turn, then the durable write.
            saveTurned(out, TransformJpegLossless(jpeg, 6, false));
        },
        [&] {
            tjtransform xf{};
            xf.op = TJXOP_ROT90;
            // TJXOP_ROT90 turns a quarter clockwise. TJXOPT_PERFECT makes the transform refuse,
            // rather than trim, edge blocks that cannot be turned losslessly.
            xf.options = TJXOPT_PERFECT;
            unsigned char *dst = nullptr;
            unsigned long size = 0;
            tjTransform(h.get(), reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size(),
                        1, &dst, &size, &xf, 0);
            // The output buffer is allocated by tjTransform and must be released with tjFree.
            tjFree(dst);
        });
}
BENCHMARK(LosslessTurnAndSavePaired)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Against the turn through pixels: decode, turn, compress and save as any edit is saved.
static void LosslessVsPixelTurnPaired(benchmark::State &state)
{
    QFile file(benchJpeg(6000, 4000));
    file.open(QIODevice::ReadOnly);
    const QByteArray jpeg = file.readAll();
    const QString out = QDir::tempPath() + QStringLiteral("/pictlane-bench/turned.jpg");
    pairedRun(
        state, [&] { saveTurned(out, TransformJpegLossless(jpeg, 6, false)); },
        [&] {
            TJPEGImage source;
            // QBuffer takes a non-const pointer, but the buffer is opened read-only, so jpeg is
            // not changed.
            QBuffer in(const_cast<QByteArray *>(&jpeg));
            in.open(QIODevice::ReadOnly);
            source.loadFromStream(in);
            TJPEGImage turned;
            turned.assign(OrientBitmap(source.bitmap(), 6));
            // The pixel turn re-encodes at quality 90 before the same durable save.
            turned.setEncodeQuality(90);
            TSafeFile f(out, TSafeFile::Access::Shared);
            turned.saveToStream(f);
            f.commit();
        });
}
BENCHMARK(LosslessVsPixelTurnPaired)->Unit(benchmark::kMillisecond)->MinTime(3.0);
