// File operations on a 1 GB file: moving it to the Trash against a rename and a 200-byte write
// (what the Trash costs when nothing is copied), and a copy against copy_file_range with the
// same fsync (what the temporary file and the checks cost).
#include "BenchSupport.h"
#include "ShellOps.h"
#include "Trash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr qint64 kSize = qint64(1) << 30;

// The folder of these benches, with the Trash of this process inside it (the user's stays
// untouched).
QString folder()
{
    static QTemporaryDir dir(QDir::tempPath() + "/pictlane-shellbench-XXXXXX");
    static const bool set = [] {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
        return true;
    }();
    (void)set;
    return dir.path();
}

// A 1 GB file of real bytes (written once).
QString bigFile(const QString &name)
{
    const QString path = folder() + '/' + name;
    if (QFile(path).size() == kSize)
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    QByteArray block(1 << 20, '\0');
    for (qint64 at = 0; at < kSize; at += block.size()) {
        for (int i = 0; i < block.size(); i += 4096)
            block[i] = char(at >> 20);
        f.write(block);
    }
    f.close();
    return path;
}

void TrashPaired(benchmark::State &state)
{
    const QString victim = bigFile("trash-me.bin");
    const QString plain = bigFile("rename-me.bin");
    const QByteArray plainName = QFile::encodeName(plain), renamed = plainName + ".moved";
    const QByteArray record = QFile::encodeName(folder() + "/record.txt");
    QString inTrash;
    pairedRun(
        state,
        [&] { inTrash = MoveToTrash(victim); },
        [&] {
            if (::rename(plainName.constData(), renamed.constData()) != 0)
                std::abort();
            const int fd = ::open(record.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            char bytes[200] = {};
            if (fd < 0 || ::write(fd, bytes, sizeof bytes) != sizeof bytes)
                std::abort();
            ::close(fd);
        },
        [&] {
            if (!inTrash.isEmpty())
                RestoreFromTrash(inTrash, victim);
            inTrash.clear();
            ::rename(renamed.constData(), plainName.constData());
        });
    if (!inTrash.isEmpty())
        RestoreFromTrash(inTrash, victim);
}
BENCHMARK(TrashPaired)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void CopyPaired(benchmark::State &state)
{
    const QString source = bigFile("copy-me.bin");
    const QString ours = folder() + "/copy-ours.bin";
    const QByteArray refName = QFile::encodeName(folder() + "/copy-ref.bin");
    const QByteArray sourceName = QFile::encodeName(source);
    pairedRun(
        state,
        [&] {
            const TShellResult r = ShellFileOperation(TShellOp::Copy, {source}, {ours}, false, {});
            if (r.done.size() != 1)
                std::abort();
        },
        [&] {
            const int in = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC);
            const int out = ::open(refName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            qint64 left = kSize;
            while (left > 0) {
                const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
                if (n <= 0)
                    std::abort();
                left -= n;
            }
            ::fsync(out);
            ::close(out);
            ::close(in);
        },
        [&] {
            QFile::remove(ours);
            ::unlink(refName.constData());
            // Both start from the same cache state: the source read, nothing dirty.
            ::sync();
        });
    QFile::remove(ours);
    ::unlink(refName.constData());
}
BENCHMARK(CopyPaired)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

} // namespace
