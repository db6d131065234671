#pragma once
// Thumbnails for the file list: made off the window's thread on every core, the last asked for
// first (the items just painted), taken from the shared cache where another program (or an
// earlier start) made them and written there for the others. Held in memory within a bound, the
// least recently seen dropped first. A .jpz shows a lock and is never read; an archive shows its
// cover, kept in memory only; a file that fails keeps its type's icon and is not tried again
// until it changes.
//
// Threads: the queue lives on the window's thread, and so do thumbnail(), onReady and the
// callbacks given to it except cover, which runs on the queue's workers (RunOnWorker) and may
// throw: that archive then keeps its icon.

#include "ThumbnailSource.h"
#include "ThumbnailStore.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <memory>

enum class TThumbKind { None, Picture, Archive, Locked };

class TThumbnailQueue : public QObject, public TThumbnailSource {
public:
    // kindOf says what a file is to the viewer (by name); edge in device pixels, drawn at
    // iconSide logical pixels.
    TThumbnailQueue(QObject *parent, int edge, std::function<TThumbKind(const QString &path)> kindOf,
                    int iconSide = 128);
    ~TThumbnailQueue() override;

    QPixmap thumbnail(const QString &path) override;
    void forgetRequests() override;
    int edge() const { return m_edge; }

    // Writing what we make to the shared cache (reading it stays on).
    void setWriteShared(bool on);
    // The memory the thumbnails held may take, in bytes.
    void setMemoryBound(qint64 bytes);
    qint64 memoryHeld() const { return m_images.totalCost(); }
    // What a locked file shows.
    // Made when a locked file is first shown.
    void setLockPicture(std::function<QPixmap()> make) { m_makeLock = std::move(make); }
    // An archive's cover no larger than edge, or null (made on a thread of the queue).
    void setArchiveCover(std::function<QImage(const QString &archive, int edge)> cover);
    // Threads that make thumbnails (every core's by default).
    void setThreads(int threads) { m_pool.setMaxThreadCount(std::max(1, threads)); }
    // Waits until nothing asked for is still being made (tests, benchmarks).
    void waitIdle();

private:
    struct Shared;
    void arrived(const QString &path, const QImage &image, quint64 generation);
    void startRunner();

    int m_edge;
    std::function<TThumbKind(const QString &)> m_kindOf;
    std::shared_ptr<Shared> m_shared;
    QThreadPool m_pool;
    QCache<QString, QPixmap> m_images;
    QSet<QString> m_failed;
    // What each file of the folder on show is, by its name: asked once, not at every paint.
    QHash<QString, TThumbKind> m_kinds;
    std::function<QPixmap()> m_makeLock;
    QPixmap m_lock;
    qreal m_ratio = 1;
};
