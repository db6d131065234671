// Listing and extraction of LZH archives through the archiver framework (module, command line,
// safe writing) against libarchive called directly on the same archive.
#include "ARCHIVES.h"
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace {

// One temporary folder shared by every archive bench. It is created on the first call and lives
// until the program exits, so the archive paths cached below stay valid for every later run.
QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

// Aborts instead of returning an error. A short write would leave a truncated archive that every
// later run would read as if it were complete.
void benchWriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        std::abort();
}

// A table-driven CRC-16 that takes each byte least significant bit first. It covers the entry's
// data, which the header stores. An empty array gives 0.
uint16_t crc16(const QByteArray &data)
{
    static uint16_t table[256];
    // table[1] never comes out as zero, so it doubles as the "table is filled" flag. The table is
    // built on the first call only.
    if (!table[1])
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
            table[i] = c;
        }
    uint16_t crc = 0;
    for (char ch : data)
        crc = uint16_t(table[(crc ^ uint8_t(ch)) & 0xFF] ^ (crc >> 8));
    return crc;
}

// A stored (-lh0-) LZH with level-0 headers, written by hand: nothing here writes LZH.
void appendStored(QByteArray &out, const QByteArray &name, const QByteArray &data)
{
    // rest holds the level-0 header from the method id on: method, packed size, original size,
    // timestamp, attribute byte, level, name length and name, then the data's CRC. For
    // "photos/img00000.jpg" (19 bytes) that is 5+4+4+4+1+1+1+19+2 = 41 bytes.
    QByteArray rest("-lh0-");
    // Little-endian, low byte first: 64 is written as 40 00 00 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rest.append(char(v >> (8 * i)));
    };
    // Packed and original sizes are equal because -lh0- stores the bytes unchanged.
    put32(uint32_t(data.size()));
    put32(uint32_t(data.size()));
    put32(0x59210000); // a date in 2024
    // The name's length takes a single byte.
    rest.append(char(0x20)).append(char(0)).append(char(name.size())).append(name);
    const uint16_t crc = crc16(data);
    rest.append(char(crc & 0xFF)).append(char(crc >> 8));
    // The header checksum is the sum of rest's bytes modulo 256.
    uint8_t sum = 0;
    for (char c : rest)
        sum = uint8_t(sum + uint8_t(c));
    // The leading byte is rest's length (41 in the example above), so rest must stay below 256
    // bytes.
    out.append(char(rest.size())).append(char(sum)).append(rest).append(data);
}

// Photo-like bytes that compress about as a real picture would.
QByteArray bigEntry()
{
    static QByteArray data;
    if (data.isEmpty()) {
        data.resize(20 * 1024 * 1024);
        // A fixed seed gives the same 20 MiB (20,971,520 bytes) on every run.
        std::mt19937 rng(7);
        uint8_t v = 0;
        for (char &c : data) {
            // rng() % 7 - 3 lies in -3..+3, so each byte steps from the last by at most 3,
            // wrapping modulo 256.
            v = uint8_t(v + int(rng() % 7) - 3);
            c = char(v);
        }
    }
    return data;
}

QString manyEntries()
{
    static QString path;
    if (path.isEmpty()) {
        QByteArray out;
        const QByteArray payload(64, 'x');
        // Names run photos/img00000.jpg to photos/img09999.jpg, each entry holding 64 bytes. The
        // listing checks expect exactly 10,000 names.
        for (int i = 0; i < 10000; ++i)
            appendStored(out, QByteArray("photos/img") + QByteArray::number(i).rightJustified(5, '0') + ".jpg", payload);
        // A header-size byte of 0 where the next header would start ends the archive.
        out.append('\0');
        path = dir().filePath("many.lzh");
        benchWriteFile(path, out);
    }
    return path;
}

// 0: stored, 1: -lh5- made by jlha when it is installed.
QString bigArchive(int kind)
{
    // One cached path per kind, so kind must be 0 or 1. An empty path for kind 1 (jlha absent or
    // failed) is tried again on each call.
    static QString paths[2];
    if (!paths[kind].isEmpty())
        return paths[kind];
    const QString entry = dir().filePath("big.bin");
    if (kind == 0) {
        QByteArray out;
        appendStored(out, "big.bin", bigEntry());
        out.append('\0');
        paths[0] = dir().filePath("big0.lzh");
        benchWriteFile(paths[0], out);
    } else if (!QStandardPaths::findExecutable("jlha").isEmpty()) {
        benchWriteFile(entry, bigEntry());
        QProcess p;
        p.setWorkingDirectory(dir().path());
        // Run inside dir() with a relative name, so the entry is stored as big.bin, the name the
        // extract benches select.
        p.start("jlha", {"co5", "big5.lzh", "big.bin"});
        p.waitForFinished(-1);
        // Any nonzero exit leaves paths[1] empty, and both extract benches then skip kind 1.
        if (p.exitCode() == 0)
            paths[1] = dir().filePath("big5.lzh");
    }
    return paths[kind];
}

// One listing through the framework. FindFirst and FindNext return 0 while an entry was found. Any
// count other than 10,000 stops the run with an error, which the summary lists as stopped.
void listOnceOurs(benchmark::State &state, const QString &path)
{
    TArchiveFile file;
    file.setFileName(path);
    QStringList names;
    file.OpenArchive(0, 0);
    ArcIndividualInfo info;
    for (int r = file.FindFirst(QStringLiteral("*.*"), info); r == 0; r = file.FindNext(info))
        names << QString::fromUtf8(info.szFileName);
    file.CloseArchive();
    if (names.size() != 10000)
        state.SkipWithError("listing incomplete");
    benchmark::DoNotOptimize(names);
}

// The same listing through libarchive with only the LHA reader enabled. It reads headers until
// anything other than ARCHIVE_OK and never reads entry data.
void listOnceDirect(benchmark::State &state, const QByteArray &path)
{
    QStringList names;
    archive *a = archive_read_new();
    archive_read_support_format_lha(a);
    archive_read_set_options(a, "lha:hdrcharset=CP932");
    archive_read_open_filename(a, path.constData(), 64 * 1024);
    archive_entry *e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK)
        names << QString::fromUtf8(archive_entry_pathname_utf8(e));
    archive_read_free(a);
    if (names.size() != 10000)
        state.SkipWithError("listing incomplete");
    benchmark::DoNotOptimize(names);
}

void listOurs(benchmark::State &state)
{
    // Built before the timed loop, so the one-time write of the archive is not measured.
    const QString path = manyEntries();
    for (auto _ : state)
        listOnceOurs(state, path);
}
BENCHMARK(listOurs)->Name("ArchiveListOurs")->Unit(benchmark::kMillisecond);

void listDirect(benchmark::State &state)
{
    // Converted to a local 8-bit path once, outside the loop, so the conversion is not timed.
    const QByteArray path = QFile::encodeName(manyEntries());
    for (auto _ : state)
        listOnceDirect(state, path);
}
BENCHMARK(listDirect)->Name("ArchiveListLibarchive")->Unit(benchmark::kMillisecond);

void listPaired(benchmark::State &state)
{
    const QString path = manyEntries();
    const QByteArray encoded = QFile::encodeName(path);
    pairedRun(
        state, [&] { listOnceOurs(state, path); }, [&] { listOnceDirect(state, encoded); });
}
BENCHMARK(listPaired)->Name("ArchiveListPaired")->MinTime(2)->Unit(benchmark::kMillisecond);

void extractOurs(benchmark::State &state)
{
    // range(0) picks the archive: Arg(0) is the stored one, Arg(1) the -lh5- one.
    const QString path = bigArchive(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("jlha is not installed");
        return;
    }
    // Kept apart from the reference's direct.bin, so neither run overwrites the other's output.
    const QString out = dir().filePath("ours/");
    QDir().mkpath(out);
    const QStringList files{QStringLiteral("big.bin")};
    for (auto _ : state)
        if (!extractLikeTheViewer(path, out, files))
            state.SkipWithError("extraction failed");
    // Checked once after the loop, and only against the 20 MiB size, not the contents.
    if (QFileInfo(out + "big.bin").size() != bigEntry().size())
        state.SkipWithError("wrong size");
}
BENCHMARK(extractOurs)->Name("ArchiveExtractOurs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void extractDirect(benchmark::State &state)
{
    const QString path = bigArchive(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("jlha is not installed");
        return;
    }
    const QByteArray archivePath = QFile::encodeName(path);
    const QByteArray target = QFile::encodeName(dir().filePath("direct.bin"));
    for (auto _ : state) {
        archive *a = archive_read_new();
        archive_read_support_format_lha(a);
        archive_read_set_options(a, "lha:hdrcharset=CP932");
        archive_read_open_filename(a, archivePath.constData(), 64 * 1024);
        archive_entry *e;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            // Entries other than big.bin are skipped. The next header call then passes over their
            // data.
            if (std::strcmp(archive_entry_pathname(e), "big.bin") != 0)
                continue;
            // O_TRUNC makes each iteration rewrite the file from empty.
            const int fd = open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const void *buf;
            size_t size;
            la_int64_t offset;
            // Reads until the status is no longer ARCHIVE_OK, which includes the end of the entry.
            // The offset is ignored and blocks are written in the order read.
            while (archive_read_data_block(a, &buf, &size, &offset) == ARCHIVE_OK)
                if (write(fd, buf, size) != ssize_t(size))
                    state.SkipWithError("write failed");
            close(fd);
        }
        archive_read_free(a);
    }
}
BENCHMARK(extractDirect)->Name("ArchiveExtractLibarchive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
