/*
 * Watches one folder tree for entries being created, deleted or moved, and reports bursts of such
 * changes on the UI thread. setMonitorFolder holds a new folder on a single-shot timer; when it
 * fires, restart destroys the old TMonitorSub, which joins its thread, before building a new one.
 * That thread adds inotify watches breadth-first, then polls the inotify descriptor together with
 * an eventfd that the destructor writes to stop it. While the UI thread has not yet taken a
 * message, further changes post nothing more. changeArrived restarts the report timer so
 * OnFFChange runs once EventTime passes with no change.
 */
#include "CFFMoni.h"

#include "Exceptions.h"
#include "MsgBox.h"
#include "Workers.h"

#include <QFile>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sees entries created, deleted or moved in and out, and the watched folder itself going away; no
// content or attribute events. IN_ONLYDIR and IN_DONT_FOLLOW make adding a non-folder or a link
// fail, and IN_EXCL_UNLINK drops events from children already unlinked.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Example: max_user_watches 65536 gives min(8192, 4096) = 4096; 8000 gives 1000; a value under 8
// gives 0, raised to 1 on return.
int defaultMaxWatches()
{
    // An eighth of what the user may have, and no more than a few thousand: other programs
    // (file managers, editors) need watches too.
    int limit = 8192;
    if (FILE *f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
        long n = 0;
        if (std::fscanf(f, "%ld", &n) == 1 && n > 0)
            limit = int(std::min<long>(n / 8, 4096));
        std::fclose(f);
    }
    return std::max(limit, 1);
}

std::atomic<int> g_maxWatches{0};

} // namespace

// Computed lazily on the first call; a stored value of 0 or less means unset, so setMaxWatches(0)
// restores the default. Each TMonitorSub reads it once when built, so a change applies from the
// next restart.
int TFFMonitor::MaxWatches()
{
    int n = g_maxWatches.load();
    if (n <= 0) {
        n = defaultMaxWatches();
        g_maxWatches.store(n);
    }
    return n;
}

void TFFMonitor::setMaxWatches(int n)
{
    g_maxWatches.store(n);
}

// One watching thread over one folder's sub-tree. Its inotify descriptor and its wake-up are
// made before the thread starts, so a stop right after the start still wakes it.
class TFFMonitor::TMonitorSub {
public:
    // Nothing runs unless both descriptors open and the path is absolute; otherwise watches()
    // stays 0.
    TMonitorSub(TFFMonitor *target, const QString &folder)
        : m_target(target), m_root(QFile::encodeName(folder).toStdString()),
          m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          m_max(MaxWatches())
    {
        // "/a/b/" becomes "/a/b" while "/" stays, so paths built below and the prefix test in
        // removeTree match.
        while (m_root.size() > 1 && m_root.back() == '/')
            m_root.pop_back();
        if (m_inotify >= 0 && m_wake >= 0 && !m_root.empty() && m_root[0] == '/')
            m_thread = std::thread([this] { run(); });
    }
    // The descriptors are closed only after the join, so the thread never polls a closed
    // descriptor.
    ~TMonitorSub()
    {
        m_stop.store(true);
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_inotify >= 0)
            ::close(m_inotify);
        if (m_wake >= 0)
            ::close(m_wake);
    }
    TMonitorSub(const TMonitorSub &) = delete;
    TMonitorSub &operator=(const TMonitorSub &) = delete;

    int watches() const { return m_count.load(); }
    // The UI thread has taken the last change message: the next change posts again.
    void taken() { m_posted.store(false); }

private:
    void post()
    {
        // The monitor outlives this thread (it joins it), so its pointer is read here safely; the
        // call is dropped if the monitor goes before it runs.
        if (!m_posted.exchange(true))
            PostToWindow(m_target, [target = m_target.data()] { target->changeArrived(); });
    }

    bool addWatch(const std::string &path)
    {
        // For a folder already watched inotify returns the existing descriptor, so emplace fails,
        // the first path stays, and the count is unchanged.
        const int wd = ::inotify_add_watch(m_inotify, path.c_str(), kWatchMask);
        if (wd < 0)
            return false;
        if (m_paths.emplace(wd, path).second)
            m_count.store(int(m_paths.size()));
        return true;
    }

    // Watches a folder and the folders below it on the root's file system, links not followed.
    // Past the limit (ours or the system's) only the root stays watched.
    void addTree(const std::string &top)
    {
        // Once rootOnly has run, later folders are never added until a restart builds a new
        // watcher.
        if (m_rootOnly)
            return;
        std::deque<std::string> queue{top};
        while (!queue.empty() && !m_stop.load()) {
            const std::string path = std::move(queue.front());
            queue.pop_front();
            if (path != m_root) {
                // The limit counts the root's own watch: with m_max 3, the root and two
                // sub-folders are watched and a third sub-folder drops all but the root.
                if (int(m_paths.size()) >= m_max || !addWatch(path)) {
                    // ENOSPC is the system-wide watch limit; any other failure skips only this
                    // folder and whatever is below it.
                    if (errno == ENOSPC || int(m_paths.size()) >= m_max) {
                        rootOnly();
                        return;
                    }
                    continue; // gone meanwhile, or not ours to read
                }
            }
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            DIR *dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                continue;
            }
            while (const dirent *e = ::readdir(dir)) {
                const char *name = e->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                // Even DT_DIR entries are stat'ed so that mount points (another st_dev) are left
                // out; links report DT_LNK and are never queued.
                bool folder = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN || folder) {
                    struct stat st;
                    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    folder = S_ISDIR(st.st_mode) && st.st_dev == m_device;
                }
                if (folder)
                    queue.push_back(path == "/" ? "/" + std::string(name) : path + '/' + name);
            }
            ::closedir(dir);
        }
    }

    void rootOnly()
    {
        m_rootOnly = true;
        for (auto it = m_paths.begin(); it != m_paths.end();) {
            if (it->second != m_root) {
                ::inotify_rm_watch(m_inotify, it->first);
                it = m_paths.erase(it);
            } else {
                ++it;
            }
        }
        m_count.store(int(m_paths.size()));
    }

    // The trailing slash keeps "/a/b" from matching "/a/bc". Called when a folder moves out,
    // because inotify keeps its watches and the stored paths would be stale.
    void removeTree(const std::string &top)
    {
        const std::string prefix = top + '/';
        for (auto it = m_paths.begin(); it != m_paths.end();) {
            if (it->second == top || it->second.compare(0, prefix.size(), prefix) == 0) {
                ::inotify_rm_watch(m_inotify, it->first);
                it = m_paths.erase(it);
            } else {
                ++it;
            }
        }
        m_count.store(int(m_paths.size()));
    }

    void run()
    {
        struct stat st;
        if (::stat(m_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        // Set before addTree, which compares every sub-folder's device with the root's.
        m_device = st.st_dev;
        if (!addWatch(m_root))
            return;
        addTree(m_root);
        // Aligned so each event can be read in place; one read may return many events, walked by
        // their variable lengths.
        alignas(inotify_event) char buf[16384];
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        while (!m_stop.load()) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Any readiness of the eventfd means the destructor asked to stop.
            if (fds[1].revents)
                return;
            const ssize_t n = ::read(m_inotify, buf, sizeof buf);
            // Non-blocking read: nothing left (EAGAIN) loops back to poll.
            if (n <= 0)
                continue;
            bool changed = false;
            for (char *p = buf; p < buf + n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(p);
                p += sizeof(inotify_event) + ev->len;
                // An overflow carries no usable watch descriptor, but events were lost, so it
                // counts as a change.
                if (ev->mask & IN_Q_OVERFLOW) {
                    changed = true;
                    continue;
                }
                const auto it = m_paths.find(ev->wd);
                if (it == m_paths.end())
                    continue;
                // The kernel dropped this watch (folder deleted or moved away), so it leaves the
                // map and the count.
                if (ev->mask & IN_IGNORED) {
                    m_paths.erase(it);
                    m_count.store(int(m_paths.size()));
                    continue;
                }
                changed = true;
                // Only folder events extend or shrink the watched tree; deleted folders leave
                // through IN_IGNORED.
                if ((ev->mask & IN_ISDIR) && ev->len > 0) {
                    const std::string child = (it->second == "/" ? std::string() : it->second) + '/' + ev->name;
                    if (ev->mask & (IN_CREATE | IN_MOVED_TO))
                        addTree(child);
                    else if (ev->mask & IN_MOVED_FROM)
                        removeTree(child);
                }
            }
            if (changed)
                post();
        }
    }

    QPointer<TFFMonitor> m_target;
    std::string m_root;
    int m_inotify;
    int m_wake;
    int m_max;
    dev_t m_device = 0;
    bool m_rootOnly = false;
    // Read and written only by the watching thread; m_count mirrors its size for the UI thread.
    std::unordered_map<int, std::string> m_paths; // the thread's own
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_posted{false};
    std::thread m_thread;
};

TFFMonitor::TFFMonitor(QObject *owner) : QObject(owner)
{
    m_reportTimer.setSingleShot(true);
    m_reportTimer.setTimerType(Qt::PreciseTimer);
    // Precise timers keep the report delay and the switch delay close to their millisecond values.
    connect(&m_reportTimer, &QTimer::timeout, this, Guarded([this] { report(); }));
    m_switchTimer.setSingleShot(true);
    m_switchTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_switchTimer, &QTimer::timeout, this, Guarded([this] {
        // m_pending holds the last folder asked for, so several quick switches end in a single
        // restart.
        m_current = m_pending;
        restart();
    }));
    // Without a window owner m_usable stays false: setMonitorFolder stores the folder but never
    // watches it.
    if (!qobject_cast<QWidget *>(owner)) {
        MessageDlg(nullptr, QStringLiteral("ハンドルの取得を失敗しました"), TMsgKind::Error);
        return;
    }
    m_usable = true;
}

TFFMonitor::~TFFMonitor()
{
    // Joins the watching thread before anything else of the monitor is torn down.
    m_watcher.reset();
}

void TFFMonitor::setMonitorFolder(const QString &folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    if (!m_usable)
        return;
    // Linux file systems tell letter cases apart: another case is another folder.
    if (folder == m_current) {
        // Stopping the timer drops the pending switch, so the running watcher is kept.
        m_switchTimer.stop(); // back where it is before the switch came: nothing to restart
        return;
    }
    m_pending = folder;
    // A later call within the delay restarts the timer, so only the last folder of a quick series
    // takes over.
    m_switchTimer.start(kSwitchDelay);
}

void TFFMonitor::restart()
{
    // The old thread is joined before the new one starts, so at most one watcher runs.
    m_watcher.reset();
    m_watcher = std::make_unique<TMonitorSub>(this, m_current);
}

QString TFFMonitor::WatchedFolder() const
{
    return m_watcher ? m_current : QString();
}

int TFFMonitor::WatchCount() const
{
    return m_watcher ? m_watcher->watches() : 0;
}

void TFFMonitor::changeArrived()
{
    // Clears the sub's posted flag, so its next change posts another message.
    if (m_watcher)
        m_watcher->taken();
    // Each change puts the report off: it comes EventTime after the last of a burst.
    m_reportTimer.stop();
    // Example: EventTime 500 and changes at 0, 100 and 300 ms give one report at 800 ms. While
    // MonitorRock is set the stop above also cancels a pending report.
    if (!MonitorRock && EventTime > 0)
        m_reportTimer.start(EventTime);
}

void TFFMonitor::report()
{
    if (OnFFChange)
        OnFFChange();
}
