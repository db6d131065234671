/*
 * Runs one long-lived worker that decodes wanted JPEG paths in list order, guarded by a single
 * mutex and condition variable. want() replaces the list and lets go of held pictures that are no
 * longer on it. take() hands a picture over once, waiting if it is the one being decoded. run()
 * picks the first wanted path that is neither held nor in m_failed, decodes it with the lock
 * released, and then files the result. m_failed marks failures, pictures over the budget and
 * pictures already taken, so none of them is decoded again while still wanted.
 */
#include "Preloader.h"

#include "FileKind.h"

#include "Workers.h"

#include <QFile>
#include <QThreadPool>

void LetGo(std::unique_ptr<TJPEGImage> picture)
{
    if (!picture)
        return;
    // The picture moves into the job and is destroyed when the job runs on the global pool. The
    // lambda is mutable so that reset() can be called on the captured pointer.
    RunOnWorker(*QThreadPool::globalInstance(), [held = std::move(picture)]() mutable { held.reset(); });
}

TPreloader::TPreloader(int64_t budget) : m_budget(budget), m_options(JpegDefaults)
{
    // A thread of its own for as long as the preloader lives: the pool's are for short jobs.
    m_worker.setMaxThreadCount(1);
    // An expiry of -1 keeps the pool from retiring its thread.
    m_worker.setExpiryTimeout(-1);
    // run() occupies the single thread until the destructor sets m_stop.
    RunOnWorker(m_worker, [this] { run(); });
}

TPreloader::~TPreloader()
{
    {
        std::lock_guard lock(m_mutex);
        // Setting the flag under the lock keeps run() from checking its predicate and then
        // sleeping through the notify.
        m_stop = true;
    }
    m_changed.notify_all();
    WaitForDone(m_worker);
}

void TPreloader::want(const QStringList &paths, const TJPEGDefaults &options, const QSize &fitInto)
{
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Non-JPEG paths and duplicates are skipped and the order is kept: ["a.jpg", "b.png",
        // "a.jpg", "c.jpg"] becomes ["a.jpg", "c.jpg"], and a.jpg is decoded first.
        m_wanted.clear();
        for (const QString &p : paths)
            if (ExtensionKind(p) == TExtKind::Jpeg && !m_wanted.contains(p))
                m_wanted.append(p);
        m_options = options;
        m_fitInto = fitInto;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (m_wanted.contains(it->path)) {
                ++it;
            } else {
                dropped.push_back(std::move(*it));
                it = m_held.erase(it);
            }
        }
        // Only paths still wanted stay marked, so a path dropped now can be tried again by a later
        // want().
        m_failed.erase(
            std::remove_if(m_failed.begin(), m_failed.end(), [&](const QString &p) { return !m_wanted.contains(p); }),
            m_failed.end());
    }
    m_changed.notify_all();
    // Dropped pictures are freed after the lock is released.
    for (Entry &e : dropped)
        LetGo(std::move(e.picture));
}

bool TPreloader::unchanged(const Entry &e)
{
    // An entry without a stamp counts as changed.
    return e.stamp && TFileStamp::of(e.path) == e.stamp;
}

std::unique_ptr<TJPEGImage> TPreloader::take(const QString &path)
{
    Entry entry;
    {
        std::unique_lock lock(m_mutex);
        // A request for the picture under way waits for it instead of decoding it twice.
        m_changed.wait(lock, [&] { return m_decoding != path; });
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (it->path == path) {
                entry = std::move(*it);
                m_held.erase(it);
                break;
            }
        }
        // Taken once: not decoded again while it stays wanted.
        if (!m_failed.contains(path))
            m_failed.append(path);
    }
    m_changed.notify_all();
    if (!entry.picture || !unchanged(entry))
        return nullptr;
    return std::move(entry.picture);
}

bool TPreloader::holds(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_held.begin(), m_held.end(), [&](const Entry &e) { return e.path == path; });
}

int64_t TPreloader::heldBytes() const
{
    std::lock_guard lock(m_mutex);
    int64_t sum = 0;
    for (const Entry &e : m_held)
        sum += e.bytes;
    return sum;
}

void TPreloader::waitIdle()
{
    std::unique_lock lock(m_mutex);
    // The worker is idle when nothing is being decoded and every wanted path is either held or
    // marked in m_failed.
    m_changed.wait(lock, [&] {
        if (!m_decoding.isEmpty())
            return false;
        for (const QString &p : m_wanted)
            if (!m_failed.contains(p) &&
                std::none_of(m_held.begin(), m_held.end(), [&](const Entry &e) { return e.path == p; }))
                return false;
        return true;
    });
}

void TPreloader::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        QString next;
        m_changed.wait(lock, [&] {
            if (m_stop)
                return true;
            for (const QString &p : m_wanted) {
                if (m_failed.contains(p) ||
                    std::any_of(m_held.begin(), m_held.end(), [&](const Entry &e) { return e.path == p; }))
                    continue;
                next = p;
                return true;
            }
            return false;
        });
        if (m_stop)
            return;
        m_decoding = next;
        // These values are copied under the lock because want() may change them during the decode.
        const TJPEGDefaults options = m_options;
        const QSize fitInto = m_fitInto;
        // Room is the budget minus the bytes already held: with the default 192,000,000 and one
        // 96,000,000-byte picture held, 96,000,000 is left.
        int64_t room = m_budget;
        for (const Entry &e : m_held)
            room -= e.bytes;
        lock.unlock();

        Entry entry;
        entry.path = next;
        bool ok = false;
        try {
            entry.stamp = TFileStamp::of(next);
            auto picture = std::make_unique<TJPEGImage>(options);
            picture->loadFromFile(next);
            // The estimate is 4 bytes per pixel, so 6000 by 4000 pixels gives 96,000,000 bytes.
            entry.bytes = int64_t(picture->width()) * picture->height() * 4;
            // An upright picture that keepScaled accepts is measured by keptBytes and gets no
            // DIBNeeded call.
            if (picture->exifOrientation() == 1 && picture->keepScaled(fitInto)) {
                entry.bytes = picture->keptBytes();
                ok = entry.bytes <= room;
                if (ok)
                    entry.picture = std::move(picture);
            } else if (entry.bytes <= room && !picture->oversized()) {
                picture->DIBNeeded();
                entry.picture = std::move(picture);
                ok = true;
            }
        } catch (...) {
            // The window opens it itself and says what is wrong.
        }

        lock.lock();
        m_decoding.clear();
        // A picture is kept only if it succeeded and want() still lists its path, because the list
        // may have changed during the decode.
        if (ok && m_wanted.contains(next))
            m_held.push_back(std::move(entry));
        else if (!m_failed.contains(next))
            m_failed.append(next);
        m_changed.notify_all();
        // A picture that is not kept is freed with the lock released, so want() and take() are not
        // blocked while it is destroyed.
        if (!ok || !m_wanted.contains(next)) {
            // What is let go is freed outside the lock.
            lock.unlock();
            entry = Entry();
            lock.lock();
        }
    }
}
