/*
 * Benchmarks rotating a 24 MP photo by 30 degrees three ways: RotateBitmap driven by a progress
 * callback like the one RotatePicture gives it, the whole RotatePicture command on a shown main
 * window, and a plain nearest-neighbour loop as a reference. RotateOurs and RotatePlainLoop share
 * one 32-bit copy of the photo from source24MP, built on first use.
 */
#include "BenchSupport.h"
#include "Bitmap.h"
#include "MainUnit.h"
#include "Rotate.h"
#include "StatusBarEx.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const TBitmap &source24MP()
{
    // Converted once, so the rotations read 4-byte pixels and the conversion isn't timed.
    static TBitmap src = [] {
        TBitmap b;
        b.assign(benchPhoto24());
        b.setPixelFormat(TPixelFormat::pf32bit);
        return b;
    }();
    return src;
}

} // namespace

// The pixel work as RotatePicture runs it: gauge and pending events once per row.
static void RotateOurs(benchmark::State &state)
{
    const TBitmap &src = source24MP();
    TStatusBarEx bar;
    bar.show();
    for (auto _ : state) {
        int last = -1;
        TBitmap dst = RotateBitmap(src, 30, [&](int j, int rows) {
            // The percentage of rows done, for example row 40 of 4,000 gives 1; the gauge is set
            // only when it changes.
            const int p = j * 100 / rows;
            if (p != last) {
                last = p;
                bar.setGauge(p);
            }
            QCoreApplication::processEvents();
            return true;
        });
        benchmark::DoNotOptimize(dst.constScanLine(0));
    }
}
BENCHMARK(RotateOurs)->Unit(benchmark::kMillisecond);

// The whole command on a shown window: decode cache, 32-bit copy, rotation, back into the view.
static void RotatePictureWhole(benchmark::State &state)
{
    TMainForm form;
    form.show();
    form.OpenImage(benchJpeg(6000, 4000));
    QCoreApplication::processEvents();
    // A copy taken before the loop; each pass restores it with timing paused, so every rotation
    // starts from the same unrotated picture.
    const TBitmap original = [&] {
        TBitmap b;
        b.assign(*form.shown().CurrentJpeg);
        return b;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        form.shown().CurrentJpeg->assign(original); // rotate the same picture every time
        state.ResumeTiming();
        form.RotatePicture(30);
    }
}
BENCHMARK(RotatePictureWhole)->Unit(benchmark::kMillisecond);

// The reference: a plain nearest-neighbour loop in doubles over the same buffers.
static void RotatePlainLoop(benchmark::State &state)
{
    const TBitmap &src = source24MP();
    const double a = 30 * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const int w = src.width(), h = src.height();
    // The bounding box of the rotated picture plus one; for 6000 × 4000 at 30 degrees that gives
    // 7197 × 6465.
    const int w2 = int(std::lrint(std::fabs(c * w) + std::fabs(s * h))) + 1;
    const int h2 = int(std::lrint(std::fabs(s * w) + std::fabs(c * h))) + 1;
    for (auto _ : state) {
        TBitmap dst;
        dst.allocate(w2, h2, TPixelFormat::pf32bit);
        uint8_t *base = dst.scanLine(0);
        const uint8_t *sbase = src.constScanLine(0);
        for (int j = 0; j < h2; ++j) {
            auto *row = reinterpret_cast<uint32_t *>(base + j * dst.bytesPerLine());
            for (int i = 0; i < w2; ++i) {
                // Each destination pixel is mapped back into the source around both centres;
                // pixels that land outside it are grey.
                const double dx = i - w2 / 2, dy = j - h2 / 2;
                const long X = std::lrint(w / 2.0 + c * dx + s * dy);
                const long Y = std::lrint(h / 2.0 - s * dx + c * dy);
                row[i] = (X >= 0 && X < w && Y >= 0 && Y < h)
                             ? reinterpret_cast<const uint32_t *>(sbase + Y * src.bytesPerLine())[X]
                             : 0x808080u;
            }
        }
        benchmark::DoNotOptimize(dst.constScanLine(0));
    }
}
BENCHMARK(RotatePlainLoop)->Unit(benchmark::kMillisecond);
