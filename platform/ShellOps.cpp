/*
 * Copies, moves, renames and trashes lists of paths, and undoes those operations.
 * ShellFileOperation turns each source into a source/destination pair and sums the sizes for
 * progress. It then hands each pair to TRun::transfer, which refuses copies into the source itself
 * and onto the same file, and asks before replacing. A copy is written as a temporary file and
 * renamed into place; a move is a rename, or a copy then remove across file systems. One TRun per
 * call holds the shared result flags and the byte counters.
 */
#include "ShellOps.h"

#include "Exceptions.h"
#include "Handles.h"
#include "Trash.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes handed to the kernel at a time: large enough for copy_file_range to stay in the
// kernel, small enough that a cancel is heard within a moment.
constexpr size_t kChunk = size_t(64) << 20;

// Turns an errno value into the C library's message, decoded from the local 8-bit encoding.
QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Trailing slashes are dropped first, so "/a/b/" gives "b"; a path with no slash is returned
// whole.
QByteArray baseName(const QByteArray &path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p.mid(p.lastIndexOf('/') + 1);
}

// "/a/b" gives "/a"; a slash at index 0 or no slash at all gives "/".
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Syncing the folder makes a new or renamed entry in it durable; if the folder cannot be opened or
// synced, the failure is ignored.
void syncFolder(const QByteArray &folder)
{
    const TFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// Gives tmp the name dst (both on one file system); without replace an existing dst is an
// error (EEXIST).
bool place(const QByteArray &tmp, const QByteArray &dst, bool replace)
{
    if (replace)
        return ::rename(tmp.constData(), dst.constData()) == 0;
    // The no-replace rename checks and renames in one step, so a file that appears at dst
    // meanwhile is never overwritten; it then fails with EEXIST, which callers read from errno.
    if (::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link cannot replace either.
    if (::link(tmp.constData(), dst.constData()) != 0)
        return false;
    ::unlink(tmp.constData());
    return true;
}

// Per-call state shared by every item. The result collects the failed and aborted flags, the
// caller sets total before any transfer, and m_done keeps growing across all files, so progress
// covers the whole run.
class TRun {
public:
    explicit TRun(const TShellPrompts &prompts) : m_prompts(prompts) {}

    TShellResult result;
    qint64 total = 0;

    void fail(const QString &action, const QByteArray &path, int error)
    {
        failText(action, path, reasonOf(error));
    }
    // Marks the run failed even when no reportError callback is set.
    void failText(const QString &action, const QByteArray &path, const QString &reason)
    {
        result.failed = true;
        if (m_prompts.reportError)
            m_prompts.reportError(ioErrorMessage(action, QFile::decodeName(path), reason));
    }
    // With no confirmOverwrite callback, nothing is ever replaced; a refusal marks the run
    // aborted, not failed.
    bool mayReplace(const QByteArray &src, const QByteArray &dst)
    {
        if (m_prompts.confirmOverwrite && m_prompts.confirmOverwrite(QFile::decodeName(src), QFile::decodeName(dst)))
            return true;
        result.aborted = true;
        return false;
    }
    // With no confirmTrash callback, the answer is yes.
    bool mayTrash(const QStringList &paths)
    {
        if (!m_prompts.confirmTrash || m_prompts.confirmTrash(paths))
            return true;
        result.aborted = true;
        return false;
    }
    // False when the user cancelled.
    bool advance(qint64 bytes)
    {
        m_done += bytes;
        return !m_prompts.progress || m_prompts.progress(m_done, total);
    }

    bool copyFile(const QByteArray &src, const QByteArray &dst, bool replace, const QString &action);
    bool copyTree(const QByteArray &src, const QByteArray &dst, const QString &action);
    bool removeTree(const QByteArray &path);
    bool transfer(TShellOp op, const QByteArray &src, const QByteArray &dst, bool undoing);

private:
    bool copyBytes(int in, int out, qint64 size, int &error);

    // Held by reference: the prompts must outlive the TRun, as they do where both public functions
    // make one locally.
    const TShellPrompts &m_prompts;
    qint64 m_done = 0;
};

// Copies size bytes from the descriptors' current offsets. It first uses copy_file_range in kChunk
// pieces and switches for good to read/write once the kernel refuses this pair of files. On
// failure error holds errno, or ECANCELED after a cancel.
bool TRun::copyBytes(int in, int out, qint64 size, int &error)
{
    bool kernel = true;
    std::vector<char> buffer;
    qint64 left = size;
    while (left > 0) {
        const size_t want = size_t(std::min<qint64>(left, qint64(kChunk)));
        ssize_t n = -1;
        if (kernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
            // Nothing was consumed when the call failed, so continue retries the same amount
            // through read/write.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            // The buffer is at most 1 MiB, so 3 MiB plus 5 bytes takes four passes: three of 1 MiB
            // and one of 5 bytes.
            buffer.resize(std::min<size_t>(want, size_t(1) << 20));
            n = ::read(in, buffer.data(), buffer.size());
            // Short writes advance at until every byte read has been written.
            for (ssize_t at = 0; n > 0 && at < n;) {
                const ssize_t w = ::write(out, buffer.data() + at, size_t(n - at));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    n = -1;
                    break;
                }
                at += w;
            }
        }
        // EINTR from read, write or copy_file_range retries the chunk; any other error ends the
        // copy.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0)
            break; // the source shrank meanwhile: what there is has been copied
        left -= n;
        // Progress is reported after each chunk, so a cancel takes effect within one chunk.
        if (!advance(n)) {
            error = ECANCELED;
            return false;
        }
    }
    return true;
}

// Writes into a hidden temporary file beside dst, e.g. "/d/.a.txt.42.0.part" for dst "/d/a.txt"
// and pid 42. The contents, mode and times are copied and synced before the file takes dst's name.
// On any failure the temporary file is removed and dst is left as it was.
bool TRun::copyFile(const QByteArray &src, const QByteArray &dst, bool replace, const QString &action)
{
    const TFd in(::open(src.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    // fstat on the open descriptor makes the size and mode belong to the same file that is read.
    if (!in || ::fstat(in.get(), &st) != 0) {
        fail(action, src, errno);
        return false;
    }
    QByteArray tmp;
    TFd out;
    // O_EXCL never opens an existing file: a taken name moves on to the next number, up to 100
    // tries.
    for (int n = 0; n < 100 && !out; ++n) {
        tmp = folderOf(dst) + "/." + baseName(dst) + '.' + QByteArray::number(::getpid()) + '.' +
              QByteArray::number(n) + ".part";
        out.reset(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // Only EEXIST tries another number; any other error stops at once.
        if (!out && errno != EEXIST)
            break;
    }
    if (!out) {
        fail(action, dst, errno);
        return false;
    }
    int error = 0;
    // The size is taken at open, so a source that grows meanwhile is copied only up to that size.
    bool ok = copyBytes(in.get(), out.get(), st.st_size, error);
    if (ok) {
        // futimens takes access time then modification time; the setuid and setgid bits are not
        // copied, and neither call's result decides success.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::fchmod(out.get(), st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID));
        ::futimens(out.get(), times);
        // The data must be synced and the descriptor closed without error before the temporary
        // file may take dst's name.
        ok = ::fsync(out.get()) == 0 && out.reset() == 0;
        if (!ok)
            error = errno;
    }
    if (ok && !place(tmp, dst, replace)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(tmp.constData());
        // A cancel marks the run aborted without an error report.
        if (error == ECANCELED)
            result.aborted = true;
        else
            fail(action, dst, error);
        return false;
    }
    syncFolder(folderOf(dst));
    return true;
}

// Copies a folder into dst (made when missing; an existing one takes the items, each replaced
// only when the user agrees). Links are copied as links.
bool TRun::copyTree(const QByteArray &src, const QByteArray &dst, const QString &action)
{
    struct stat st;
    if (::stat(src.constData(), &st) != 0) {
        fail(action, src, errno);
        return false;
    }
    if (::mkdir(dst.constData(), (st.st_mode & 0777) | 0700) != 0 && errno != EEXIST) {
        fail(action, dst, errno);
        return false;
    }
    // closedir is the deleter, so the stream is closed on every return.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(src.constData()), ::closedir);
    if (!dir) {
        fail(action, src, errno);
        return false;
    }
    bool all = true;
    while (const dirent *e = ::readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray from = src + '/' + name;
        const QByteArray to = dst + '/' + name;
        struct stat item;
        if (::lstat(from.constData(), &item) != 0) {
            fail(action, from, errno);
            all = false;
            continue;
        }
        struct stat there;
        const bool exists = ::lstat(to.constData(), &there) == 0;
        // An existing folder is merged without asking; only the files inside it that already exist
        // are asked about.
        if (S_ISDIR(item.st_mode)) {
            all = copyTree(from, to, action) && all;
        } else if (S_ISREG(item.st_mode)) {
            if (exists && !mayReplace(from, to)) {
                all = false;
                continue;
            }
            all = copyFile(from, to, exists, action) && all;
        } else if (S_ISLNK(item.st_mode)) {
            // readlink does not add a terminating null, so the buffer is cut to the n bytes
            // returned.
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
            if (n < 0 || (exists && !mayReplace(from, to))) {
                if (n < 0)
                    fail(action, from, errno);
                all = false;
                continue;
            }
            target.truncate(n);
            // symlink never overwrites, so an existing entry is unlinked first; an existing folder
            // cannot be unlinked and is reported.
            if ((exists && ::unlink(to.constData()) != 0) || ::symlink(target.constData(), to.constData()) != 0) {
                fail(action, to, errno);
                all = false;
            }
        }
        // Devices, pipes and sockets are not files to copy.
    }
    return all;
}

// lstat keeps links from being followed: a link is removed, not its target. Children are removed
// depth first and the walk goes on after a failure. The folder's rmdir is tried only when every
// child went, and errno is left from the last failing call.
bool TRun::removeTree(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.constData()), ::closedir);
    if (!dir)
        return false;
    bool all = true;
    while (const dirent *e = ::readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            all = removeTree(path + '/' + name) && all;
    }
    return all && ::rmdir(path.constData()) == 0;
}

// Gives the verb used in messages; Delete, or any value not listed, gets the Trash wording.
QString actionOf(TShellOp op)
{
    switch (op) {
    case TShellOp::Copy:
        return QStringLiteral("ｺﾋﾟｰ");
    case TShellOp::Move:
        return QStringLiteral("移動");
    case TShellOp::Rename:
        return QStringLiteral("名前を変更");
    case TShellOp::Delete:
        break;
    }
    return QStringLiteral("ごみ箱に移動");
}

// Gives the progress total: the sizes of the regular files under path. Links, devices, folders
// themselves and unreadable entries count 0, so a folder holding files of 10 and 20 bytes and a
// link gives 30.
qint64 sizeOf(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    if (!S_ISDIR(st.st_mode))
        return 0;
    qint64 sum = 0;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.constData()), ::closedir);
    while (dir) {
        const dirent *e = ::readdir(dir.get());
        if (!e)
            break;
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            sum += sizeOf(path + '/' + name);
    }
    return sum;
}

// One item of a copy, move or rename. dst has had the folder rule applied.
bool TRun::transfer(TShellOp op, const QByteArray &src, const QByteArray &dst, bool undoing)
{
    // An undo uses the restore wording whatever op is.
    const QString action = undoing ? QStringLiteral("元に戻すことが") : actionOf(op);
    struct stat from;
    if (::lstat(src.constData(), &from) != 0) {
        fail(action, src, errno);
        return false;
    }
    struct stat target;
    // A link to a folder counts as a folder only for Copy, where its tree is copied; a move or
    // rename moves the link itself.
    const bool folder = S_ISDIR(from.st_mode) || (S_ISLNK(from.st_mode) && ::stat(src.constData(), &target) == 0 &&
                                                   S_ISDIR(target.st_mode) && op == TShellOp::Copy);
    // If src is a dangling link, stat fails and followed keeps the link's own identity.
    struct stat followed = from;
    ::stat(src.constData(), &followed);
    if (folder) {
        // A folder into itself would copy without end.
        char *real = ::realpath(folderOf(dst).constData(), nullptr);
        char *own = ::realpath(src.constData(), nullptr);
        const QByteArray inside = real ? QByteArray(real) + '/' : QByteArray();
        const QByteArray self = own ? QByteArray(own) + '/' : QByteArray();
        std::free(real);
        std::free(own);
        if (!self.isEmpty() && inside.startsWith(self)) {
            failText(action, dst, QStringLiteral("移動先またはｺﾋﾟｰ先がﾌｫﾙﾀﾞ自身の中にあります"));
            return false;
        }
    }
    bool replace = false;
    struct stat there;
    if (::lstat(dst.constData(), &there) == 0) {
        struct stat thereFollowed = there;
        ::stat(dst.constData(), &thereFollowed);
        // Comparing both the entries and what they point to catches a hard link, a symbolic link
        // to src, or another spelling of it.
        if ((there.st_dev == from.st_dev && there.st_ino == from.st_ino) ||
            (thereFollowed.st_dev == followed.st_dev && thereFollowed.st_ino == followed.st_ino)) {
            failText(action, dst, QStringLiteral("元のﾌｧｲﾙと同じﾌｧｲﾙです"));
            return false;
        }
        // An undo never replaces anything: a taken old place is reported as EEXIST.
        if (undoing) {
            failText(action, dst, reasonOf(EEXIST));
            return false;
        }
        if (!mayReplace(src, dst))
            return false;
        replace = true;
    }
    if (op == TShellOp::Copy)
        return folder ? copyTree(src, dst, action) : copyFile(src, dst, replace, action);

    // A move or rename within one file system is a single rename, which replaces only with the
    // user's consent.
    if (place(src, dst, replace)) {
        syncFolder(folderOf(dst));
        return true;
    }
    // A rename never falls back to copying. EXDEV is reported on dst and other errors on src.
    if (errno != EXDEV || op == TShellOp::Rename) {
        fail(action, errno == EXDEV ? dst : src, errno);
        return false;
    }
    // Another file system: the source goes only once its copy is whole and on the disk.
    const bool copied = S_ISDIR(from.st_mode) ? copyTree(src, dst, action) : copyFile(src, dst, replace, action);
    if (!copied)
        return false;
    // The copy is complete by now; if removing fails, the source may be partly gone, and that is
    // reported.
    if (!removeTree(src)) {
        fail(action, src, errno);
        return false;
    }
    syncFolder(folderOf(src));
    return true;
}

} // namespace

// Delete asks once for the whole list, then trashes each path on its own. A failure is reported
// and the rest go on, and each entry done pairs the original path with its place in the Trash.
TShellResult ShellFileOperation(TShellOp op, const QStringList &from, const QStringList &to, bool multiDest,
                                const TShellPrompts &prompts)
{
    TRun run(prompts);
    if (op == TShellOp::Delete) {
        if (from.isEmpty() || !run.mayTrash(from))
            return run.result;
        for (const QString &path : from) {
            try {
                run.result.done.append({path, MoveToTrash(path)});
            } catch (const EInOutError &e) {
                run.result.failed = true;
                if (prompts.reportError)
                    prompts.reportError(e.message());
            }
        }
        return run.result;
    }
    // Empty lists or mismatched list lengths return an empty result, with neither flag set.
    if (from.isEmpty() || to.isEmpty() || (multiDest && to.size() != from.size()))
        return run.result;

    QList<QPair<QByteArray, QByteArray>> pairs;
    for (qsizetype i = 0; i < from.size(); ++i) {
        const QByteArray src = QFile::encodeName(from[i]);
        QByteArray dst = QFile::encodeName(multiDest ? to[i] : to.first());
        struct stat st;
        // stat follows links, so a link to a folder also counts as a folder destination.
        const bool intoFolder = ::stat(dst.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        // e.g. to "/d/" and src "/s/a.txt" give dst "/d/a.txt"; a rename keeps dst as given.
        if (intoFolder && op != TShellOp::Rename) {
            while (dst.size() > 1 && dst.endsWith('/'))
                dst.chop(1);
            dst += '/' + baseName(src);
        } else if (!multiDest && from.size() > 1) {
            run.failText(actionOf(op), dst, reasonOf(ENOTDIR));
            return run.result;
        }
        pairs.append({src, dst});
        // The total is fixed before any transfer, so progress has a steady denominator; a rename
        // adds no bytes.
        if (op != TShellOp::Rename)
            run.total += sizeOf(src);
    }
    // A failed item does not stop the rest, and only successful items are listed in done.
    for (const auto &[src, dst] : pairs) {
        if (run.transfer(op, src, dst, false))
            run.result.done.append({QFile::decodeName(src), QFile::decodeName(dst)});
    }
    return run.result;
}

// Walks done from last to first and moves each item from its new place back to its old one.
// Because undoing is true, nothing is replaced. The entries in done describe the undo itself: from
// is where the item was, to is where it is back.
TShellResult UndoShellOperation(TShellOp op, const QList<TShellDone> &done, const TShellPrompts &prompts)
{
    TRun run(prompts);
    if (op == TShellOp::Copy)
        return run.result;
    for (qsizetype i = done.size() - 1; i >= 0; --i) {
        const TShellDone &item = done[i];
        if (op == TShellOp::Delete) {
            try {
                RestoreFromTrash(item.to, item.from);
                run.result.done.append({item.to, item.from});
            } catch (const EInOutError &e) {
                run.result.failed = true;
                if (prompts.reportError)
                    prompts.reportError(e.message());
            }
            continue;
        }
        // Copy has returned and Delete continued, so op is Move or Rename here; an undone move may
        // again cross file systems as a copy then remove.
        if (run.transfer(op == TShellOp::Rename ? TShellOp::Rename : TShellOp::Move, QFile::encodeName(item.to),
                         QFile::encodeName(item.from), true))
            run.result.done.append({item.to, item.from});
    }
    return run.result;
}

bool StartProgram(const QString &program, const QStringList &args)
{
    // An empty program returns false without trying to start anything.
    return !program.isEmpty() && QProcess::startDetached(program, args);
}
