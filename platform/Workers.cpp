#include "Workers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThreadPool>
#include <QtDebug>

#include <atomic>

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

// The posted events' hand-off: the mailbox must acquire before it reads an event's type, which
// it does for events of every kind, so one counter serves them all (a release that adds to it
// continues the earlier ones' release sequence).
std::atomic<quint64> g_posted{0};

class TPosted final : public QEvent {
public:
    static QEvent::Type type()
    {
        static const int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    explicit TPosted(std::unique_ptr<TCall> call) : QEvent(type()), m_call(std::move(call))
    {
        g_posted.fetch_add(1, std::memory_order_release);
    }
    // Also when Qt drops it undelivered at the end, on the window's thread.
    ~TPosted() override { (void)g_posted.load(std::memory_order_acquire); }
    void run()
    {
        try {
            m_call->run();
        } catch (...) {
            ReportCurrentException();
        }
    }

private:
    std::unique_ptr<TCall> m_call;
};

// Receives the posted calls on the window's thread; lives as long as the program, since a call
// may be posted at any time until it ends.
class TMailbox final : public QObject {
public:
    bool event(QEvent *e) override
    {
        // Every event a worker made is published before it is posted: acquire before its first
        // field is read.
        (void)g_posted.load(std::memory_order_acquire);
        if (e->type() != TPosted::type())
            return QObject::event(e);
        static_cast<TPosted *>(e)->run();
        return true;
    }
};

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

} // namespace

void workers_detail::post(std::unique_ptr<TCall> call)
{
    QCoreApplication::postEvent(mailbox(), new TPosted(std::move(call)));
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
