// Thumbnails. Cold: a folder of 24 MP photos with nothing in the shared cache, the queue on every
// core against libjpeg-turbo's eighth-size decodes of the same files on every core (the floor),
// and against a peer: gdk-pixbuf-thumbnailer, one process a file as desktops run it, and the same
// work in-process through GdkPixbuf where its headers are installed. Warm: the
// first screen of a large folder whose thumbnails are all in the cache.
#include "BenchSupport.h"
#include "ShView.h"
#include "ThumbnailQueue.h"
#include "ThumbnailStore.h"

#include <QAbstractItemView>
#include <QApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include <unistd.h>

#ifdef PICTLANE_BENCH_GDK_PIXBUF
// GLib's headers name a member "signals", which Qt's keywords would replace.
#undef signals
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace {

// count names for one photo: links, so the page cache holds one file for every side alike.
QStringList photoFolder(const QTemporaryDir &dir, int count)
{
    const QByteArray photo = QFile::encodeName(benchJpeg(6000, 4000));
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        if (link(photo.constData(), QFile::encodeName(path).constData()) == 0)
            paths << path;
    }
    return paths;
}

// work(i) for every index, spread over every core.
template <typename Work> double onEveryCore(int count, Work work)
{
    QElapsedTimer t;
    t.start();
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < std::max(1, QThread::idealThreadCount()); ++c)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                work(i);
        });
    for (std::thread &th : threads)
        th.join();
    return double(t.nsecsElapsed()) / 1e6;
}

void thumbnailsCold(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QTemporaryDir dir, cache;
    const QStringList paths = photoFolder(dir, count);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString normal = cache.path() + QStringLiteral("/thumbnails/normal");
    const QString peer = QStandardPaths::findExecutable(QStringLiteral("gdk-pixbuf-thumbnailer"));
    // The peer's work is measured on a tenth of the files and counted for all.
    const int peerCount = std::max(1, count / 10);
    double ours = 0, floor = 0, theirs = 0, inProcess = 0;
    for (auto _ : state) {
        floor += onEveryCore(count, [&](int i) { decodeRaw(paths[i], 8); });
        QDir(cache.path() + QStringLiteral("/thumbnails")).removeRecursively();
        QElapsedTimer t;
        t.start();
        {
            TThumbnailQueue queue(nullptr, 128, [](const QString &) { return TThumbKind::Picture; });
            for (const QString &p : paths)
                queue.thumbnail(p);
            queue.waitIdle();
        }
        ours += double(t.nsecsElapsed()) / 1e6;
        if (QDir(normal).entryList(QDir::Files).size() != count) {
            state.SkipWithError("not every thumbnail was made");
            return;
        }
        if (!peer.isEmpty()) {
            const QTemporaryDir out;
            theirs += onEveryCore(peerCount, [&](int i) {
                          QProcess::execute(peer, {QStringLiteral("-s"), QStringLiteral("128"), paths[i],
                                                   out.filePath(QStringLiteral("%1.png").arg(i))});
                      }) *
                      double(count) / double(peerCount);
        }
#ifdef PICTLANE_BENCH_GDK_PIXBUF
        {
            // What the peer does inside: a scaled load (libjpeg's DCT scaling too) and a PNG written.
            const QTemporaryDir out;
            inProcess += onEveryCore(peerCount, [&](int i) {
                             GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(
                                 QFile::encodeName(paths[i]).constData(), 128, 128, nullptr);
                             if (!pixbuf)
                                 return;
                             gdk_pixbuf_save(pixbuf,
                                             QFile::encodeName(out.filePath(QStringLiteral("%1.png").arg(i))).constData(),
                                             "png", nullptr, nullptr);
                             g_object_unref(pixbuf);
                         }) *
                         double(count) / double(peerCount);
            if (QDir(out.path()).entryList(QDir::Files).size() != peerCount) {
                state.SkipWithError("GdkPixbuf made no thumbnail");
                return;
            }
        }
#endif
    }
    state.counters["ours_ms"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
    state.counters["ref_ms"] = benchmark::Counter(floor, benchmark::Counter::kAvgIterations);
    if (!peer.isEmpty())
        state.counters["peer_ms"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
    if (inProcess > 0)
        state.counters["peer_lib_ms"] = benchmark::Counter(inProcess, benchmark::Counter::kAvgIterations);
}
BENCHMARK(thumbnailsCold)->Name("ThumbnailsColdPaired")->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A folder of 10,000 photos whose thumbnails are all in the shared cache: the time from choosing
// the folder to the first screen of thumbnails painted, against reading those thumbnails' PNGs
// alone.
void thumbnailsWarm(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QTemporaryDir dir, cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString small = dir.filePath(QStringLiteral("source.jpg"));
    QFile::copy(benchJpeg(640, 480), small);
    QImage thumb(128, 96, QImage::Format_RGB32);
    thumb.fill(qRgb(90, 120, 150));
    QDir().mkpath(dir.filePath(QStringLiteral("photos")));
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("photos/p%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        link(QFile::encodeName(small).constData(), QFile::encodeName(path).constData());
        WriteThumbnail(ThumbSourceOf(path), TThumbSize::Normal, thumb, QStringLiteral("image/jpeg"));
        paths << path;
    }
    double ours = 0, alone = 0, afterList = 0;
    int onScreen = 0;
    for (auto _ : state) {
        TThumbnailQueue queue(nullptr, 128, [](const QString &) { return TThumbKind::Picture; });
        TFileView list;
        list.resize(1000, 700);
        list.SetViewStyle(TViewStyle::vsIcon);
        list.SetThumbnails(&queue);
        list.show();
        QApplication::processEvents();
        const TIdList folder = TShellFolder::Desktop()->ParseDisplayName(dir.filePath(QStringLiteral("photos")));
        QElapsedTimer t;
        t.start();
        list.SetFolder(folder.get());
        QAbstractItemView *view = list.currentView();
        qint64 listedAt = -1; // when the folder's names were in
        const auto visible = [&] {
            std::vector<QModelIndex> rows;
            for (int row = 0; row < std::min(list.Count(), 400); ++row) {
                const QModelIndex at = view->model()->index(row, 0);
                if (view->visualRect(at).intersects(view->viewport()->rect()))
                    rows.push_back(at);
            }
            return rows;
        };
        for (;;) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            if (listedAt < 0 && list.Count() > 0)
                listedAt = t.nsecsElapsed();
            const std::vector<QModelIndex> rows = visible();
            if (!rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const QModelIndex &at) {
                    return view->model()->data(at, Qt::DecorationRole).typeId() == QMetaType::QPixmap;
                })) {
                view->viewport()->repaint();
                onScreen = int(rows.size());
                break;
            }
            if (t.elapsed() > 20000) {
                state.SkipWithError("the first screen never filled");
                return;
            }
        }
        ours += double(t.nsecsElapsed()) / 1e6;
        afterList += double(t.nsecsElapsed() - listedAt) / 1e6;
        // The same thumbnails' PNGs read one after the other.
        t.restart();
        for (int i = 0; i < onScreen; ++i)
            ReadThumbnail(ThumbSourceOf(paths[i]), TThumbSize::Normal);
        alone += double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["ours_ms"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
    state.counters["ref_ms"] = benchmark::Counter(alone, benchmark::Counter::kAvgIterations);
    state.counters["after_list_ms"] = benchmark::Counter(afterList, benchmark::Counter::kAvgIterations);
    state.counters["on_screen"] = onScreen;
}
BENCHMARK(thumbnailsWarm)->Name("ThumbnailsWarmPaired")->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The longest the event loop waits while a shown list's thumbnails of 24 MP photos are made on
// every core, the list scrolled on as they come.
void thumbnailsGap(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QTemporaryDir dir, cache;
    photoFolder(dir, count);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const TIdList folder = TShellFolder::Desktop()->ParseDisplayName(dir.path());
    double worst = 0;
    for (auto _ : state) {
        QDir(cache.path() + QStringLiteral("/thumbnails")).removeRecursively();
        TThumbnailQueue queue(nullptr, 128, [](const QString &) { return TThumbKind::Picture; });
        int made = 0;
        TFileView list;
        list.resize(1000, 700);
        list.SetViewStyle(TViewStyle::vsIcon);
        list.SetThumbnails(&queue);
        const auto ready = queue.onReady;
        queue.onReady = [&](const QString &path) {
            ++made;
            ready(path);
        };
        list.show();
        list.SetFolder(folder.get());
        list.WaitFilled();
        QScrollBar *bar = list.currentView()->verticalScrollBar();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, gap = 0;
        while (made < count && clock.elapsed() < 120000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, now - last);
            last = now;
            // What is in view is done: on to the next screen.
            bar->setValue(std::min(bar->maximum(), bar->value() + (made % 8 == 7 ? bar->pageStep() / 4 : 0)));
        }
        worst = std::max(worst, double(gap) / 1e6);
        if (made < count)
            state.SkipWithError("not every thumbnail came");
    }
    state.counters["gap_ms"] = worst;
    noteWorst("gap_thumbnails", worst);
}
BENCHMARK(thumbnailsGap)->Name("ThumbnailsGap")->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
