#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

class TBitmap;

// Photo-like test pictures, written once per run into the bench's temporary folder.
QString benchJpeg(int width, int height);
// The 24 MP photo decoded once into a 24-bit bitmap, for the benches that start from pixels.
const TBitmap &benchPhoto24();

// The reference decode: read the file and decode it with libjpeg-turbo into a plain buffer,
// scaled by 1/scaleDenom (1, 2, 4 or 8).
void decodeRaw(const QString &path, unsigned scaleDenom = 1);

// Times ours and the reference in turn, one call of each per iteration and each first every
// other time, so a slow stretch of the machine falls on both alike. Leaves the mean times in
// the counters "ours_ms" and "ref_ms" that the summary reads.
// before, when given, runs untimed ahead of each pair.
void pairedRun(benchmark::State &state, const std::function<void()> &ours, const std::function<void()> &reference,
               const std::function<void()> &before = {});

// Keeps the largest value seen under a key, for the summary (a worst case, not a mean).
void noteWorst(const std::string &key, double value);

// Takes entries out of an archive into folder as the viewer does (flat, no questions); true when
// every one came out.
bool extractLikeTheViewer(const QString &archive, const QString &folder, const QStringList &files);
