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
    }

private:
    std::unique_ptr<TCall> m_call;
};

class TPosted final : public QEvent, private THandOff {
public:
    static QEvent::Type type()
    {
        static const int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    explicit TPosted(std::unique_ptr<TCall> call) : QEvent(type()), m_call(std::move(call)) { publish(); }
    void run()
    {
        receive();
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

void workers_detail::start(QThreadPool &pool, std::unique_ptr<TCall> call)
{
    pool.start(new TJob(std::move(call)));
}
