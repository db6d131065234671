// Runs the benchmarks under an offscreen QApplication and prints each figure as a ratio to its
// reference from the same run.
#include "ARCHIVES.h"
#include "BenchSupport.h"
#include "JPEG.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

// Created in main after the QApplication and reset before it goes. It holds benchJpeg's pictures
// and the redirected HOME and XDG folders.
std::unique_ptr<QTemporaryDir> g_dir;

// Keeps each run's figures by benchmark name while still printing the usual console output. main
// reads the maps once all benches have finished.
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds; // per iteration, real time
    std::map<std::string, std::pair<double, double>> paired; // ours and reference, ms
    // Every counter of a run by counter name. A later run of the same name overwrites the earlier
    // values.
    std::map<std::string, std::map<std::string, double>> counters;
    std::map<std::string, std::string> errors; // a run that stopped: its figures do not count
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // Recorded before the filter below, so a stopped run is listed even when no figures
            // were kept for it.
            if (r.error_occurred)
                errors[r.benchmark_name()] = r.error_message;
            // Keeps plain iteration runs and the median aggregate only. Mean and stddev rows are
            // skipped, and a zero-iteration run never reaches the division.
            if (r.iterations <= 0 || !(r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                continue;
            // real_accumulated_time is the total in seconds: 0.5 s over 10 iterations gives 0.05 s
            // per iteration.
            seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
            const auto o = r.counters.find("ours_ms"), f = r.counters.find("ref_ms");
            // Only runs that went through pairedRun carry both counters.
            if (o != r.counters.end() && f != r.counters.end())
                paired[r.benchmark_name()] = {o->second.value, f->second.value};
            for (const auto &[name, counter] : r.counters)
                counters[r.benchmark_name()][name] = counter.value;
        }
        // Passes every run on, so the console output is unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
};

// The run of this name (options may follow it), the median where there are repetitions: one
// repetition disturbed by the machine moves a mean of three a long way.
template <typename Map>
auto findRun(const Map &map, const std::string &name)
{
    // "Bench/10000" names "Bench/10000/min_time:2.000" but not "Bench/100000".
    const auto named = [&](const std::string &key) {
        // The '_' case admits aggregate suffixes such as "Bench_median". The '/' case admits
        // arguments and options.
        return key.rfind(name, 0) == 0 && (key.size() == name.size() || key[name.size()] == '/' || key[name.size()] == '_');
    };
    auto it = map.end();
    for (auto i = map.begin(); i != map.end(); ++i)
        if (named(i->first) && (it == map.end() || i->first.ends_with("_median")))
            it = i;
    // Returns end() when nothing matches. Every caller then prints nothing.
    return it;
}

// The summary's rows, also kept for PICTLANE_BENCH_MARKDOWN (a table for the README).
QStringList g_rows;

// Three decimals below 10 ms, one from 10 up: 2.5 gives "2.500" and 42.0 gives "42.0".
QString ms(double v)
{
    return QString::number(v, 'f', v < 10 ? 3 : 1);
}

// One figure against its reference: printed, and kept as a table row.
void report(const char *label, double oursMs, double refMs, double goal)
{
    // Below 1 means ours was faster than the reference.
    const double r = oursMs / refMs;
    if (goal <= 0) { // a floor to compare with, not a goal
        std::printf("%-44s %8.3f ms / %8.3f ms = %5.2fx\n", label, oursMs, refMs, r);
        // A floor gets a dash in the goal column and no verdict.
        g_rows.append(QStringLiteral("| %1 | %2 | %3 | %4× | — |").arg(QString::fromUtf8(label), ms(oursMs), ms(refMs))
                          .arg(r, 0, 'f', 2));
        return;
    }
    // Met at or below the goal: 12 ms against 10 ms is 1.20x, which meets a goal of 1.25.
    const char *verdict = r <= goal ? "met" : "MISSED";
    std::printf("%-44s %8.3f ms / %8.3f ms = %5.2fx  (goal <= %.2fx) %s\n", label, oursMs, refMs, r, goal, verdict);
    // Five cells, matching the header row that main writes for the Markdown table.
    g_rows.append(QStringLiteral("| %1 | %2 | %3 | %4× | ≤ %5× %6 |")
                      .arg(QString::fromUtf8(label), ms(oursMs), ms(refMs))
                      .arg(r, 0, 'f', 2)
                      .arg(goal, 0, 'f', 2)
                      .arg(QString::fromLatin1(verdict)));
}

// A figure measured in turn with its reference (pairedRun).
void pairedRatio(const CapturingReporter &rep, const char *label, const std::string &name, double goal)
{
    // The name may carry options (".../min_time:2.000"); with repetitions the median stands in.
    const auto it = findRun(rep.paired, name);
    // Nothing is printed when the run is absent, for example when a filter left it out.
    if (it == rep.paired.end())
        return;
    const auto [ours, ref] = it->second;
    report(label, ours, ref, goal);
}

// How ours grows from one size to another, both measured in turn with their references.
void pairedScale(const CapturingReporter &rep, const char *label, const std::string &small, const std::string &large,
                 double goal)
{
    // Ours at the large size is divided by ours at the small one; the references are not used.
    // Example: 40 ms for 10,000 files and 420 ms for 100,000 gives 10.5x, which meets the goal of
    // 11 for ten times the files.
    const auto a = findRun(rep.paired, small), b = findRun(rep.paired, large);
    if (a == rep.paired.end() || b == rep.paired.end())
        return;
    // The reference column shows the small size's time.
    report(label, b->second.first, a->second.first, goal);
}

// A counter of a paired run against that run's reference.
void counterRatio(const CapturingReporter &rep, const char *label, const std::string &name, const std::string &counter,
                  double goal)
{
    // Needs both the named counter and ref_ms on the same run. Example: a counter of 30 against
    // ref_ms 120 gives 0.25.
    const auto it = findRun(rep.counters, name);
    if (it == rep.counters.end() || !it->second.count(counter) || !it->second.count("ref_ms"))
        return;
    report(label, it->second.at(counter), it->second.at("ref_ms"), goal);
}

// Compares two separately run benchmarks by their per-iteration real times. Seconds are scaled by
// 1e3 to milliseconds.
void ratio(const CapturingReporter &rep, const char *label, const std::string &ours, const std::string &ref,
           double goal)
{
    // With --benchmark_repetitions the medians stand in for the single runs.
    auto find = [&](const std::string &name) { return findRun(rep.seconds, name); };
    auto a = find(ours), b = find(ref);
    if (a == rep.seconds.end() || b == rep.seconds.end())
        return;
    report(label, a->second * 1e3, b->second * 1e3, goal);
}

} // namespace

// Cached by file name in g_dir, so it must be called after main has created g_dir. A file already
// present is returned without being checked.
QString benchJpeg(int width, int height)
{
    const QString path = g_dir->filePath(QStringLiteral("photo-%1x%2.jpg").arg(width).arg(height));
    if (QFile::exists(path))
        return path;
    jpeg_compress_struct ci{};
    jpeg_error_mgr err{};
    // With jpeg_std_error's handler, a libjpeg error ends the process, so there is no error path
    // here.
    ci.err = jpeg_std_error(&err);
    jpeg_create_compress(&ci);
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    jpeg_stdio_dest(&ci, f);
    ci.image_width = JDIMENSION(width);
    ci.image_height = JDIMENSION(height);
    ci.input_components = 3;
    ci.in_color_space = JCS_RGB;
    jpeg_set_defaults(&ci);
    // TRUE keeps the quantization tables within the baseline range.
    jpeg_set_quality(&ci, 90, TRUE);
    jpeg_start_compress(&ci, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    // A fixed seed for the linear congruential generator makes every run produce the same picture.
    unsigned state = 12345;
    while (ci.next_scanline < ci.image_height) {
        const int y = int(ci.next_scanline);
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // Bits 16 to 19 of the state give noise n in 0..15.
            const int n = int((state >> 16) & 15);
            // Red is a slow sine wave plus noise. It ranges from 127-110+0 = 17 to 127+110+15 =
            // 252, so it stays within a byte.
            row[size_t(x) * 3] = JSAMPLE(127 + 110 * std::sin(x * 0.004 + y * 0.002) + n);
            // Green is a vertical gradient: (y*200)/height reaches at most 199, plus up to 15 of
            // noise gives 214.
            row[size_t(x) * 3 + 1] = JSAMPLE((y * 200) / height + n);
            // Blue is an XOR pattern of 7x5 cells, masked to 0..255, which adds sharp edges.
            row[size_t(x) * 3 + 2] = JSAMPLE(((x / 7) ^ (y / 5)) & 0xFF);
        }
        JSAMPROW r = row.data();
        // One row per call. libjpeg advances next_scanline, which ends the while loop.
        jpeg_write_scanlines(&ci, &r, 1);
    }
    // Finishing flushes the last data before the object is destroyed and the file closed.
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    std::fclose(f);
    return path;
}

namespace {

// Filled by noteWorst while benches run. The worst() lines in main read it afterwards.
std::map<std::string, double> g_worst;

// Prints nothing if no bench noted the key.
void worst(const char *label, const std::string &key, double goalMs)
{
    const auto it = g_worst.find(key);
    if (it == g_worst.end())
        return;
    const char *verdict = it->second <= goalMs ? "met" : "MISSED";
    std::printf("%-44s %8.3f ms              (goal <= %.0f ms) %s\n", label, it->second, goalMs, verdict);
    g_rows.append(QStringLiteral("| %1 | %2 | — | — | ≤ %3 ms %4 |")
                      .arg(QString::fromUtf8(label), ms(it->second))
                      .arg(goalMs, 0, 'f', 0)
                      .arg(QString::fromLatin1(verdict)));
}

// Shows one counter of a run as a time in ms, with no reference or goal.
void info(const CapturingReporter &rep, const char *label, const std::string &name, const std::string &counter)
{
    const auto it = findRun(rep.counters, name);
    if (it == rep.counters.end() || !it->second.count(counter))
        return;
    std::printf("%-44s %8.3f ms\n", label, it->second.at(counter));
    g_rows.append(QStringLiteral("| %1 | %2 | — | — | — |").arg(QString::fromUtf8(label), ms(it->second.at(counter))));
}

// Shows one counter of a run as a plain number with one decimal.
void value(const CapturingReporter &rep, const char *label, const std::string &name, const std::string &counter)
{
    const auto it = findRun(rep.counters, name);
    if (it == rep.counters.end() || !it->second.count(counter))
        return;
    std::printf("%-44s %8.1f\n", label, it->second.at(counter));
    // Not a time: in the table's first column.
    g_rows.append(QStringLiteral("| %1: %2 | — | — | — | — |").arg(QString::fromUtf8(label)).arg(it->second.at(counter), 0, 'f', 1));
}

} // namespace

// operator[] starts a new key at 0, so a first negative value is kept as 0.
void noteWorst(const std::string &key, double value)
{
    double &w = g_worst[key];
    w = std::max(w, value);
}

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, because the platform plugin is chosen at that point.
    // The windows made by the benches then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    // The windows measured keep their settings and thumbnails here, never in the user's.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString place = g_dir->filePath(QString::fromLatin1(name));
        QDir().mkpath(place);
        // Set before any bench builds a window that reads these variables.
        qputenv(name, QFile::encodeName(place));
    }
    // Takes the --benchmark_ flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    CapturingReporter rep;
    // Runs every selected bench. ReportRuns fills the maps as each one finishes.
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nRatios against the reference of the same run:\n");
    // Each line prints only when its runs are found, so a filtered run gives a shorter summary. A
    // goal of 1.5 here asks that a header-only open of 80 times the pixels take at most 1.5 times
    // as long.
    ratio(rep, "JPEG open 24 MP (header only) vs 0.3 MP", "JpegOpen/6000/4000", "JpegOpen/640/480", 1.5);
    ratio(rep, "JPEG decode 24 MP: TJPEGImage vs raw libjpeg", "DecodeOurs/6000/4000", "DecodeRaw/6000/4000", 1.05);
    pairedRatio(rep, "JPEG decode 24 MP, in turn with raw libjpeg", "DecodePaired/6000/4000", 1.05);
    ratio(rep, "JPEG decode 3 MP: TJPEGImage vs raw libjpeg", "DecodeOurs/2048/1536", "DecodeRaw/2048/1536", 1.05);
    pairedRatio(rep, "JPEG decode 3 MP, in turn with raw libjpeg", "DecodePaired/2048/1536", 1.05);
    ratio(rep, "Rotate 24 MP by 30: RotateBitmap vs plain loop", "RotateOurs", "RotatePlainLoop", 1.25);
    ratio(rep, "Rotate 24 MP by 30: RotatePicture vs plain loop", "RotatePictureWhole", "RotatePlainLoop", 1.25);
    ratio(rep, "View 1280x800 of 24 MP at x4 vs Qt from RGB32", "ViewPaint/400", "ViewPaintX4FromRGB32", 1.5);
    ratio(rep, "Blowfish CFB 64 MiB: TBlowFish vs OpenSSL", "BlowfishCfbOurs", "BlowfishCfbOpenSSL", 1.0);
    ratio(rep, "24 MP open: .jpz vs plain JPEG", "JpzOpen", "JpegOpenDecoded", 1.1);
    pairedRatio(rep, "24 MP open, .jpz in turn with plain JPEG", "JpzOpenPaired", 1.1);
    ratio(rep, "24 MP save and open: .jpz vs plain JPEG", "JpzSaveAndOpen", "JpegSaveAndOpen", 1.3);
    ratio(rep, "PNG decode 24 MP: ours vs libpng", "PngDecodeOurs/0", "PngDecodeLibpng/0", 1.3);
    ratio(rep, "PNG decode 24 MP Adam7: ours vs libpng", "PngDecodeOurs/1", "PngDecodeLibpng/1", 1.3);
    // A goal of 0 marks a floor, printed without a verdict.
    ratio(rep, "PNG decode 24 MP: zlib inflate floor vs libpng", "PngInflateFloor", "PngDecodeLibpng/0", 0);
    ratio(rep, "PNG decode 24 MP 16-bit: ours vs libpng to 8 bits", "Png16DecodeOurs", "Png16DecodeLibpng", 1.3);
    ratio(rep, "PNG encode 24 MP: ours vs libpng (filter none)", "PngEncodeOurs", "PngEncodeLibpng", 1.2);
    ratio(rep, "Open 24 MP PNG through the plug-in host", "PluginOpenThroughHost/0", "PluginDecodeAlone/0", 1.15);
    ratio(rep, "Open 24 MP TIFF through the plug-in host", "PluginOpenThroughHost/1", "PluginDecodeAlone/1", 1.15);
    ratio(rep, "Open 24 MP WebP through the plug-in host", "PluginOpenThroughHost/2", "PluginDecodeAlone/2", 1.15);
    ratio(rep, "Open 24 MP AVIF through the plug-in host", "PluginOpenThroughHost/3", "PluginDecodeAlone/3", 1.15);
    ratio(rep, "Open 24 MP HEIC through the plug-in host", "PluginOpenThroughHost/4", "PluginDecodeAlone/4", 1.15);
    ratio(rep, "Open 24 MP JPEG XL through the plug-in host", "PluginOpenThroughHost/5", "PluginDecodeAlone/5", 1.15);
    ratio(rep, "List a 10,000-entry LZH: framework vs libarchive", "ArchiveListOurs", "ArchiveListLibarchive", 1.1);
    pairedRatio(rep, "List a 10,000-entry LZH, in turn with libarchive", "ArchiveListPaired", 1.1);
    ratio(rep, "Extract a 20 MB stored LZH entry: framework vs libarchive", "ArchiveExtractOurs/0",
          "ArchiveExtractLibarchive/0", 1.2);
    ratio(rep, "Extract a 20 MB -lh5- entry: framework vs libarchive", "ArchiveExtractOurs/1",
          "ArchiveExtractLibarchive/1", 1.2);
    pairedRatio(rep, "Refresh 10,000 files vs readdir+fstatat+sort", "BrowseRefreshPaired/10000", 2.0);
    pairedRatio(rep, "Refresh 100,000 files vs readdir+fstatat+sort", "BrowseRefreshPaired/100000", 2.0);
    pairedScale(rep, "Refresh: 100,000 files vs 10,000", "BrowseRefreshPaired/10000", "BrowseRefreshPaired/100000",
                11.0);
    // These keys are filled through noteWorst by the benches that measure the waits.
    worst("Longest wait, 100,000 files filling (icons)", "gap_icons", 100);
    worst("Longest wait, 100,000 files filling (details)", "gap_details", 100);
    pairedRatio(rep, "Open a node of 10,000 folders vs readdir", "BrowseExpandPaired", 3.0);
    info(rep, "  ... until every expand button is settled", "BrowseExpandPaired", "settled_ms");
    pairedRatio(rep, "Find *.jpg in 10,000 files vs readdir+fnmatch", "FindFlatPaired", 1.3);
    pairedRatio(rep, "Find *.jpg in 100 folders vs recursive_directory_iterator", "FindTreePaired", 1.3);
    worst("Monitor: 1,000 files, report later than EventTime by", "monitor_late", 25);
    pairedRatio(rep, "Step to a 24 MP JPEG decoded ahead vs showing a decoded one", "StepPreloadedPaired", 1.5);
    info(rep, "  ... the step itself", "StepPreloadedPaired", "ours_ms");
    pairedRatio(rep, "Step to a 24 MP JPEG not decoded ahead vs raw libjpeg", "StepColdPaired", 1.1);
    pairedRatio(rep, "24 MP JPEG opened fitted into 1280x800 vs a full raw decode", "FitOpenPaired", 0.5);
    info(rep, "  ... libjpeg's eighth-size decode alone (the floor)", "FitOpenPaired", "eighth_ms");
    pairedRatio(rep, "Step to a 24 MP JPEG on the whole screen vs in a fitted window", "FullScreenStepPaired", 1.1);
    pairedRatio(rep, "Play a 500x500 GIF at 20 ms: processor vs wall time", "AnimationCpuPaired", 0.25);
    value(rep, "  ... frames shown in 2 s", "AnimationCpuPaired", "frames");
    pairedRatio(rep, "1,000 thumbnails of 24 MP photos vs eighth-size decodes", "ThumbnailsColdPaired", 1.15);
    info(rep, "  ... gdk-pixbuf-thumbnailer, a process a file", "ThumbnailsColdPaired", "peer_ms");
    info(rep, "  ... the same through GdkPixbuf in-process", "ThumbnailsColdPaired", "peer_lib_ms");
    pairedRatio(rep, "10,000 cached thumbnails: first screen vs reading its PNGs", "ThumbnailsWarmPaired", 1.2);
    info(rep, "  ... of it, from the names listed to the pictures painted", "ThumbnailsWarmPaired", "after_list_ms");
    value(rep, "  ... thumbnails on the first screen", "ThumbnailsWarmPaired", "on_screen");
    worst("Longest wait, 200 thumbnails of 24 MP photos made", "gap_thumbnails", 50);
    pairedRatio(rep, "Launch to painted 3 MP JPEG vs a minimal Qt viewer", "Start3MPPaired", 1.40);
    // Each step of the start against the minimal viewer's whole launch: one that grows shows here.
    counterRatio(rep, "  ... fork to main", "Start3MPPaired", "step_fork>main", 0.30);
    counterRatio(rep, "  ... main to the application object", "Start3MPPaired", "step_main>application", 0.45);
    counterRatio(rep, "  ... the window built, settings read", "Start3MPPaired", "step_application>window-built", 0.35);
    counterRatio(rep, "  ... to the window shown", "Start3MPPaired", "step_window-built>form-shown", 0.25);
    counterRatio(rep, "  ... to the picture on the screen", "Start3MPPaired", "step_form-shown>on-screen", 0.30);
    value(rep, "  ... peak memory at the first paint, MB", "Start3MPPaired", "ours_rss_mb");
    value(rep, "  ... the minimal viewer's, MB", "Start3MPPaired", "ref_rss_mb");
    pairedRatio(rep, "Launch to painted 24 MP JPEG fitted vs a minimal Qt viewer", "Start24MPFittedPaired", 1.15);
    pairedRatio(rep, "Next 3 MP picture in a 500-entry ZIP vs from a folder", "ArchiveStepPaired", 1.5);
    pairedRatio(rep, "Second page of a solid RAR comic after the first vs from a folder", "SolidRarStepPaired", 1.5);
    pairedRatio(rep, "First page of a solid RAR comic vs unar taking it all out", "SolidRarFirstPaired", 1.2);
    pairedRatio(rep, "1 GB to the Trash vs rename + 200-byte write", "TrashPaired", 3.0);
    pairedRatio(rep, "Copy 1 GB vs copy_file_range + fsync", "CopyPaired", 1.1);
    pairedRatio(rep, "Wall.bmp of 24 MP vs one write()", "WallBmpPaired", 1.5);
    pairedRatio(rep, "Capture: hot key to painted vs grabWindow", "CapturePaired", 2.0);
    pairedRatio(rep, "24 MP Display P3 to sRGB vs cmsDoTransform alone", "ColourToSrgbPaired", 1.1);
    pairedRatio(rep, "Orientation 6 of 24 MP vs a plain 90-degree loop", "OrientPaired", 1.2);
    pairedRatio(rep, "800 MP JPEG to its first fitted picture vs 1/8 decode", "GigapixelFirstPicturePaired", 1.3);
    value(rep, "  ... peak resident memory of ours (MB)", "GigapixelFirstPicturePaired", "peak_mb");
    value(rep, "  ... the file (MB)", "GigapixelFirstPicturePaired", "file_mb");
    pairedRatio(rep, "Lossless quarter turn + save of 24 MP vs tjTransform", "LosslessTurnAndSavePaired", 1.1);
    pairedRatio(rep, "Lossless quarter turn + save vs through pixels", "LosslessVsPixelTurnPaired", 0.5);
    // Lists every run that stopped with an error, after all the figures.
    for (const auto &[name, why] : rep.errors) {
        std::printf("%-44s stopped: %s\n", name.c_str(), why.c_str());
        g_rows.append(QStringLiteral("| %1 | — | — | — | stopped: %2 |")
                          .arg(QString::fromStdString(name), QString::fromStdString(why)));
    }
    // The same figures as a Markdown table, for the README.
    if (const QByteArray path = qgetenv("PICTLANE_BENCH_MARKDOWN"); !path.isEmpty()) {
        QFile table(QFile::decodeName(path));
        if (table.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // The header and alignment rows come first, then the rows in the order they were
            // printed.
            table.write("| figure | ours (ms) | reference (ms) | ratio | goal |\n|---|---:|---:|---:|---|\n");
            for (const QString &row : g_rows)
                table.write(row.toUtf8() + '\n');
        }
    }
    benchmark::Shutdown();
    // Removes the temporary folder, with the pictures and redirected settings in it, before the
    // application object is destroyed.
    g_dir.reset();
    return 0;
}

// Each call is timed with steady_clock apart from the library's own timer. Iteration 1 runs ours
// then the reference, iteration 2 the reference then ours, and so on.
void pairedRun(benchmark::State &state, const std::function<void()> &ours, const std::function<void()> &reference,
               const std::function<void()> &before)
{
    using clock = std::chrono::steady_clock;
    double oursMs = 0, refMs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        if (before) {
            // Paused so that before() stays out of the library's own real time as well. It already
            // lies outside the steady_clock measurements.
            state.PauseTiming();
            before();
            state.ResumeTiming();
        }
        for (int k = 0; k < 2; ++k) {
            // With oursFirst true, k = 0 runs ours and k = 1 the reference. With it false, the
            // order is reversed.
            const bool runOurs = (k == 0) == oursFirst;
            const auto t0 = clock::now();
            runOurs ? ours() : reference();
            const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
            (runOurs ? oursMs : refMs) += ms;
            // The first call's failure stops the second call.
            if (state.error_occurred())
                break;
        }
        if (state.error_occurred())
            break; // what failed has said so; timing on would trip the library
        oursFirst = !oursFirst;
    }
    // kAvgIterations divides the sum by the iteration count: 500 ms over 10 iterations gives 50
    // ms.
    state.counters["ours_ms"] = benchmark::Counter(oursMs, benchmark::Counter::kAvgIterations);
    state.counters["ref_ms"] = benchmark::Counter(refMs, benchmark::Counter::kAvgIterations);
}

const TBitmap &benchPhoto24()
{
    // Decoded on the first call only. That caller pays the 24 MP decode, so it should be called
    // before timing starts.
    static const TBitmap photo = [] {
        TJPEGImage jpeg;
        jpeg.loadFromFile(benchJpeg(6000, 4000));
        TBitmap b;
        b.assign(jpeg);
        return b;
    }();
    return photo;
}

bool extractLikeTheViewer(const QString &archive, const QString &folder, const QStringList &files)
{
    TArchiveFile file;
    file.setFileName(archive);
    file.Options().x = 0;
    file.Options().n = 0;
    // Extract's return value of 0 counts as success; any other value gives false.
    return file.Extract(0, folder, &files) == 0;
}
