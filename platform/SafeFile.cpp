/*
 * Writes a file by way of a temporary file beside it. The constructor makes that file with
 * mkostemp and gives it the existing target's owner and mode. writeAll pushes bytes through
 * writeData until all are written or it throws. commit syncs, closes and renames the file over the
 * path with links followed. Until commit has renamed it, the destructor unlinks the temporary
 * file. Every failure goes through fail, which throws EInOutError naming the target as the caller
 * gave it.
 */
#include "SafeFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The umask without changing it (umask() itself sets it, which would race other threads).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // For a line such as "Umask:\t0022" the text after the six-byte tag is read in
                // base 8, giving 022; a shared new file is then 0666 & ~022 = 0644.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    // When /proc cannot be read, the common default is assumed.
    return 022;
}

QString followLinks(const QString &target)
{
    const QFileInfo info(target);
    if (!info.isSymLink())
        return target;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical; // a dangling link names a new file
}

} // namespace

TSafeFile::TSafeFile(const QString &target, Access access, const QString &createAction, const QString &writeAction)
    : m_target(target), m_path(followLinks(target)), m_writeAction(writeAction)
{
    m_temp = QFile::encodeName(m_path) + ".tmp-XXXXXX";
    m_fd.reset(::mkostemp(m_temp.data(), O_CLOEXEC)); // 0600 from the start: nobody reads along
    if (!m_fd) {
        // Clearing the name keeps the destructor from unlinking a file that was never made.
        m_temp.clear();
        fail(createAction, errnoText());
    }
    m_record = std::make_unique<TTempRecord>(m_temp);
    struct stat st {};
    // Mode and owner are copied only from a regular file; otherwise a shared file follows the
    // umask and a private one keeps mkostemp's 0600.
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
            (void)!::fchown(m_fd.get(), st.st_uid, st.st_gid); // allowed to root and to group members only
        ::fchmod(m_fd.get(), st.st_mode & 07777);
    } else if (access == Access::Shared) {
        ::fchmod(m_fd.get(), 0666 & ~currentUmask());
    }
    // Unbuffered, so each QIODevice write reaches writeData at once and its errors show there.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

TSafeFile::~TSafeFile()
{
    m_fd.reset();
    if (!m_committed && !m_temp.isEmpty())
        ::unlink(m_temp.constData());
}

void TSafeFile::fail(const QString &action, const QString &reason)
{
    throw EInOutError(ioErrorMessage(action, m_target, reason));
}

qint64 TSafeFile::writeData(const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd.get(), data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as a full disk, so the loop cannot spin.
        if (n <= 0) {
            setErrorString(n < 0 ? errnoText() : QString::fromLocal8Bit(std::strerror(ENOSPC)));
            // A partial count lets writeAll advance and call again; the next call then meets the
            // error itself.
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

void TSafeFile::writeAll(const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = writeData(data, size);
        if (n <= 0)
            fail(m_writeAction, errorString());
        data += n;
        size -= n;
    }
}

void TSafeFile::commit(Sync sync)
{
    if (!m_fd)
        fail(m_writeAction, QStringLiteral("closed"));
    if (sync == Sync::Yes && ::fsync(m_fd.get()) != 0)
        fail(m_writeAction, errnoText());
    // Closing can report a write error held back until then, so it is checked before the rename.
    if (m_fd.reset() != 0)
        fail(m_writeAction, errnoText());
    QIODevice::close();
    if (::rename(m_temp.constData(), QFile::encodeName(m_path).constData()) != 0)
        fail(m_writeAction, errnoText());
    // Once the rename is done the temporary name no longer holds this data, so the destructor must
    // not unlink it.
    m_committed = true;
    m_record.reset();
    if (sync == Sync::No)
        return;
    // The rename itself lasts only once the folder is on disk too.
    const QByteArray dir = QFile::encodeName(QFileInfo(m_path).absolutePath());
    const TFd folder(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folder sync is best effort: the rename has already happened, so nothing is thrown here.
    if (folder)
        ::fsync(folder.get());
}
