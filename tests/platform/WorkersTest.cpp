// The one way onto a worker and back.
#include "Workers.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace testing_support;

TEST(Workers, AnOutcomeComesBackToTheWindowsThreadValueOrFailure)
{
    // A pool of the test's own, so waitForDone and thread limits touch nothing else.
    QThreadPool pool;
    QObject receiver;
    // Each row gives a job, and the ok flag and message its outcome must carry. The failing rows
    // throw the project's error type, std::bad_alloc and a non-exception int.
    struct Case {
        const char *name;
        std::function<int()> work;
        bool ok;
        QString message;
    } cases[] = {
        {"a value", [] { return 7; }, true, {}},
        {"our exception", []() -> int { throw EInOutError(QStringLiteral("読めません")); }, false, "読めません"},
        {"no memory", []() -> int { throw std::bad_alloc(); }, false, "メモリが不足しています"},
        {"anything at all", []() -> int { throw 3; }, false, "不明なｴﾗｰが発生しました"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> onWorker{false};
        std::optional<TOutcome<int>> got;
        QThread *doneOn = nullptr;
        RunOnWorker(
            pool, &receiver,
            [&] {
                // Records whether the job ran off the receiver's thread.
                onWorker = QThread::currentThread() != receiver.thread();
                return c.work();
            },
            [&](TOutcome<int> outcome) {
                doneOn = QThread::currentThread();
                got.emplace(std::move(outcome));
            });
        // The callback is delivered through the event loop of the receiver's thread, so the loop
        // must be pumped here for got to fill.
        ASSERT_TRUE(processEventsUntil([&] { return got.has_value(); }));
        EXPECT_TRUE(onWorker);
        EXPECT_EQ(doneOn, receiver.thread());
        EXPECT_EQ(got->ok(), c.ok);
        EXPECT_EQ(got->message(), c.message);
        if (c.ok)
            EXPECT_EQ(got->value(), 7);
        else
            EXPECT_ANY_THROW(got->value());
    }
}

TEST(Workers, NothingComesBackToAReceiverThatIsGone)
{
    QThreadPool pool;
    auto receiver = std::make_unique<QObject>();
    // The job waits on release, so the receiver is gone before any outcome exists.
    std::atomic<bool> release{false}, started{false};
    bool called = false;
    RunOnWorker(
        pool, receiver.get(),
        [&] {
            started = true;
            while (!release)
                QThread::msleep(1);
            return 1;
        },
        [&](TOutcome<int>) { called = true; });
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    receiver.reset();
    release = true;
    pool.waitForDone();
    bool later = false;
    // A later post, once it has run, shows the event loop has run past the point where the
    // finished job's outcome could have been delivered.
    PostToWindow([&] { later = true; });
    ASSERT_TRUE(processEventsUntil([&] { return later; }));
    EXPECT_FALSE(called);
}

// Before, an exception on a pool thread ended the program; and what came back ran unguarded.
TEST(Workers, WhatAJobOrACallBackThrowsEndsNothing)
{
    QStringList reported;
    SetErrorReporter([&](const QString &m) { reported.append(m); });
    QThreadPool pool;
    // One thread, so the second job runs on the same thread the first job's exception went
    // through.
    pool.setMaxThreadCount(1);
    RunOnWorker(pool, [] { throw std::runtime_error("on the worker"); });
    std::atomic<bool> after{false};
    RunOnWorker(pool, [&] { after = true; });
    pool.waitForDone();
    EXPECT_TRUE(after) << "the worker goes on";

    bool next = false;
    // A throwing window callback has its message sent to the reporter, and the next posted
    // callback still runs.
    PostToWindow([] { throw EInOutError(QStringLiteral("書けません")); });
    PostToWindow([&] { next = true; });
    ASSERT_TRUE(processEventsUntil([&] { return next; }));
    EXPECT_EQ(reported, QStringList{QStringLiteral("書けません")});
    // The reporter captures a local list by reference, so it is cleared before the list goes away.
    SetErrorReporter(nullptr);
}

// A move-only result, as a decoded picture is.
TEST(Workers, AMoveOnlyResultComesBackWhole)
{
    QThreadPool pool;
    QObject receiver;
    std::unique_ptr<std::vector<int>> got;
    RunOnWorker(
        pool, &receiver, [] { return std::make_unique<std::vector<int>>(1000, 5); },
        [&](TOutcome<std::unique_ptr<std::vector<int>>> outcome) { got = std::move(outcome.value()); });
    ASSERT_TRUE(processEventsUntil([&] { return got != nullptr; }));
    EXPECT_EQ(got->size(), 1000u);
    EXPECT_EQ(got->back(), 5);
}
