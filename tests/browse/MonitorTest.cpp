/*
 * Tests TFFMonitor from outside: each test gives it a folder, pumps the Qt event loop, and logs
 * every OnFFChange call with its time on one clock. The fixture's quiet time of 100 ms is how long
 * a burst must stay still before its single report, and settle waits well past it. The cases cover
 * bursts, which changes count, sub-folders, the MonitorRock lock, quick switches, a cap on
 * watches, an owner that is not a window, and teardown right after a start.
 */
#include "CFFMoni.h"
#include "MsgBox.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testing_support;

namespace {

void touch(const QString &path)
{
    // Opening for writing creates the file empty, or empties it; a failed ASSERT leaves only this
    // helper.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// A monitor on a fresh folder, its reports counted with the time each came.
class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        mon.EventTime = 100;
        // Reports are stored as milliseconds since the clock started, so a test can compare them
        // with times it reads itself.
        mon.OnFFChange = [this] { reports.append(clock.elapsed()); };
        clock.start();
        watch(dir);
    }
    void watch(const QString &folder)
    {
        mon.setMonitorFolder(folder);
        // Waits up to 2 s for the monitor to take the folder, and fails the test if it never does.
        ASSERT_TRUE(processEventsUntil([&] { return mon.WatchedFolder() == folder; }, 2000));
        // The thread adds its watches as it starts.
        processEventsUntil([] { return false; }, 50);
    }
    // Lets reports come for ms milliseconds.
    void settle(int ms = 400)
    {
        // The predicate is never true, so this only pumps events for the whole ms.
        processEventsUntil([] { return false; }, ms);
    }

    QWidget owner;
    // Declared after owner, so it is built with an existing owner and destroyed before it.
    TFFMonitor mon{&owner};
    QString dir = freshDir();
    QElapsedTimer clock;
    QList<qint64> reports;
};

} // namespace

TEST_F(Monitor, ABurstGivesOneReportAfterTheQuietTime)
{
    qint64 last = 0;
    // Ten files 10 ms apart: each gap is shorter than the 100 ms quiet time, so the burst stays
    // open until the last one.
    for (int i = 0; i < 10; ++i) {
        settle(10);
        touch(dir + QStringLiteral("/%1.jpg").arg(i));
        last = clock.elapsed();
    }
    settle();
    ASSERT_EQ(reports.size(), 1);
    // The one report must come no sooner than the quiet time after the last touch, with 2 ms of
    // slack for timer rounding.
    EXPECT_GE(reports[0] - last, 100 - 2);
}

TEST_F(Monitor, NamesReportAndContentsDoNot)
{
    touch(dir + "/a.jpg");
    settle();
    ASSERT_EQ(reports.size(), 1);

    QFile f(dir + "/a.jpg");
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("more");
    f.close();
    settle();
    EXPECT_EQ(reports.size(), 1) << "a change of contents is not reported";

    ASSERT_TRUE(QFile::rename(dir + "/a.jpg", dir + "/b.jpg"));
    settle();
    EXPECT_EQ(reports.size(), 2);
    ASSERT_TRUE(QFile::remove(dir + "/b.jpg"));
    settle();
    EXPECT_EQ(reports.size(), 3);
}

TEST_F(Monitor, SubFoldersNewOnesTooAreWatched)
{
    QDir().mkpath(dir + "/old");
    // Switching to a fresh folder and back restarts the watch on dir.
    watch(freshDir());
    watch(dir); // the sub-folder exists when the watching starts
    settle();
    reports.clear();
    touch(dir + "/old/x.jpg");
    settle();
    EXPECT_EQ(reports.size(), 1);

    // Making the folder is itself a report; a file inside it is the next one.
    QDir().mkpath(dir + "/new");
    settle();
    EXPECT_EQ(reports.size(), 2);
    touch(dir + "/new/y.jpg");
    settle();
    EXPECT_EQ(reports.size(), 3) << "a folder made after the start is watched too";
}

TEST_F(Monitor, TheLockDropsReports)
{
    // While the lock is set, changes are dropped, not held until it clears.
    mon.MonitorRock = true;
    touch(dir + "/a.jpg");
    settle();
    EXPECT_TRUE(reports.isEmpty());
    mon.MonitorRock = false;
    settle();
    EXPECT_TRUE(reports.isEmpty()) << "what happened under the lock stays dropped";
    touch(dir + "/b.jpg");
    settle();
    EXPECT_EQ(reports.size(), 1);

    mon.EventTime = 0;
    touch(dir + "/c.jpg");
    settle();
    EXPECT_EQ(reports.size(), 1) << "no quiet time: no reports";
}

TEST_F(Monitor, QuickSwitchesRestartOnceForTheLast)
{
    // Each switch comes before the earlier one can take effect; only the last folder is expected
    // to be watched.
    const QString a = freshDir(), b = freshDir(), c = freshDir();
    mon.setMonitorFolder(a);
    settle(30);
    mon.setMonitorFolder(b);
    settle(30);
    mon.setMonitorFolder(c);
    EXPECT_EQ(mon.MonitorFolder(), c);
    settle(100);
    EXPECT_EQ(mon.WatchedFolder(), dir) << "the old folder is watched until the switch";
    ASSERT_TRUE(processEventsUntil([&] { return mon.WatchedFolder() == c; }, 1000));
    settle(50);
    reports.clear();
    touch(a + "/x.jpg");
    touch(b + "/x.jpg");
    settle();
    EXPECT_TRUE(reports.isEmpty());
    touch(c + "/x.jpg");
    settle();
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(Monitor, ALargeTreeIsWatchedAtItsTopAloneAndLinksAreNotFollowed)
{
    const QString other = freshDir();
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(dir + "/link").constData()), 0);
    // dir then holds a link and ten folders (each s and its t), more than the cap of 4 set next.
    for (int i = 0; i < 5; ++i)
        QDir().mkpath(dir + QStringLiteral("/s%1/t").arg(i));
    // A static setting shared by all monitors; it is set back to 0 right after the watch starts so
    // later tests are not limited.
    TFFMonitor::setMaxWatches(4);
    watch(freshDir());
    watch(dir);
    TFFMonitor::setMaxWatches(0);
    EXPECT_EQ(mon.WatchCount(), 1);
    settle();
    reports.clear();
    touch(other + "/x.jpg");
    touch(dir + "/s1/t/x.jpg");
    settle();
    EXPECT_TRUE(reports.isEmpty());
    touch(dir + "/top.jpg");
    settle();
    EXPECT_EQ(reports.size(), 1) << "the top folder is still watched";
}

TEST(MonitorOwner, OneWithoutAWindowSaysSoAndWatchesNothing)
{
    QStringList said;
    // The hook catches each message the monitor would show and answers Ok, so nothing waits for a
    // user.
    SetMessageHook([&](const TMsgRequest &r) {
        said << r.text;
        return QMessageBox::Ok;
    });
    QObject notAWindow;
    TFFMonitor mon(&notAWindow);
    SetMessageHook(nullptr);
    EXPECT_EQ(said, QStringList{"ハンドルの取得を失敗しました"});
    mon.setMonitorFolder(freshDir());
    processEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(mon.WatchedFolder().isEmpty());
}

TEST(MonitorStop, AStopRightAfterAStartNeverHangs)
{
    QWidget owner;
    const QString dir = freshDir();
    // Twenty start-and-destroy cycles give a race between the thread's start and the destructor
    // many chances to show as a hang.
    for (int i = 0; i < 20; ++i) {
        TFFMonitor mon(&owner);
        mon.setMonitorFolder(dir);
        EXPECT_TRUE(processEventsUntil([&] { return mon.WatchedFolder() == dir; }, 1000));
        // Destroyed at once, the thread perhaps not yet in its wait: the test would hang.
    }
}
