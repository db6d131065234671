#pragma once
// The one way work leaves the window's thread and the one way back.
//
// The window's thread owns every widget and every object a widget reads. A job runs on a worker
// of a pool (RunOnWorker); it holds values or shared ownership, never a pointer into an object
// the window may delete meanwhile. Everything it throws is caught on the worker. Its outcome comes
// back as a call queued to the window's thread (PostToWindow), made only while the receiver
// lives and guarded like a handler: what it throws is reported, not unwound through Qt.
//
// Both hand-offs order what the sending thread wrote through an atomic or a lock of our own, so
// ThreadSanitizer sees them as ordered: it cannot see the locks inside Qt's pool and event queue,
// which are not built with it.
//
// Threads: any thread, once the application object exists.

#include "Exceptions.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace workers_detail {
// A call handed from one thread to another, of any callable, movable only or not.
class TCall {
public:
    virtual ~TCall() = default;
    virtual void run() = 0;
};
template <typename F> class TCallOf final : public TCall {
public:
    explicit TCallOf(F fn) : m_fn(std::move(fn)) {}
    void run() override { m_fn(); }

private:
    F m_fn;
};
void post(std::unique_ptr<TCall> call);
void start(QThreadPool &pool, std::unique_ptr<TCall> call);
} // namespace workers_detail

// Runs fn on the window's thread, soon, after what is already queued there. What it throws is
// reported (ReportCurrentException).
template <typename F> void PostToWindow(F fn)
{
    workers_detail::post(std::make_unique<workers_detail::TCallOf<F>>(std::move(fn)));
}

// The same, dropped when receiver (taken on its own thread, which is the window's) is gone by then.
template <typename T, typename F> void PostToWindow(QPointer<T> receiver, F fn)
{
    PostToWindow([receiver = std::move(receiver), fn = std::move(fn)]() mutable {
        if (receiver)
            fn();
    });
}

// Runs work on a worker of pool. What it throws is caught there and logged: a job that must tell
// the window of a failure says so itself, or uses the form with an outcome below.
template <typename F> void RunOnWorker(QThreadPool &pool, F work)
{
    workers_detail::start(pool, std::make_unique<workers_detail::TCallOf<F>>(std::move(work)));
}

// Waits until every job of pool has finished; what they wrote is then seen here (the pool's own
// wait is not, by ThreadSanitizer).
void WaitForDone(QThreadPool &pool);

// What a job on a worker gave: its value, or what it threw.
template <typename R> class TOutcome {
public:
    explicit TOutcome(R value) : m_value(std::move(value)) {}
    explicit TOutcome(std::exception_ptr error) : m_error(std::move(error)) {}
    bool ok() const { return m_value.has_value(); }
    // The value; rethrows what the job threw.
    R &value()
    {
        if (!m_value)
            std::rethrow_exception(m_error);
        return *m_value;
    }
    std::exception_ptr error() const { return m_error; }
    // The message of what the job threw, for the user; empty when it succeeded.
    QString message() const;

private:
    std::optional<R> m_value;
    std::exception_ptr m_error;
};

template <typename R> QString TOutcome<R>::message() const
{
    return ok() ? QString() : ExceptionMessage(m_error);
}

// Runs work on a worker of pool, then done with its outcome on the window's thread, unless
// receiver is gone by then. Call it on the window's thread (the receiver's).
template <typename Work, typename Done> void RunOnWorker(QThreadPool &pool, QObject *receiver, Work work, Done done)
{
    using R = std::invoke_result_t<Work &>;
    RunOnWorker(pool, [self = QPointer<QObject>(receiver), work = std::move(work), done = std::move(done)]() mutable {
        std::optional<TOutcome<R>> outcome;
        try {
            outcome.emplace(work());
        } catch (...) {
            outcome.emplace(std::current_exception());
        }
        PostToWindow(self,
                     [done = std::move(done), outcome = std::move(*outcome)]() mutable { done(std::move(outcome)); });
    });
}
