// Stepping through a folder: the file search flat and recursive against readdir with fnmatch and
// std::filesystem, how late the monitor reports a burst, and a step to the next 24 MP picture
// with and without its decode ahead.
#include "BenchSupport.h"
#include "CFFMoni.h"
#include "FindFile.h"
#include "MainUnit.h"
#include "Preloader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

QTemporaryDir &root()
{
    static QTemporaryDir dir;
    return dir;
}

void makeFiles(const QString &folder, int count)
{
    QDir().mkpath(folder);
    const QByteArray base = QFile::encodeName(folder) + '/';
    for (int i = 0; i < count; ++i) {
        // Two in three are pictures, in both cases.
        const QByteArray name = base + (i % 3 == 0   ? "DSC" + QByteArray::number(i) + ".JPG"
                                        : i % 3 == 1 ? "photo " + QByteArray::number(i) + ".jpg"
                                                     : "scan_" + QByteArray::number(i) + ".png");
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        ::close(fd);
    }
}

QString flatFolder()
{
    static const QString path = [] {
        const QString p = root().path() + "/flat";
        makeFiles(p, 10000);
        return p;
    }();
    return path;
}

QString treeFolder()
{
    static const QString path = [] {
        const QString p = root().path() + "/tree";
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                makeFiles(p + QStringLiteral("/d%1/e%2").arg(i).arg(j), 100);
        return p;
    }();
    return path;
}

// The plain way: readdir, and fnmatch ignoring case, into full paths.
std::vector<std::string> plainFind(const std::string &folder)
{
    std::vector<std::string> out;
    DIR *dir = ::opendir(folder.c_str());
    while (const dirent *e = ::readdir(dir))
        if (::fnmatch("*.jpg", e->d_name, FNM_CASEFOLD) == 0)
            out.push_back(folder + '/' + e->d_name);
    ::closedir(dir);
    return out;
}

void findFlatPaired(benchmark::State &state)
{
    const QString folder = flatFolder();
    const std::string plain = QFile::encodeName(folder).toStdString();
    TFindFile find;
    find.Directory = folder;
    find.Filter = "*.jpg";
    size_t sink = 0;
    pairedRun(
        state,
        [&] {
            find.Execute();
            sink += size_t(find.Files.size());
        },
        [&] { sink += plainFind(plain).size(); });
    if (sink == 0)
        state.SkipWithError("nothing found");
}
BENCHMARK(findFlatPaired)->Name("FindFlatPaired")->MinTime(1)->Unit(benchmark::kMillisecond);

void findTreePaired(benchmark::State &state)
{
    const QString folder = treeFolder();
    TFindFile find;
    find.Directory = folder;
    find.Filter = "*.jpg";
    find.Recurse = true;
    size_t sink = 0;
    pairedRun(
        state,
        [&] {
            find.Execute();
            sink += size_t(find.Files.size());
        },
        [&] {
            std::vector<std::string> out;
            for (const auto &e : std::filesystem::recursive_directory_iterator(folder.toStdString())) {
                const std::string name = e.path().filename().string();
                if (e.is_regular_file() && ::fnmatch("*.jpg", name.c_str(), FNM_CASEFOLD) == 0)
                    out.push_back(e.path().string());
            }
            sink += out.size();
        });
    if (sink == 0)
        state.SkipWithError("nothing found");
}
BENCHMARK(findTreePaired)->Name("FindTreePaired")->MinTime(1)->Unit(benchmark::kMillisecond);

// 1,000 files made at once: one report, and how long after EventTime past the last it comes.
void monitorBurst(benchmark::State &state)
{
    QWidget owner;
    TFFMonitor mon(&owner);
    mon.EventTime = 300;
    int reports = 0;
    QElapsedTimer clock;
    qint64 reportedAt = 0;
    mon.OnFFChange = [&] {
        ++reports;
        reportedAt = clock.elapsed();
    };
    double worstLate = 0;
    static int run = 0; // a fresh folder each time, also over repetitions
    for (auto _ : state) {
        const QString folder = root().path() + QStringLiteral("/burst%1").arg(run++);
        QDir().mkpath(folder);
        mon.setMonitorFolder(folder);
        while (mon.WatchedFolder() != folder)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        reports = 0;
        clock.start();
        makeFiles(folder, 1000);
        const qint64 last = clock.elapsed();
        while (clock.elapsed() < last + 800)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (reports != 1) {
            state.SkipWithError("not one report");
            break;
        }
        worstLate = std::max(worstLate, double(reportedAt - last - mon.EventTime));
    }
    state.counters["late_ms"] = worstLate;
    noteWorst("monitor_late", worstLate);
}
BENCHMARK(monitorBurst)->Name("MonitorBurst")->Iterations(5)->Unit(benchmark::kMillisecond);

// A window on a folder of three copies of the 24 MP photo.
std::unique_ptr<TMainForm> formOnPhotos()
{
    const QString folder = root().path() + "/photos";
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        for (const char *n : {"/1.jpg", "/2.jpg", "/3.jpg"})
            QFile::copy(benchJpeg(6000, 4000), folder + n);
    }
    auto f = std::make_unique<TMainForm>();
    f->show();
    // The 1:1 view, as a user who turned fitting off has it (FitOpenPaired measures the fitted one).
    if (f->settings().FitToWindow)
        f->FitMenuClick();
    f->SelectFolder(folder);
    f->FindFile1->WaitSearched();
    return f;
}

// A step to a picture decoded ahead, against putting an already decoded picture on show; both
// until the window is painted, as the user sees them.
void stepPreloaded(benchmark::State &state)
{
    const auto form = formOnPhotos();
    form->Arrow2Click();
    TJPEGImage decoded;
    decoded.loadFromFile(benchJpeg(6000, 4000));
    decoded.DIBNeeded();
    pairedRun(
        state,
        [&] {
            form->Arrow2Click();
            form->repaint();
        },
        [&] {
            form->Image1->picture().assign(&decoded);
            form->TrackBar1Change();
            form->repaint();
        },
        [&] { form->preloader()->waitIdle(); });
    if (!form->shown().CurrentJpeg->hasBitmap())
        state.SkipWithError("nothing shown");
}
BENCHMARK(stepPreloaded)->Name("StepPreloadedPaired")->Iterations(30)->Unit(benchmark::kMillisecond);

// A 24 MP JPEG opened with fit on into a view of about 1280 x 800, until the window is painted,
// against one full raw libjpeg-turbo decode: the fitted view must not wait for full-size pixels.
void fitOpen(benchmark::State &state)
{
    const auto form = formOnPhotos();
    form->stopDecodingAhead();
    form->resize(1290, 880);
    if (!form->settings().FitToWindow)
        form->FitMenuClick();
    QApplication::processEvents();
    const QString folder = root().path() + "/photos";
    int next = 0;
    double eighthMs = 0;
    pairedRun(
        state,
        [&] {
            form->OpenImage(folder + (next++ % 2 ? "/1.jpg" : "/2.jpg"));
            form->repaint();
        },
        [&] { decodeRaw(benchJpeg(6000, 4000)); },
        [&] {
            // The floor: libjpeg's eighth-size decode alone, which reads every byte of the file.
            QElapsedTimer t;
            t.start();
            decodeRaw(benchJpeg(6000, 4000), 8);
            eighthMs += double(t.nsecsElapsed()) / 1e6;
        });
    state.counters["eighth_ms"] = eighthMs / double(state.iterations());
    state.counters["view_w"] = form->Image1->width();
    state.counters["view_h"] = form->Image1->height();
    if (form->Image1->width() > 1280 || form->Image1->height() > 800 || form->Image1->width() < 1000)
        state.SkipWithError("not fitted into about 1280 x 800");
    form->FitMenuClick(); // off again for the benches after this one
}
BENCHMARK(fitOpen)->Name("FitOpenPaired")->Iterations(20)->Unit(benchmark::kMillisecond);

// A step to the next picture (decoded ahead) on the whole screen, against the same step in a
// window with fit on: the whole screen must cost nothing more.
void fullScreenStep(benchmark::State &state)
{
    const auto full = formOnPhotos();
    full->FullScreenMenuClick();
    const auto window = formOnPhotos();
    if (!window->settings().FitToWindow)
        window->FitMenuClick();
    QApplication::processEvents();
    full->Arrow2Click();
    window->Arrow2Click();
    pairedRun(
        state,
        [&] {
            full->Arrow2Click();
            full->repaint();
        },
        [&] {
            window->Arrow2Click();
            window->repaint();
        },
        [&] {
            full->preloader()->waitIdle();
            window->preloader()->waitIdle();
        });
    if (!full->isFullScreen())
        state.SkipWithError("not on the whole screen");
    window->FitMenuClick(); // off again for the benches after this one
}
BENCHMARK(fullScreenStep)->Name("FullScreenStepPaired")->Iterations(20)->Unit(benchmark::kMillisecond);

// A step with nothing decoded ahead, against one raw libjpeg-turbo decode of the same file.
void stepCold(benchmark::State &state)
{
    const auto form = formOnPhotos();
    form->stopDecodingAhead();
    pairedRun(
        state, [&] { form->Arrow2Click(); }, [&] { decodeRaw(benchJpeg(6000, 4000)); });
}
BENCHMARK(stepCold)->Name("StepColdPaired")->Iterations(10)->Unit(benchmark::kMillisecond);

// A ZIP of 500 copies of the 3 MP photo, stored as picture archives store JPEGs.
QString photoZip()
{
    const QString path = root().path() + "/pages.zip";
    if (QFileInfo::exists(path))
        return path;
    QFile photo(benchJpeg(2048, 1536));
    photo.open(QIODevice::ReadOnly);
    const QByteArray bytes = photo.readAll();
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_store(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (int i = 1; i <= 500; ++i) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, QStringLiteral("page%1.jpg").arg(i, 3, 10, QLatin1Char('0')).toUtf8().constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, bytes.size());
        archive_write_header(a, e);
        archive_write_data(a, bytes.constData(), size_t(bytes.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

// The next picture of an archive, taken out and shown, against the same picture opened from a
// folder. first runs once before (a step that fills a cache, for one); each step starts from
// place. False when no picture came.
bool pairedArchiveStep(benchmark::State &state, const QString &archive, int place, const QString &inFolder,
                       const std::function<void(TMainForm &)> &first = {})
{
    TMainForm fromArchive;
    fromArchive.show();
    fromArchive.ShowArchive(archive);
    fromArchive.stopDecodingAhead();
    if (first)
        first(fromArchive);
    TMainForm fromFolder;
    fromFolder.show();
    fromFolder.stopDecodingAhead();
    pairedRun(
        state, [&] { fromArchive.Arrow2Click(); }, [&] { fromFolder.OpenImage(inFolder); },
        [&] {
            fromArchive.steps().Label1Tag = place;
            fromFolder.shown().FirstOpen = true; // the same file again is opened again
        });
    return fromArchive.shown().CurrentJpeg && fromArchive.shown().CurrentJpeg->width() > 0 &&
           QFileInfo(fromArchive.shown().CurrentFile).fileName() == QFileInfo(inFolder).fileName();
}

// The next picture in the middle of that archive against the same picture from a folder.
void archiveStep(benchmark::State &state)
{
    const QString folder = root().path() + "/page";
    QDir().mkpath(folder);
    QFile::copy(benchJpeg(2048, 1536), folder + "/page250.jpg");
    if (!pairedArchiveStep(state, photoZip(), 249, folder + "/page250.jpg"))
        state.SkipWithError("nothing shown");
}
BENCHMARK(archiveStep)->Name("ArchiveStepPaired")->Iterations(20)->Unit(benchmark::kMillisecond);

// A solid RAR comic: its second page once the first has taken the archive out, against the same
// page from a folder. No tool here writes RAR, so this is the two-page comic of the shared
// fixtures, not a 500-page one.
const QString kSolidCbr = QStringLiteral(SHARED_FIXTURES "/rar-test-files/testfile.rar3.solid.cbr");

void solidRarStep(benchmark::State &state)
{
    if (!QFileInfo::exists(kSolidCbr)) {
        state.SkipWithError("the shared fixtures are not beside the project");
        return;
    }
    const QString folder = root().path() + "/solid/";
    QDir().mkpath(folder);
    extractLikeTheViewer(kSolidCbr, folder, {QStringLiteral("testfile.png")});
    // The first page makes the one pass; the steps go to the second.
    if (!pairedArchiveStep(state, kSolidCbr, 1, folder + "testfile.png", [](TMainForm &f) { f.Arrow2Click(); }))
        state.SkipWithError("nothing shown");
}
BENCHMARK(solidRarStep)->Name("SolidRarStepPaired")->Iterations(20)->Unit(benchmark::kMillisecond);

// The first page of that comic taken out into a folder the archive was never taken out to,
// against unar taking the whole archive out alone.
void solidRarFirst(benchmark::State &state)
{
    if (!QFileInfo::exists(kSolidCbr)) {
        state.SkipWithError("the shared fixtures are not beside the project");
        return;
    }
    std::unique_ptr<QTemporaryDir> fresh; // a new one for each pair, over repetitions too
    QString ours, theirs;
    const QStringList page{QStringLiteral("testfile.jpg")};
    pairedRun(
        state,
        [&] {
            if (!extractLikeTheViewer(kSolidCbr, ours, page))
                state.SkipWithError("extraction failed");
        },
        [&] {
            QProcess unar;
            unar.start(QStringLiteral("unar"), {"-q", "-o", theirs, kSolidCbr});
            if (!unar.waitForFinished(-1) || unar.exitCode() != 0)
                state.SkipWithError("unar failed");
        },
        [&] {
            fresh = std::make_unique<QTemporaryDir>(root().path() + "/first-XXXXXX");
            ours = fresh->path() + "/ours/";
            theirs = fresh->path() + "/unar/";
            QDir().mkpath(ours);
            QDir().mkpath(theirs);
        });
}
BENCHMARK(solidRarFirst)->Name("SolidRarFirstPaired")->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
