#include "Trash.h"

#include "Exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString &path, int error)
{
    throw EInOutError(
        ioErrorMessage(QStringLiteral("ごみ箱に移動"), path, QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray dataHome()
{
    QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (xdg.startsWith('/'))
        return xdg;
    return qgetenv("HOME") + "/.local/share";
}

// Makes every missing folder of path with mode 0700; false when one cannot be made.
bool makeFolders(const QByteArray &path)
{
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray part = path.left(i);
        struct stat st;
        if (::stat(part.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            continue;
        }
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// A trash folder of another file system must be a real folder (no link planted in its place)
// of the right owner.
bool safeFolder(const QByteArray &path, bool mustOwn)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return !mustOwn || st.st_uid == ::getuid();
}

// The top folder of the file system that holds path: the last ancestor on the same device.
QByteArray topFolder(const QByteArray &path, dev_t device)
{
    QByteArray top = path;
    for (;;) {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        struct stat st;
        if (parent == top || ::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            return top;
        top = parent;
    }
}

struct TrashPlace {
    QByteArray folder;   // holds files/ and info/
    QByteArray relative; // Path= is relative to this folder; empty: absolute
};

// The trash for a file on device, or an empty folder with errno set.
TrashPlace trashFor(const QByteArray &absolute, dev_t device)
{
    const QByteArray home = dataHome();
    if (!makeFolders(home))
        return {};
    struct stat st;
    if (::stat(home.constData(), &st) == 0 && st.st_dev == device) {
        const QByteArray folder = home + "/Trash";
        if (!makeFolders(folder + "/files") || !makeFolders(folder + "/info"))
            return {};
        return {folder, {}};
    }
    const QByteArray top = topFolder(absolute, device);
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray admin = base + "/.Trash";
    struct stat ast;
    if (::lstat(admin.constData(), &ast) == 0 && S_ISDIR(ast.st_mode) && (ast.st_mode & S_ISVTX)) {
        const QByteArray folder = admin + "/" + uid;
        if ((::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST) && safeFolder(folder, true) &&
            makeFolders(folder + "/files") && makeFolders(folder + "/info"))
            return {folder, top};
    }
    const QByteArray folder = base + "/.Trash-" + uid;
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!safeFolder(folder, true)) {
        errno = EPERM;
        return {};
    }
    if (!makeFolders(folder + "/files") || !makeFolders(folder + "/info"))
        return {};
    return {folder, top};
}

} // namespace

QByteArray TrashInfoPath(const QByteArray &path)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(path.size() * 3);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

QString MoveToTrash(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (!encoded.startsWith('/') || ::lstat(encoded.constData(), &st) != 0)
        fail(path, encoded.startsWith('/') ? errno : ENOENT);
    QByteArray absolute = encoded;
    while (absolute.size() > 1 && absolute.endsWith('/'))
        absolute.chop(1);
    // A link goes to the Trash itself; what it points to stays.
    const TrashPlace place = trashFor(absolute, st.st_dev);
    if (place.folder.isEmpty())
        fail(path, errno ? errno : EACCES);

    // The home trash records absolute paths; another file system's, paths from its top, so the
    // record still holds when the medium is mounted elsewhere.
    QByteArray recorded = absolute;
    if (!place.relative.isEmpty())
        recorded = absolute.mid(place.relative == "/" ? 1 : place.relative.size() + 1);
    const QByteArray record = "[Trash Info]\nPath=" + TrashInfoPath(recorded) + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                              "\n";

    const QByteArray name = absolute.mid(absolute.lastIndexOf('/') + 1);
    for (int n = 1; n < 10000; ++n) {
        const QByteArray trashName = n == 1 ? name : name + '.' + QByteArray::number(n);
        const QByteArray info = place.folder + "/info/" + trashName + ".trashinfo";
        const QByteArray target = place.folder + "/files/" + trashName;
        // The record claims the name: two programs trashing the same name never share one.
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(path, errno);
        }
        struct stat existing;
        if (::lstat(target.constData(), &existing) == 0) {
            ::close(fd);
            ::unlink(info.constData());
            continue;
        }
        const bool written = ::write(fd, record.constData(), size_t(record.size())) == record.size();
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(info.constData());
            fail(path, writeError ? writeError : ENOSPC);
        }
        if (::rename(absolute.constData(), target.constData()) != 0) {
            const int error = errno;
            ::unlink(info.constData());
            fail(path, error);
        }
        return QFile::decodeName(target);
    }
    fail(path, EEXIST);
}

void RestoreFromTrash(const QString &inTrash, const QString &original)
{
    const QByteArray from = QFile::encodeName(inTrash);
    const QByteArray to = QFile::encodeName(original);
    const qsizetype files = from.lastIndexOf("/files/");
    if (files < 0)
        throw EInOutError(ioErrorMessage(QStringLiteral("元に戻すことが"), original, QStringLiteral("ごみ箱の中にありません")));
    const QByteArray info = from.left(files) + "/info/" + from.mid(files + 7) + ".trashinfo";
    // Whatever took the old place meanwhile stays; the file then stays in the Trash.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        throw EInOutError(
            ioErrorMessage(QStringLiteral("元に戻すことが"), original, QString::fromLocal8Bit(std::strerror(error))));
    }
    ::unlink(info.constData());
}
