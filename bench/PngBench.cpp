/*
 * Benchmarks PNG work on one 24 MP photo, each of ours set against libpng or zlib: decoding 8-bit
 * files plain and Adam7, decoding a 16-bit file down to 8 bits, bare inflate of the image data as
 * a floor, and encoding at zlib level 1. The inputs are built once on first use and kept in
 * function statics: png24 fills both of its files in one call, png48 derives its file from the
 * same photo, and bitmap24 decodes the plain file back into a bitmap. libpngWrite is the shared
 * libpng writer used both to build inputs and as the encode reference.
 */
#include "BenchSupport.h"
#include "Bitmap.h"
#include "PNGImage.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// libpng writing rows of 8 or 16-bit RGB (or BGR) at zlib level 1, with its own filter choice or
// none.
struct LibpngRows {
    // Bit depth per sample, 8 or 16; the colour type is always RGB.
    int width, height, depth;
    bool adam7, filterNone, bgr;
    // Returns row y's bytes, which must stay valid until libpngWrite returns; libpng only reads
    // them.
    std::function<const uint8_t *(int y)> row;
};

QByteArray libpngWrite(const LibpngRows &p)
{
    QByteArray out;
    // The write callback is a captureless lambda passed as a plain function pointer, so it reaches
    // this call's buffer through this static, set anew on each call.
    static QByteArray *sink;
    sink = &out;
    png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(w);
    png_set_write_fn(
        w, nullptr,
        [](png_structp, png_bytep d, size_t n) { sink->append(reinterpret_cast<const char *>(d), qsizetype(n)); },
        nullptr);
    // Level 1 here matches the DeflateLevel given to our encoder, so both sides compress alike.
    png_set_compression_level(w, 1);
    if (p.filterNone)
        png_set_filter(w, 0, PNG_FILTER_NONE);
    png_set_IHDR(w, info, png_uint_32(p.width), png_uint_32(p.height), p.depth, PNG_COLOR_TYPE_RGB,
                 p.adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w, info);
    // Rows come in blue-first order; libpng swaps them to the RGB order the file stores.
    if (p.bgr)
        png_set_bgr(w);
    // One pointer per row lets png_write_image write all rows, including the seven Adam7 passes,
    // in one call.
    std::vector<png_bytep> rows(size_t(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(p.row(y));
    png_write_image(w, rows.data());
    png_write_end(w, info);
    png_destroy_write_struct(&w, &info);
    return out;
}

// The 24 MP photo as a PNG of ours, plain and Adam7 (the latter written by libpng).
const QByteArray &png24(bool adam7)
{
    // An empty array marks a file not built yet.
    static QByteArray plain, interlaced;
    QByteArray &slot = adam7 ? interlaced : plain;
    if (!slot.isEmpty())
        return slot;
    const TBitmap &bmp = benchPhoto24();
    TPNGImage png;
    png.assign(bmp);
    png.DeflateLevel = 1;
    // Both files are made on the first call for either, so the other slot is already filled on
    // later calls.
    plain = png.saveToBytes();
    // Adam7 through libpng, from the same pixels.
    interlaced =
        libpngWrite({bmp.width(), bmp.height(), 8, true, false, true, [&](int y) { return bmp.constScanLine(y); }});
    return slot;
}

// The 24 MP photo as a 16-bit RGB PNG, as raw converters and editors save them: the low bytes
// carry the detail a 16-bit picture has, so the compressor meets real samples.
const QByteArray &png48()
{
    static const QByteArray file = [] {
        const TBitmap &bmp = benchPhoto24();
        const size_t w = size_t(bmp.width());
        // Six bytes per pixel: three samples of two bytes each.
        std::vector<uint8_t> rgb(w * size_t(bmp.height()) * 6);
        // Fixed seed, so the low bytes, and the file, come out the same every run.
        uint32_t noise = 12345;
        for (int y = 0; y < bmp.height(); ++y) {
            const uint8_t *s = bmp.constScanLine(y);
            uint8_t *d = rgb.data() + size_t(y) * w * 6;
            for (size_t x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // A linear congruential step; its top 8 bits become each sample's low byte.
                    noise = noise * 1664525u + 1013904223u;
                    // PNG stores 16-bit samples high byte first: the photo's byte goes high, with
                    // the three bytes of each source pixel taken in reverse order, so bgr stays
                    // false.
                    d[6 * x + 2 * size_t(c)] = s[3 * x + 2 - size_t(c)];
                    d[6 * x + 2 * size_t(c) + 1] = uint8_t(noise >> 24);
                }
            }
        }
        return libpngWrite({bmp.width(), bmp.height(), 16, false, false, false,
                            [&](int y) { return rgb.data() + size_t(y) * w * 6; }});
    }();
    return file;
}

const TBitmap &bitmap24()
{
    static TBitmap b = [] {
        TPNGImage p;
        // Decoded from our own plain file, and copied so the bitmap outlives p.
        p.loadFromBytes(png24(false));
        TBitmap c;
        c.assign(p.bitmap());
        return c;
    }();
    return b;
}

} // namespace

static void PngDecodeOurs(benchmark::State &state)
{
    // Arg 0 decodes the plain file, Arg 1 the Adam7 one.
    const QByteArray &data = png24(state.range(0) != 0);
    for (auto _ : state) {
        TPNGImage img;
        img.loadFromBytes(data);
        // Using the first row keeps the decode from being optimised away.
        benchmark::DoNotOptimize(img.bitmap().constScanLine(0));
    }
}
BENCHMARK(PngDecodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference: libpng's simplified reader into a plain RGB buffer.
static void PngDecodeLibpng(benchmark::State &state)
{
    const QByteArray &data = png24(state.range(0) != 0);
    for (auto _ : state) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&img, data.constData(), size_t(data.size()));
        // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 3
        // bytes a pixel here.
        img.format = PNG_FORMAT_BGR;
        std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
        // Row stride 0 lets libpng use the width times the pixel size.
        png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr);
        benchmark::DoNotOptimize(buf.data());
    }
}
BENCHMARK(PngDecodeLibpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 16-bit picture brought to 8 bits: ours against libpng told to do the same (the high byte of
// each sample, blue first), row by row into one buffer.
static void Png16DecodeOurs(benchmark::State &state)
{
    const QByteArray &data = png48();
    for (auto _ : state) {
        TPNGImage img;
        img.loadFromBytes(data);
        benchmark::DoNotOptimize(img.bitmap().constScanLine(0));
    }
}
BENCHMARK(Png16DecodeOurs)->Unit(benchmark::kMillisecond);

static void Png16DecodeLibpng(benchmark::State &state)
{
    const QByteArray &data = png48();
    for (auto _ : state) {
        png_structp r = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(r);
        static const QByteArray *src;
        // Read position into src, reset for every decode, since the callback can capture nothing.
        static size_t at;
        src = &data;
        at = 0;
        png_set_read_fn(r, nullptr, [](png_structp, png_bytep d, size_t n) {
            std::memcpy(d, src->constData() + at, n);
            at += n;
        });
        png_read_info(r, info);
        png_set_strip_16(r);
        png_set_bgr(r);
        // Updates the info for strip_16 and bgr, so the rows read next are 3 bytes a pixel.
        png_read_update_info(r, info);
        const size_t w = png_get_image_width(r, info), h = png_get_image_height(r, info);
        std::vector<uint8_t> buf(w * h * 3);
        for (size_t y = 0; y < h; ++y)
            png_read_row(r, buf.data() + y * w * 3, nullptr);
        png_read_end(r, nullptr);
        png_destroy_read_struct(&r, &info, nullptr);
        benchmark::DoNotOptimize(buf.data());
    }
}
BENCHMARK(Png16DecodeLibpng)->Unit(benchmark::kMillisecond);

// The floor: zlib's bare inflate of the same image data.
static void PngInflateFloor(benchmark::State &state)
{
    const QByteArray &data = png24(false);
    QByteArray stream;
    // Chunks start after the 8-byte signature; each is a 4-byte big-endian length, a 4-byte type,
    // the data and a 4-byte CRC, hence the step of 12 + len.
    for (qsizetype at = 8; at < data.size();) {
        const uint32_t len = uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
                             uint32_t(uint8_t(data[at + 2])) << 8 | uint8_t(data[at + 3]);
        if (data.mid(at + 4, 4) == "IDAT")
            stream += data.mid(at + 8, len);
        at += 12 + len;
    }
    // Room for a 6000 × 4000 picture of 3-byte pixels plus one filter byte per row: 72,000,000 +
    // 4,000 bytes.
    std::vector<uint8_t> out(size_t(6000) * 4000 * 3 + 4000);
    for (auto _ : state) {
        // uncompress writes back the length it produced, so n is reset on every pass.
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size()));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(PngInflateFloor)->Unit(benchmark::kMillisecond);

static void PngEncodeOurs(benchmark::State &state)
{
    TPNGImage png;
    png.assign(bitmap24());
    // Only saveToBytes is timed; assign runs once before the loop.
    png.DeflateLevel = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(png.saveToBytes().size());
}
BENCHMARK(PngEncodeOurs)->Unit(benchmark::kMillisecond);

// The reference: libpng writing the same pixels, filter "none", the same zlib level.
static void PngEncodeLibpng(benchmark::State &state)
{
    const TBitmap &b = bitmap24();
    for (auto _ : state) {
        const QByteArray out =
            libpngWrite({b.width(), b.height(), 8, false, true, true, [&](int y) { return b.constScanLine(y); }});
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(PngEncodeLibpng)->Unit(benchmark::kMillisecond);
