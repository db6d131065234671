#include "ThumbnailQueue.h"

#include "Thumbnailer.h"

#include "Workers.h"

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// The folder of the shared cache for an edge: the smallest that holds it.
TThumbSize sizeFor(int edge)
{
    for (TThumbSize s : {TThumbSize::Normal, TThumbSize::Large, TThumbSize::XLarge})
        if (edge <= int(s))
            return s;
    return TThumbSize::XXLarge;
}

// Requests kept waiting at the most: a quick scroll through a huge folder asks for many that
// have left the view before their turn.
constexpr size_t kMaxWaiting = 4096;

// A picture file's thumbnail for the list: the shared cache's, or made (and written there when
// write is set; a failure is recorded there too); scaled to edge. Null when it cannot be had.
QImage thumbnailOf(const QString &path, int edge, bool write)
{
    const TThumbSource source = ThumbSourceOf(path);
    if (source.path.isEmpty())
        return {};
    const TThumbSize size = sizeFor(edge);
    QImage image = ReadThumbnail(source, size);
    if (image.isNull() && !InThumbnailFolders(path) && !HasFailed(source)) {
        const TMadeThumbnail made = MakeThumbnail(path, int(size));
        image = made.image;
        // A damaged picture's thumbnail is shown here but kept from the other programs: what it
        // shows is partly made up.
        if (write && image.isNull())
            RecordFailure(source);
        else if (write && made.complete)
            WriteThumbnail(source, size, image, made.mimeType);
    }
    // The cache's size may be larger than the list's.
    if (!image.isNull() && (image.width() > edge || image.height() > edge))
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

struct TThumbnailQueue::Shared {
    std::mutex lock;
    std::condition_variable idle;
    std::deque<QString> waiting; // the newest at the back, taken first
    QSet<QString> asked;         // waiting or being made
    QSet<QString> archives;      // of those, the archives
    std::function<QImage(const QString &, int)> cover;
    quint64 generation = 0;
    int running = 0;
    bool writeShared = true;
    bool closing = false;
};

TThumbnailQueue::TThumbnailQueue(QObject *parent, int edge, std::function<TThumbKind(const QString &)> kindOf,
                                 int iconSide)
    : QObject(parent), m_edge(edge), m_kindOf(std::move(kindOf)), m_shared(std::make_shared<Shared>()),
      m_ratio(qreal(edge) / qreal(std::max(iconSide, 1)))
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    setMemoryBound(qint64(64) << 20);
}

TThumbnailQueue::~TThumbnailQueue()
{
    {
        const std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->closing = true;
        m_shared->waiting.clear();
    }
    WaitForDone(m_pool);
}

void TThumbnailQueue::setArchiveCover(std::function<QImage(const QString &, int)> cover)
{
    const std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->cover = std::move(cover);
}

void TThumbnailQueue::setWriteShared(bool on)
{
    const std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->writeShared = on;
}

void TThumbnailQueue::setMemoryBound(qint64 bytes)
{
    m_images.setMaxCost(qsizetype(std::max<qint64>(bytes, 1)));
}

QPixmap TThumbnailQueue::thumbnail(const QString &path)
{
    if (QPixmap *held = m_images.object(path)) // now the most recently seen
        return *held;
    if (m_failed.contains(path))
        return {};
    auto known = m_kinds.constFind(path);
    if (known == m_kinds.constEnd())
        known = m_kinds.insert(path, m_kindOf(path));
    const TThumbKind kind = *known;
    if (kind == TThumbKind::Locked) {
        if (m_lock.isNull() && m_makeLock)
            m_lock = m_makeLock();
        return m_lock; // never read for a picture
    }
    if (kind == TThumbKind::None)
        return {};
    {
        const std::lock_guard<std::mutex> guard(m_shared->lock);
        if (m_shared->asked.contains(path)) {
            // Painted again: it moves to the front of the queue.
            const auto at = std::find(m_shared->waiting.begin(), m_shared->waiting.end(), path);
            if (at != m_shared->waiting.end()) {
                m_shared->waiting.erase(at);
                m_shared->waiting.push_back(path);
            }
            return {};
        }
        m_shared->asked.insert(path);
        if (kind == TThumbKind::Archive)
            m_shared->archives.insert(path);
        m_shared->waiting.push_back(path);
        if (m_shared->waiting.size() > kMaxWaiting) {
            m_shared->asked.remove(m_shared->waiting.front());
            m_shared->archives.remove(m_shared->waiting.front());
            m_shared->waiting.pop_front();
        }
        if (m_shared->running >= m_pool.maxThreadCount())
            return {};
        ++m_shared->running;
    }
    startRunner();
    return {};
}

void TThumbnailQueue::startRunner()
{
    // The runner never touches the queue itself: what it makes goes back through the window's
    // thread, to a queue that may be gone by then.
    RunOnWorker(m_pool, [self = QPointer<TThumbnailQueue>(this), shared = m_shared, edge = m_edge] {
        for (;;) {
            QString path;
            quint64 generation = 0;
            bool write = true, archive = false;
            std::function<QImage(const QString &, int)> cover;
            {
                std::unique_lock<std::mutex> guard(shared->lock);
                if (shared->waiting.empty() || shared->closing) {
                    --shared->running;
                    shared->idle.notify_all();
                    return;
                }
                path = shared->waiting.back();
                shared->waiting.pop_back();
                generation = shared->generation;
                write = shared->writeShared;
                archive = shared->archives.contains(path);
                cover = shared->cover;
            }
            // An archive's pages are no file of the shared cache's: its cover stays in memory.
            QImage image;
            try {
                image = archive ? (cover ? cover(path, edge) : QImage()) : thumbnailOf(path, edge, write);
            } catch (...) {
                image = QImage(); // no thumbnail: the type's icon, as for a file that cannot be read
            }
            PostToWindow(self, [self, path, image, generation] { self->arrived(path, image, generation); });
            const std::lock_guard<std::mutex> guard(shared->lock);
            shared->asked.remove(path);
            shared->archives.remove(path);
        }
    });
}

void TThumbnailQueue::arrived(const QString &path, const QImage &image, quint64 generation)
{
    if (image.isNull()) {
        m_failed.insert(path);
        return;
    }
    // Made a pixmap once, here on the window's thread, at the list's scale: drawn as it is.
    auto *picture = new QPixmap(QPixmap::fromImage(image));
    picture->setDevicePixelRatio(m_ratio);
    m_images.insert(path, picture, qsizetype(image.sizeInBytes()));
    if (onReady && generation == m_shared->generation)
        onReady(path);
}

void TThumbnailQueue::forgetRequests()
{
    m_kinds.clear();
    const std::lock_guard<std::mutex> guard(m_shared->lock);
    ++m_shared->generation;
    for (const QString &path : m_shared->waiting) {
        m_shared->asked.remove(path);
        m_shared->archives.remove(path);
    }
    m_shared->waiting.clear();
}

void TThumbnailQueue::waitIdle()
{
    {
        std::unique_lock<std::mutex> guard(m_shared->lock);
        m_shared->idle.wait(guard, [&] { return m_shared->running == 0; });
    }
    WaitForDone(m_pool);
}
