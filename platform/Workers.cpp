#include "Workers.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThreadPool>
#include <QtDebug>

#include <atomic>
#include <deque>
#include <mutex>

namespace {

using workers_detail::TCall;

// A hand-off between two threads: everything written before publish() is seen after receive().
// The atomic is what ThreadSanitizer can see; Qt's own locks on the way are not.
class THandOff {
public:
    void publish() { m_published.store(true, std::memory_order_release); }
    void receive() const { (void)m_published.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_published{false};
};

// Jobs that finished, for WaitForDone: one counter for all (each release continues the last).
std::atomic<quint64> g_finished{0};

class TJob final : public QRunnable, private THandOff {
public:
    explicit TJob(std::unique_ptr<TCall> call) : m_call(std::move(call)) { publish(); }
    void run() override
    {
        receive();
        try {
            m_call->run();
        } catch (...) {
            // Nobody waits for this job's outcome: the log is the one place left to say it.
            qWarning().noquote() << "A job on a worker failed:" << CurrentExceptionMessage();
        }
        // What the job holds goes here, on the worker, not in the pool's own code.
        m_call.reset();
        g_finished.fetch_add(1, std::memory_order_release);
    }

private:
    std::unique_ptr<TCall> m_call;
};

// Calls for the window's thread wait in a queue of our own, under a lock ThreadSanitizer sees;
// each post wakes the window's thread once, through an event Qt makes itself. An event our code
// made on the worker would be read first by the application's event filters, before any acquire
// of ours could order it.
class TMailbox final : public QObject {
    Q_OBJECT
public:
    void post(std::unique_ptr<TCall> call)
    {
        {
            std::lock_guard lock(m_lock);
            m_calls.push_back(std::move(call));
        }
        QMetaObject::invokeMethod(this, "runOne", Qt::QueuedConnection);
    }

private:
    // One call a wake-up: each runs where its post stands among the window's other events.
    Q_INVOKABLE void runOne()
    {
        std::unique_ptr<TCall> call;
        {
            std::lock_guard lock(m_lock);
            if (m_calls.empty())
                return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        try {
            call->run();
        } catch (...) {
            ReportCurrentException();
        }
    }

    std::mutex m_lock;
    std::deque<std::unique_ptr<TCall>> m_calls;
};

// Lives as long as the program, since a call may be posted at any time until it ends. Made on
// the window's thread as the application starts: Qt reads the object's own data when it delivers
// there, before any acquire of ours.
TMailbox *mailbox()
{
    static TMailbox *const box = [] {
        auto *b = new TMailbox;
        if (QCoreApplication *app = QCoreApplication::instance())
            b->moveToThread(app->thread());
        return b;
    }();
    return box;
}

void makeMailbox()
{
    mailbox();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(makeMailbox)

void workers_detail::post(std::unique_ptr<TCall> call)
{
    mailbox()->post(std::move(call));
}

void WaitForDone(QThreadPool &pool)
{
    pool.waitForDone();
    (void)g_finished.load(std::memory_order_acquire);
}

void workers_detail::start(QThreadPool &pool, std::unique_ptr<TCall> call)
{
    pool.start(new TJob(std::move(call)));
}

#include "Workers.moc"
