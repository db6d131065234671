// Playing an animation: the processor time the viewer spends, against the wall-clock time it
// plays (one core's whole time).
#include "Animation.h"
#include "Animations.h"
#include "MainUnit.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// 500 x 500, 100 frames at 20 ms: bands that move a little each frame, as a banner's do.
QString movingGif(const QTemporaryDir &dir)
{
    const QSize size(500, 500);
    std::vector<testing_support::TestFrame> frames;
    for (int k = 0; k < 100; ++k) {
        QImage image(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const int band = ((x + y + 5 * k) / 10) % 200;
                row[x] = qRgb(band, 255 - band, (band * 7) % 256);
            }
        }
        frames.push_back({image, {}, 20});
    }
    const QString path = dir.filePath(QStringLiteral("moving.gif"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(testing_support::MakeGif(size, frames, 0));
    return path;
}

void animationCpu(benchmark::State &state)
{
    const QTemporaryDir dir;
    const QString gif = movingGif(dir);
    TMainForm form;
    form.resize(800, 700);
    form.show();
    form.OpenImage(gif);
    if (!form.animation() || !form.animation()->active()) {
        state.SkipWithError("the GIF does not play");
        return;
    }
    double cpu = 0, wall = 0;
    int shown = 0;
    for (auto _ : state) {
        // Waiting in the event loop, as the program does: no polling of our own.
        QEventLoop loop;
        const int before = form.animation()->shownCount();
        const double c0 = cpuMs();
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += cpuMs() - c0;
        wall += 2000;
        shown += form.animation()->shownCount() - before;
    }
    // Fewer frames than the delays ask for would be cheap for the wrong reason.
    if (shown < int(state.iterations()) * 90)
        state.SkipWithError("frames were dropped");
    state.counters["ours_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["ref_ms"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
    state.counters["frames"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(animationCpu)->Name("AnimationCpuPaired")->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
