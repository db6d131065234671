#include "PrivateTemp.h"

#include "Exceptions.h"
#include "Handles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read from workers (a run's temporary records, archive covers) while a first one may be made.
std::atomic<TPrivateTemp *> g_instance{nullptr};

// A folder of its own, so that what the run keeps in the private folder is all there is beside it.
const char kRun[] = ".run";
const char kOwner[] = ".run/owner"; // which run made the folder
// .run/<n>: a link to each temporary file the run is writing elsewhere

QString rootOr(const QString &root)
{
    return root.isEmpty() ? QDir::tempPath() : root;
}

QByteArray readSmall(const QByteArray &path)
{
    const TFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return {};
    char buf[512];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, qsizetype(n)) : QByteArray();
}

QByteArray bootId()
{
    return readSmall("/proc/sys/kernel/random/boot_id").trimmed();
}

// The start time of a process in clock ticks since boot (field 22 of its stat), empty when it
// is not running. The name before it may hold spaces and parentheses: count from the last ')'.
QByteArray startTime(qint64 pid)
{
    const QByteArray stat = readSmall("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

QByteArray runMark()
{
    const qint64 pid = ::getpid();
    return QByteArray::number(pid) + ' ' + startTime(pid) + ' ' + bootId() + '\n';
}

// Whether the run a mark names is still alive; a folder with no readable mark is not ours to judge.
bool alive(const QByteArray &mark)
{
    const QList<QByteArray> parts = mark.trimmed().split(' ');
    if (parts.size() != 3)
        return true;
    bool ok = false;
    const qint64 pid = parts.at(0).toLongLong(&ok);
    if (!ok || pid <= 0)
        return true;
    return parts.at(2) == bootId() && startTime(pid) == parts.at(1);
}

// A plain file of ours, named as we name a temporary file: beside a saved file, or in the
// thumbnail cache.
bool ourTemporary(const QByteArray &path)
{
    static const QRegularExpression names(QStringLiteral("(\\.tmp-|^\\.pictlane-)[A-Za-z0-9]{6}$"));
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    struct stat st {};
    return path.startsWith('/') && names.match(name).hasMatch() && ::lstat(path.constData(), &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

std::atomic<quint64> g_records{0};

} // namespace

TPrivateTemp::TPrivateTemp(const QString &root)
{
    const QString folder = rootOr(root);
    QByteArray tmpl = QFile::encodeName(folder + QStringLiteral("/pictlane-XXXXXX"));
    // mkdtemp creates the folder with mode 0700 and refuses an existing name, so nobody can
    // have prepared it for us.
    if (!mkdtemp(tmpl.data()))
        throw EInOutError(
            ioErrorMessage(QStringLiteral("一時ﾌｫﾙﾀﾞを作成"), folder, QString::fromLocal8Bit(std::strerror(errno))));
    m_path = QFile::decodeName(tmpl) + QLatin1Char('/');
    // Without its mark the folder is only never removed by another start: no reason to fail.
    QFile mark(m_path + QLatin1String(kOwner));
    if (QDir().mkdir(m_path + QLatin1String(kRun)) && mark.open(QIODevice::WriteOnly))
        mark.write(runMark());
    TPrivateTemp *none = nullptr;
    g_instance.compare_exchange_strong(none, this, std::memory_order_acq_rel);
}

TPrivateTemp::~TPrivateTemp()
{
    QDir(m_path).removeRecursively();
    TPrivateTemp *self = this;
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

TPrivateTemp *TPrivateTemp::instance()
{
    return g_instance.load(std::memory_order_acquire);
}

TTempRecord::TTempRecord(const QByteArray &tempFile)
{
    const TPrivateTemp *temp = TPrivateTemp::instance();
    if (!temp || tempFile.isEmpty())
        return;
    QByteArray record = QFile::encodeName(temp->path() + QLatin1String(kRun)) + '/' +
                        QByteArray::number(g_records.fetch_add(1, std::memory_order_relaxed));
    if (::symlink(tempFile.constData(), record.constData()) == 0)
        m_record = std::move(record);
}

TTempRecord::~TTempRecord()
{
    if (!m_record.isEmpty())
        ::unlink(m_record.constData());
}

int RemoveLeftovers(const QString &root)
{
    const QString folder = rootOr(root);
    const TPrivateTemp *const current = TPrivateTemp::instance();
    const QString own = current ? QDir::cleanPath(current->path()) : QString();
    static const QRegularExpression names(QStringLiteral("^pictlane-[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        if (!names.match(name).hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (QDir::cleanPath(path) == own || ::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const QByteArray mark = readSmall(native + '/' + kOwner);
        if (mark.isEmpty() || alive(mark))
            continue;
        const QByteArray writing = native + '/' + kRun;
        const QStringList records =
            QDir(QFile::decodeName(writing)).entryList(QDir::System | QDir::Files | QDir::Hidden);
        for (const QString &record : records) {
            char target[4096];
            const QByteArray link = writing + '/' + QFile::encodeName(record);
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const QByteArray file(target, qsizetype(n));
            if (ourTemporary(file))
                ::unlink(file.constData());
        }
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}
