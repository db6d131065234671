/*
 * Builds the 24 MP photo in six formats and times opening each one through the plug-in host
 * against the matching plug-in's decode alone. PNG, TIFF and WebP are written here from
 * benchPhoto24; AVIF, HEIC and JPEG XL come from external encoders fed the PNG. Files are cached
 * by index in a static temporary folder. The host searches once for .spi files beside the
 * executable. Both benchmarks skip an index whose file could not be made.
 */
#include "BenchSupport.h"
#include "JPEG.h"
#include "PNGImage.h"
#include "SPIBmp.h"
#include "SPIs.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <tiffio.h>
#include <webp/encode.h>

#include <cstdlib>

namespace {

QTemporaryDir &dir()
{
    // The static folder lasts for the whole run, so files made once are reused by every benchmark.
    static QTemporaryDir d;
    return d;
}

// The 24 MP photo as AVIF, HEIC and JPEG XL (index 3, 4, 5), made from its PNG by the encoders'
// own tools at their fastest; empty where the tool is not installed.
QString encoded(int kind, const QString &png)
{
    // These arrays are indexed by kind - 3, so kind must be 3, 4 or 5.
    const char *const names[] = {"p.avif", "p.heic", "p.jxl"};
    const QString out = dir().filePath(QString::fromLatin1(names[kind - 3]));
    const QStringList args[] = {
        {QStringLiteral("-s"), QStringLiteral("10"), png, out},
        {QStringLiteral("-p"), QStringLiteral("preset=ultrafast"), QStringLiteral("-q"), QStringLiteral("75"), png,
         QStringLiteral("-o"), out},
        {png, out, QStringLiteral("-e"), QStringLiteral("1")},
    };
    const char *const tools[] = {"avifenc", "heif-enc", "cjxl"};
    QProcess p;
    p.start(QString::fromLatin1(tools[kind - 3]), args[kind - 3]);
    // The encoder gets up to ten minutes. A timeout, a nonzero exit or a missing output all give
    // an empty string, which callers treat as a skip.
    if (!p.waitForFinished(600000) || p.exitCode() != 0 || !QFile::exists(out))
        return {};
    return out;
}

// The 24 MP photo as PNG, TIFF and WebP files; index 0, 1, 2 (and 3 to 5 above).
QString picture(int kind)
{
    // An empty entry means the file has not been made yet. A failed encode stays empty, so the
    // tool is run again on the next call.
    static QString files[6];
    if (!files[kind].isEmpty())
        return files[kind];
    if (kind >= 3)
        return files[kind] = encoded(kind, picture(0));
    const TBitmap &b = benchPhoto24();
    const QString path = dir().filePath(kind == 0 ? "p.png" : kind == 1 ? "p.tif" : "p.webp");
    if (kind == 0) {
        TPNGImage png;
        png.assign(b);
        // Deflate level 1 keeps writing the PNG fast.
        png.DeflateLevel = 1;
        png.saveToFile(path);
    } else if (kind == 1) {
        TIFF *t = TIFFOpen(QFile::encodeName(path).constData(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(b.width()));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(b.height()));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
        std::vector<uint8_t> row(size_t(b.width()) * 3);
        for (int y = 0; y < b.height(); ++y) {
            const uint8_t *s = b.constScanLine(y);
            for (int x = 0; x < b.width(); ++x) {
                // The bitmap's bytes are in BGR order, so the first and third bytes are swapped to
                // give the RGB that PHOTOMETRIC_RGB declares.
                row[3 * size_t(x)] = s[3 * x + 2];
                row[3 * size_t(x) + 1] = s[3 * x + 1];
                row[3 * size_t(x) + 2] = s[3 * x];
            }
            TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
        }
        TIFFClose(t);
    } else {
        uint8_t *out = nullptr;
        // WebPEncodeBGR reads the BGR rows directly at quality 75 and returns the encoded size.
        const size_t n = WebPEncodeBGR(b.constScanLine(0), b.width(), b.height(), int(b.bytesPerLine()), 75, &out);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char *>(out), qint64(n));
        WebPFree(out);
    }
    files[kind] = path;
    return path;
}

TSPIs &host()
{
    static TSPIs spis;
    // The flag makes the search run only on the first call.
    static bool searched = false;
    if (!searched) {
        spis.Search(QCoreApplication::applicationDirPath() + "/*.spi");
        searched = true;
    }
    return spis;
}

} // namespace

// Through the host: TSPIBitmap over the file, then into the picture the view holds.
static void PluginOpenThroughHost(benchmark::State &state)
{
    // The host is searched here, so the search is done before any timing starts.
    host();
    const QString path = picture(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("no encoder for this format here");
        return;
    }
    for (auto _ : state) {
        TSPIBitmap bmp;
        bmp.loadFromFile(path);
        TJPEGImage jpeg;
        jpeg.assign(bmp);
        benchmark::DoNotOptimize(jpeg.width());
    }
}
BENCHMARK(PluginOpenThroughHost)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The reference: the same plug-in's decode alone on the file's bytes.
static void PluginDecodeAlone(benchmark::State &state)
{
    const QString path = picture(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("no encoder for this format here");
        return;
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    TInSPI *spi = nullptr; // the plug-in that claims the data
    // The header check is given exactly 2048 bytes; a shorter file is padded with zeros.
    QByteArray head = data.left(2048);
    head.append(QByteArray(2048 - head.size(), '\0'));
    // The first plug-in whose IsSupported accepts the header is used; any later ones are ignored.
    for (TInSPI *s : host().FindSPIs(path))
        if (!spi && s->IsSupported(nullptr, head.constData()))
            spi = s;
    for (auto _ : state) {
        void *h = nullptr, *b = nullptr;
        // The decode reads from memory, and the two buffers it returns are released with free
        // after each iteration.
        spi->GetPicture(data.constData(), data.size(), 1, &h, &b, nullptr, 0);
        benchmark::DoNotOptimize(b);
        std::free(h);
        std::free(b);
    }
}
BENCHMARK(PluginDecodeAlone)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(3.0);
