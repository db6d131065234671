/*
 * Drives the main window through the ways a user moves between pictures in a folder, and checks
 * three things after each move: the place counter, the arrow buttons' tooltips and the file on
 * show. Most tests use the Navigate fixture. It writes four small JPEGs into a fresh folder, saves
 * a mask of "*.jpg" under a fresh config home, builds and shows the window, and waits for the
 * folder search to finish. The remaining tests build their own window or exercise TPreloader and
 * TRepeatGate directly. Message boxes, errors and the slideshow notice are answered through hooks,
 * so no dialog blocks a run. Searches finish in the background, so each change of folder is
 * followed by a wait on FindFile1 before the list is read.
 */
#include "AppTestSupport.h"
#include "CFFMoni.h"
#include "Exceptions.h"
#include "FindFile.h"
#include "MainUnit.h"
#include "Preloader.h"
#include "Registry.h"
#include "ShView.h"
#include "StatusBarEx.h"
#include "TestSupport.h"
#include "TitleBar.h"
#include "imouse.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace testing_support;

namespace {

// A window on a folder of three pictures (and one the mask leaves out), the registry fresh.
class Navigate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All four files have one size and differ only in the third argument to pattern. The mixed
        // case of B.jpg and c.JPG tests case-blind order and matching, and d.jpeg is there for the
        // mask to leave out.
        ASSERT_TRUE(writeJpeg(dir + "/a.jpg", pattern(40, 30, 1)));
        ASSERT_TRUE(writeJpeg(dir + "/B.jpg", pattern(40, 30, 2)));
        ASSERT_TRUE(writeJpeg(dir + "/c.JPG", pattern(40, 30, 3)));
        ASSERT_TRUE(writeJpeg(dir + "/d.jpeg", pattern(40, 30, 4)));
        // Written before the form is constructed, so the new window starts with this mask rather
        // than with a default of its own.
        TRegIniFile(TMainForm::SettingsKey).WriteString("Setting", "Mask", "*.jpg"); // as a user set it
        form = std::make_unique<TMainForm>();
        // The notice is answered here instead of by a dialog, and each call is counted in notices.
        // An empty optional cancels and true is OK with the box ticked. The default false still
        // lets the show start, as the slideshow tests rely on.
        form->prompts().AskSlideNotice = [this]() -> std::optional<bool> {
            ++notices;
            return noticeAnswer;
        };
        form->show();
        QApplication::processEvents();
        // Every test therefore begins with dir searched and nothing stepped to, so the counter
        // reads "0 / 3".
        open(dir);
    }
    // The ASSERT inside this void helper only returns from the helper, so a search that misses the
    // 5000 ms limit records a failure but the calling test carries on.
    void open(const QString &folder)
    {
        form->SelectFolder(folder);
        ASSERT_TRUE(form->FindFile1->WaitSearched(5000));
    }
    // Reduces the file on show to its bare name, so checks do not depend on the fresh folder's
    // path. An empty CurrentFile gives an empty name, which the trash test uses for "nothing on
    // show".
    QString shown() const { return QFileInfo(form->shown().CurrentFile).fileName(); }
    // The roads by which a user opens a picture from outside the list.
    struct Road {
        // Label handed to SCOPED_TRACE so a failure names the road it came from.
        const char *name;
        std::function<void(const QString &)> open;
    };
    std::vector<Road> everyRoad()
    {
        return {
            {"drop", [this](const QString &p) { form->WMDropFiles({p}); }},
            {"open dialog",
             [this](const QString &p) {
                 // The hook fills in the path and reports the dialog as accepted, so Open1Click
                 // goes on as if the user had picked the file. The hook stays installed after the
                 // call.
                 form->prompts().ExecuteDialog = [p](TFileDialog &d) {
                     d.FileName = p;
                     return true;
                 };
                 form->Open1Click();
             }},
            {"reopen list", [this](const QString &p) { form->HistoryHistorySelected(p); }},
            {"favourite file", [this](const QString &p) { form->FavoriteFileHistorySelected(p); }},
        };
    }
    // Label1 holds "place / count", where place 0 means no entry of the list is on show.
    QString counter() const { return form->Label1->text(); }

    // In-class initialisers run in declaration order before SetUp: config exists before configEnv
    // points XDG_CONFIG_HOME at it, and both exist before SetUp writes the mask.
    QString config = freshDir();
    ScopedEnv configEnv{"XDG_CONFIG_HOME", QFile::encodeName(config)};
    QString dir = freshDir();
    // Records the message boxes shown during a test; several tests require its seen list to stay
    // empty.
    MessageRecorder messages;
    // Declared after messages and configEnv, so the form is destroyed before they are and before
    // the environment variable goes back.
    std::unique_ptr<TMainForm> form;
    int notices = 0;
    std::optional<bool> noticeAnswer = false;
};

} // namespace

TEST_F(Navigate, NextAndPreviousWrapAndCount)
{
    // Files holds full paths sorted by name with case ignored, so B.jpg sits between a.jpg and
    // c.JPG. c.JPG matches *.jpg despite its upper case, and d.jpeg does not match.
    EXPECT_EQ(form->FindFile1->Files, (QStringList{dir + "/a.jpg", dir + "/B.jpg", dir + "/c.JPG"}))
        << "in name order, case aside; .jpeg is not *.jpg";
    // At place 0 nothing is on show, yet both arrows are enabled.
    EXPECT_EQ(counter(), "0 / 3");
    EXPECT_TRUE(form->Arrow1->isEnabled());
    EXPECT_TRUE(form->ArrowMenu2->isEnabled());
    // With place 0, the previous tooltip names the last entry and the next tooltip names the
    // first, so a step back from nothing wraps to the end.
    EXPECT_EQ(form->Arrow1->toolTip(), dir + "/c.JPG");
    EXPECT_EQ(form->Arrow2->toolTip(), dir + "/a.jpg");
    // Four forward steps over three entries: the fourth wraps from c.JPG to a.jpg and the counter
    // back to 1.
    const char *expected[][2] = {{"a.jpg", "1 / 3"}, {"B.jpg", "2 / 3"}, {"c.JPG", "3 / 3"}, {"a.jpg", "1 / 3"}};
    for (const auto &e : expected) {
        form->Arrow2Click();
        EXPECT_EQ(shown(), e[0]);
        EXPECT_EQ(counter(), e[1]);
    }
    // At place 1 the previous tooltip wraps to the last entry, and the next tooltip is the second
    // entry.
    EXPECT_EQ(form->Arrow1->toolTip(), dir + "/c.JPG");
    EXPECT_EQ(form->Arrow2->toolTip(), dir + "/B.jpg");
    form->Arrow1Click();
    EXPECT_EQ(shown(), "c.JPG");

    // A folder with no pictures gives "0 / 0", while c.JPG stays on show.
    open(freshDir());
    EXPECT_EQ(counter(), "0 / 0") << "a folder without the picture on show starts afresh";
    // Back in dir, the place is looked up from the file on show: c.JPG is third, so "3 / 3".
    open(dir);
    EXPECT_EQ(counter(), "3 / 3") << "back in its folder, the picture on show counts where it is";
    form->Arrow1Click();
    EXPECT_EQ(shown(), "B.jpg");
    EXPECT_EQ(counter(), "2 / 3");
}

TEST_F(Navigate, OneEntryIsItsOwnNeighbour)
{
    // With one entry, both neighbours are the entry itself, so a step either way stays at "1 / 1".
    const QString one = freshDir();
    ASSERT_TRUE(writeJpeg(one + "/only.jpg", pattern(20, 20)));
    open(one);
    form->Arrow2Click();
    EXPECT_EQ(counter(), "1 / 1");
    EXPECT_EQ(form->Arrow1->toolTip(), one + "/only.jpg");
    EXPECT_EQ(form->Arrow2->toolTip(), one + "/only.jpg");
    form->Arrow1Click();
    EXPECT_EQ(counter(), "1 / 1");
}

TEST_F(Navigate, AClickInTheListTakesThePlaceOfThatVeryPath)
{
    // The browsing pane must be open and filled before rows can be looked up by caption.
    form->Explorer->click();
    form->FileView1->WaitFilled();
    // Finds the row by its caption in column 0, selects it and calls the click handler as a user
    // click would. A name with no row fails the test without ending it.
    const auto clickOn = [&](const QString &name) {
        for (int row = 0; row < form->FileView1->Count(); ++row)
            if (form->FileView1->ItemText(row, 0) == name) {
                form->FileView1->SetSelected(row);
                form->FileView1Click();
                return;
            }
        ADD_FAILURE() << name.toStdString();
    };
    clickOn("B.jpg");
    // B.jpg is second of three, and the next step from it is c.JPG.
    EXPECT_EQ(counter(), "2 / 3");
    form->Arrow2Click();
    EXPECT_EQ(shown(), "c.JPG");

    // An entry that merely contains the path comes first: the click still takes its own.
    ASSERT_TRUE(writeJpeg(dir + "/a.jpg.jpg", pattern(20, 20)));
    // Files is set by hand so that a.jpg.jpg comes before a.jpg. A match on a path that merely
    // contains the clicked one would stop at the first entry and give "1 / 2"; only the exact
    // match gives "2 / 2".
    form->FindFile1->Files = {dir + "/a.jpg.jpg", dir + "/a.jpg"};
    // The rows are rebuilt from the new Files before clickOn scans them.
    form->FileView1->Refresh();
    form->FileView1->WaitFilled();
    clickOn("a.jpg");
    EXPECT_EQ(counter(), "2 / 2");
}

TEST_F(Navigate, APictureOpenedByAnyRoadTakesItsPlace)
{
    // The roads run in order, and entry i of names, after and counters belongs to road i. There
    // are four roads and four entries per array.
    const std::vector<Road> roads = everyRoad();
    const char *names[] = {"B.jpg", "c.JPG", "a.jpg", "B.jpg"};
    const char *after[] = {"c.JPG", "a.jpg", "B.jpg", "c.JPG"};
    const char *counters[] = {"2 / 3", "3 / 3", "1 / 3", "2 / 3"};
    for (size_t i = 0; i < std::size(roads); ++i) {
        SCOPED_TRACE(roads[i].name);
        // The detour through an empty folder makes each road begin with a fresh search of dir.
        open(freshDir());
        open(dir);
        roads[i].open(dir + "/" + names[i]);
        // Lets any search a road started finish before the counter is read; the result is not
        // asserted, because not every road needs a search.
        form->FindFile1->WaitSearched(5000);
        // Example: the dialog road opens c.JPG, third in name order, so "3 / 3", and the next step
        // wraps to a.jpg.
        EXPECT_EQ(counter(), counters[i]);
        form->Arrow2Click();
        EXPECT_EQ(shown(), after[i]) << "next is the one after it";
    }

    // A picture that is none of the list's leaves no stale place behind.
    const QString other = freshDir();
    ASSERT_TRUE(writeJpeg(other + "/z.jpg", pattern(20, 20)));
    // OpenImage on a file outside the list drops the place to 0 but keeps dir's three entries, so
    // the next step goes to the first of them.
    form->OpenImage(other + "/z.jpg");
    EXPECT_EQ(counter(), "0 / 3");
    form->Arrow2Click();
    EXPECT_EQ(shown(), "a.jpg");
}

// A picture from another folder makes that folder the one stepped through, whatever road it
// came by, and stepping goes on from it there.
TEST_F(Navigate, APictureFromAnotherFolderBringsItsFolderByEveryRoad)
{
    const QString other = freshDir();
    for (const char *name : {"x.jpg", "y.jpg", "z.jpg"})
        ASSERT_TRUE(writeJpeg(other + "/" + name, pattern(20, 20)));
    const std::vector<Road> roads = everyRoad();
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // Each road starts from dir with a.jpg at place 1. A stale place would show up here if the
        // folder did not follow the picture.
        open(dir);
        form->OpenImage(dir + "/a.jpg");
        // y.jpg is second of x, y and z, hence "2 / 3", with z.jpg next.
        road.open(other + "/y.jpg");
        // The search of the new folder must finish, and queued events must run, before the folder
        // view and counter are read.
        ASSERT_TRUE(form->FindFile1->WaitSearched(5000));
        QApplication::processEvents();
        EXPECT_EQ(form->FolderView1->GetCurrentPath(), other);
        EXPECT_EQ(counter(), "2 / 3");
        form->Arrow2Click();
        EXPECT_EQ(shown(), "z.jpg");
    }

    // Where the user turned following off, the folder stays and the picture is no place in it.
    form->settings().LinkWorkDir = false;
    open(dir);
    form->HistoryHistorySelected(other + "/y.jpg");
    EXPECT_EQ(form->FolderView1->GetCurrentPath(), dir);
    EXPECT_EQ(counter(), "0 / 3");
}

TEST_F(Navigate, StartedOnAPictureItCountsFromIt)
{
    TMainForm started({dir + "/c.JPG"});
    started.show();
    // The window loads its argument on its own once shown, so events are pumped until c.JPG, last
    // of three, is counted. The streamed text shows what the counter held if the wait gives up.
    ASSERT_TRUE(processEventsUntil([&] { return started.Label1->text() == "3 / 3"; }))
        << started.Label1->text().toStdString();
    started.Arrow2Click();
    // From the last entry, next wraps to the first.
    EXPECT_EQ(QFileInfo(started.shown().CurrentFile).fileName(), "a.jpg");
}

// A file named at start that is not there, or lies where the user may not read, is said, and
// the window stays on the folder asked for where it can.
TEST_F(Navigate, AMissingOrUnreadableFileAtStartIsSaidAndItsFolderShown)
{
    QStringList reported; // the program shows these in a message box over the window
    // Errors go into this list instead of a box. The reporter is set back to nullptr at the end,
    // so later tests do not write into this local list after it is gone.
    SetErrorReporter([&](const QString &m) { reported.append(m); });
    {
        TMainForm started({dir + "/gone.jpg"});
        started.show();
        ASSERT_TRUE(processEventsUntil([&] { return !reported.isEmpty(); }));
        // The error must name the missing path, and the window must still open the folder the path
        // lies in.
        EXPECT_TRUE(reported.last().contains(dir + "/gone.jpg"));
        EXPECT_EQ(started.FolderView1->GetCurrentPath(), dir) << "the folder asked for";
    }
    if (::geteuid() != 0) { // root reads every folder
        const QString locked = freshDir();
        ASSERT_TRUE(writeJpeg(locked + "/p.jpg", pattern(20, 20)));
        // Only the owner's write bit is left, so the folder can be neither read nor entered and
        // p.jpg cannot be opened.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        reported.clear();
        TMainForm started({locked + "/p.jpg"});
        started.show();
        EXPECT_TRUE(processEventsUntil([&] { return !reported.isEmpty(); }));
        // value(0) yields an empty string on an empty list, so a missing report fails this check
        // instead of aborting.
        EXPECT_TRUE(reported.value(0).contains(locked));
        // Read, write and search bits are restored so the folder is usable again after the test.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    SetErrorReporter(nullptr);
}

TEST_F(Navigate, AMaskOfSeveralPatternsStepsThroughAll)
{
    // Each pattern of a list separated by semicolons applies, so d.jpeg joins and the count
    // becomes 4. The detour through an empty folder makes dir be searched again under the new
    // mask.
    form->settings().Mask = "*.jpg; *.jpeg";
    open(freshDir());
    open(dir);
    EXPECT_EQ(counter(), "0 / 4");
}

TEST_F(Navigate, TrashingThePictureOnShowShowsTheNextOne)
{
    // Every confirmation is answered Yes, so each trash request goes ahead.
    SetMessageHook([](const TMsgRequest &) { return QMessageBox::Yes; });
    // Two steps from place 0 put B.jpg, second of three, on show.
    form->Arrow2Click();
    form->Arrow2Click();
    ASSERT_EQ(shown(), "B.jpg");
    const struct Step {
        const char *shown, *counter;
    } steps[] = {{"c.JPG", "2 / 2"}, {"a.jpg", "1 / 1"}, {"", "0 / 0"}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.shown);
        form->FileDeleteButtonClick();
        EXPECT_EQ(shown(), s.shown) << "the next, or the one before after the last";
        EXPECT_EQ(counter(), s.counter);
    }
    EXPECT_FALSE(form->Arrow2->isEnabled());
    // A picture width of 0 is what the test takes as nothing on show.
    EXPECT_EQ(form->shown().CurrentJpeg->width(), 0) << "nothing on show";
    EXPECT_FALSE(form->ShellMenu->isEnabled());
    messages.listen();
}

TEST_F(Navigate, TheSlideshowRunsItsPassesAndStopsOnTheLastEntry)
{
    struct Case {
        const char *name;
        // times is the AutoTimes setting, ticks caps the hand-driven ticks, and seen lists the
        // names on show after each tick. Example "once": ticks show a, B and c, then one more tick
        // leaves c on show and stops the timer, so seen ends with c twice and the loop ends after
        // four ticks.
        int times, ticks;
        QStringList seen;
    } cases[] = {
        {"once", 1, 6, {"a.jpg", "B.jpg", "c.JPG", "c.JPG"}},
        {"twice", 2, 9, {"a.jpg", "B.jpg", "c.JPG", "a.jpg", "B.jpg", "c.JPG", "c.JPG"}},
        {"endless", 0, 7, {"a.jpg", "B.jpg", "c.JPG", "a.jpg", "B.jpg", "c.JPG", "a.jpg"}},
    };
    // All cases share one form, and each starts from the picture the last one left, c.JPG, so its
    // first tick wraps to a.jpg.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form->settings().AutoTimes = c.times;
        // The fixture's notice answer of false lets the show start.
        form->AutoButtonClick();
        ASSERT_TRUE(form->steps().SlideRunning);
        EXPECT_TRUE(form->Timer->isActive());
        // The interval comes from the settings; 1400 ms is what the fresh config home gives.
        EXPECT_EQ(form->Timer->interval(), 1400);
        QStringList seen;
        // Ticks are called directly instead of waited for, and the loop stops as soon as the timer
        // is off.
        for (int i = 0; i < c.ticks && form->Timer->isActive(); ++i) {
            form->TimerTimer();
            seen << shown();
        }
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(form->steps().SlideRunning, c.times == 0);
        // An endless show is still running after its ticks. The button stops it, and one more tick
        // turns the timer off.
        if (c.times == 0) {
            form->AutoButtonClick();
            form->TimerTimer();
        }
        EXPECT_FALSE(form->Timer->isActive());
    }
    EXPECT_TRUE(messages.seen.isEmpty());
}

TEST_F(Navigate, TheSlideshowGoesOnFromThePictureOnShow)
{
    // B.jpg is on show, so the first tick goes on to c.JPG rather than restarting at a.jpg.
    form->OpenImage(dir + "/B.jpg");
    form->settings().AutoTimes = 1;
    form->AutoButtonClick();
    form->TimerTimer();
    EXPECT_EQ(shown(), "c.JPG") << "not the folder's first";
    EXPECT_EQ(counter(), "3 / 3");
}

TEST_F(Navigate, StoppedMidwayTheUserKeepsThePictureOnShow)
{
    form->AutoButtonClick();
    form->TimerTimer();
    form->TimerTimer();
    EXPECT_EQ(shown(), "B.jpg");
    // The flag clears at once, but the timer only stops on the following tick, and that tick
    // changes no picture.
    form->AutoButtonClick(); // stop: the next tick ends it
    EXPECT_FALSE(form->steps().SlideRunning);
    form->TimerTimer();
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_EQ(shown(), "B.jpg");
    EXPECT_EQ(counter(), "2 / 3");
    form->Arrow2Click();
    EXPECT_EQ(shown(), "c.JPG") << "next goes on from there";
}

TEST_F(Navigate, TheNoticeAsksUntilToldNotTo)
{
    // A cancel counts one notice, leaves the show off and keeps InfCheck set, so the notice will
    // be asked again.
    noticeAnswer.reset(); // cancel
    form->AutoButtonClick();
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(form->steps().SlideRunning);
    EXPECT_TRUE(form->settings().InfCheck);

    noticeAnswer = true; // OK, "次回から表示しない" ticked
    // OK with the box ticked starts the show and clears InfCheck.
    form->AutoButtonClick();
    EXPECT_TRUE(form->steps().SlideRunning);
    EXPECT_FALSE(form->settings().InfCheck);
    // Stopping asks nothing, and with InfCheck cleared the restart asks nothing either, so notices
    // stays at 2.
    form->AutoButtonClick(); // stopping asks nothing
    form->AutoButtonClick();
    EXPECT_EQ(notices, 2);
}

TEST_F(Navigate, AnEmptyListOrANoughtIntervalStopsOrNeverTicks)
{
    // At 0 ms the show counts as running, but its timer is never started.
    form->settings().AutoInterval = 0;
    form->AutoButtonClick();
    EXPECT_TRUE(form->steps().SlideRunning);
    EXPECT_FALSE(form->Timer->isActive()) << "no ticks at 0 ms";
    // The show is stopped and the interval restored before the rest of the test.
    form->AutoButtonClick();
    form->settings().AutoInterval = 1400;

    open(freshDir());
    EXPECT_FALSE(form->Arrow2->isEnabled());
    // With an empty list the next arrow is off, and the first tick stops the show with the place
    // left at 0.
    form->AutoButtonClick();
    form->TimerTimer();
    EXPECT_FALSE(form->steps().SlideRunning);
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_EQ(form->steps().Label1Tag, 0);

    // Emptied while it runs: the show stops at the next tick, and says nothing.
    open(dir);
    // One tick puts a.jpg on show, and then every listed file is removed from disk.
    form->AutoButtonClick();
    form->TimerTimer();
    for (const char *n : {"a.jpg", "B.jpg", "c.JPG"})
        ASSERT_TRUE(QFile::remove(dir + "/" + n));
    // The folder-change handler is called by hand, so the search runs again without waiting for a
    // watcher event.
    form->MonFFChange();
    ASSERT_TRUE(form->FindFile1->WaitSearched(5000));
    // After two more ticks over the now empty list, the show must be off and no message must have
    // appeared.
    form->TimerTimer();
    form->TimerTimer();
    EXPECT_FALSE(form->steps().SlideRunning);
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_TRUE(messages.seen.isEmpty());
}

TEST_F(Navigate, ATickDuringAStepsMessageBoxDoesNothing)
{
    // Files still lists B.jpg, so stepping to it raises a message box.
    ASSERT_TRUE(QFile::remove(dir + "/B.jpg")); // gone after the search
    int boxes = 0;
    SetMessageHook([&](const TMsgRequest &) {
        ++boxes;
        // Runs a tick while the box is open, as the timer could fire then. The nested tick must
        // neither step nor open a second box.
        form->TimerTimer(); // the next tick comes while the box is open
        return QMessageBox::Ok;
    });
    form->AutoButtonClick();
    // The first tick shows a.jpg and the second fails on B.jpg: there is one box, the counter
    // moves to "2 / 3", and a.jpg stays on show.
    form->TimerTimer();
    form->TimerTimer();
    messages.listen();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(counter(), "2 / 3") << "the place moved all the same";
    EXPECT_EQ(shown(), "a.jpg");
}

TEST_F(Navigate, TheWheelStepsInWholeNotches)
{
    struct Case {
        const char *name;
        // Wheel deltas follow Qt's scale of 120 per notch. place is Label1Tag after the rolls.
        QList<int> deltas;
        bool reverse;
        int place;
    } cases[] = {
        // In this order each case starts with no half notch left from the one before.
        {"one notch on", {120}, false, 1},     {"two notches", {240}, false, 2},
        {"one back", {-120}, false, 3},        {"two back", {-240}, false, 2},
        {"half and half", {60, 60}, false, 1}, {"half each way", {60, -60}, false, 0},
        {"reversed", {120}, true, 3},          {"reversed back", {-120}, true, 1},
        {"half alone", {60}, false, 0},
    };
    // The view's centre in global coordinates, so every roll lands over the picture.
    const QPoint over = form->ScrollBox1->mapToGlobal(form->ScrollBox1->rect().center());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form->steps().Label1Tag = 0; // before the first entry
        form->settings().Reverse = c.reverse;
        for (const int d : c.deltas)
            form->Intellimouse1->Roll(d, over);
        EXPECT_EQ(form->steps().Label1Tag, c.place);
    }
    // Reverse is put back before the real wheel events.
    form->settings().Reverse = false;

    // A real wheel event over the view steps; over the browsing pane it is the list's.
    form->steps().Label1Tag = 0;
    // The pane is opened so the list has a viewport on screen to receive its own event.
    form->Explorer->click();
    QWheelEvent onView(QPointF(5, 5), QPointF(over), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->ScrollBox1->viewport(), &onView);
    // One notch over the picture's viewport steps to place 1. The same notch over the list leaves
    // the place at 1, because the list keeps the event.
    EXPECT_EQ(form->steps().Label1Tag, 1);
    QWheelEvent onList(QPointF(5, 5), QPointF(over), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->FileView1->currentView()->viewport(), &onList);
    EXPECT_EQ(form->steps().Label1Tag, 1);
}

TEST_F(Navigate, TheWheelAboveTheViewScrollsThePicture)
{
    const QString big = freshDir() + "/big.jpg";
    ASSERT_TRUE(writeJpeg(big, pattern(400, 3000)));
    // FitMenuClick toggles fitting, so it is clicked only when fitting is on. At 1:1 the 400 by
    // 3000 picture is taller than the view.
    if (form->settings().FitToWindow)
        form->FitMenuClick(); // 1:1: the picture is taller than the view
    form->OpenImage(big);
    QApplication::processEvents();
    QScrollBar *bar = form->ScrollBox1->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(50);
    // Each unit of the third argument moves the bar by settings().Scroll: +1 from 50 gives 50 -
    // Scroll, then -2 gives 50 + Scroll.
    form->Intellimouse1wheel(0, -1, 1);
    EXPECT_EQ(bar->value(), 50 - form->settings().Scroll);
    form->Intellimouse1wheel(0, -1, -2);
    EXPECT_EQ(bar->value(), 50 + form->settings().Scroll);
    // Scrolling never changed the file on show.
    EXPECT_EQ(form->shown().CurrentFile, big);
}

// With the pane closed there is no folder on show to go up from: the key steps back, as in
// other viewers, and the folder stays.
TEST_F(Navigate, BackspaceWithThePaneClosedStepsBack)
{
    ASSERT_FALSE(form->Explorer->isChecked());
    form->OpenImage(dir + "/B.jpg");
    // With the pane closed this action steps back from B.jpg to a.jpg and leaves the folder alone.
    form->N25Click();
    EXPECT_EQ(shown(), "a.jpg");
    EXPECT_EQ(form->FolderView1->GetCurrentPath(), dir);
    EXPECT_EQ(counter(), "1 / 3");
}

TEST_F(Navigate, UpAndBackspaceGoToTheParentOnDiskOnly)
{
    form->Explorer->click(); // the pane open: Backspace is a folder up
    QDir().mkpath(dir + "/sub");
    open(dir + "/sub");
    EXPECT_TRUE(form->UpButton->isEnabled());
    // The status panel names the folder on show.
    EXPECT_EQ(form->Panel15->text(), "Current Folder : " + dir + "/sub");
    form->N25Click();
    EXPECT_EQ(form->FolderView1->GetCurrentPath(), dir);
    // "/" has no parent, so the folder stays put.
    open("/");
    form->N25Click();
    EXPECT_EQ(form->FolderView1->GetCurrentPath(), "/");

    // My Computer is no folder to search.
    QTreeWidgetItem *desktop = form->FolderView1->topLevelItem(0);
    // The first top-level item's first child is taken as My Computer. Selecting it starts a search
    // that finds nothing: Up goes off, the list is empty and the counter reads "0 / 0".
    form->FolderView1->ExpandNode(desktop);
    QTreeWidgetItem *computer = desktop->child(0);
    form->FolderView1->setCurrentItem(computer);
    ASSERT_TRUE(form->FindFile1->WaitSearched(5000));
    EXPECT_FALSE(form->UpButton->isEnabled());
    EXPECT_TRUE(form->FindFile1->Files.isEmpty());
    EXPECT_FALSE(form->Arrow2->isEnabled());
    EXPECT_EQ(counter(), "0 / 0");
}

TEST_F(Navigate, InStepTheListSelectsTheFileShownOrNothing)
{
    // With Douki2 on, each step selects the shown file's row in the list.
    form->settings().Douki2 = true;
    form->Explorer->click();
    form->FileView1->WaitFilled();
    form->Arrow2Click();
    form->Arrow2Click();
    ASSERT_GE(form->FileView1->Selected(), 0);
    EXPECT_EQ(form->FileView1->ItemText(form->FileView1->Selected(), 0), "B.jpg");
    // Focus is only required while the application has an active window, since without one no
    // widget can hold focus.
    EXPECT_TRUE(form->FileView1->currentView()->hasFocus() || !QApplication::activeWindow());

    const QString elsewhere = freshDir() + "/z.jpg";
    ASSERT_TRUE(writeJpeg(elsewhere, pattern(20, 20)));
    // The list now holds a file from another folder whose name has no row. Stepping shows that
    // file and clears the selection.
    form->FindFile1->Files = {elsewhere};
    form->steps().Label1Tag = 0;
    form->Arrow2Click();
    EXPECT_EQ(form->shown().CurrentFile, elsewhere);
    EXPECT_EQ(form->FileView1->Selected(), -1) << "no caption of that name: nothing selected";
}

TEST_F(Navigate, DeleteMovesTheSelectedFileToTheTrashAfterAsking)
{
    form->Explorer->click();
    form->FileView1->WaitFilled();
    // Unlike clickOn, this only selects the row and fires no click.
    const auto select = [&](const QString &name) {
        for (int row = 0; row < form->FileView1->Count(); ++row)
            if (form->FileView1->ItemText(row, 0) == name)
                form->FileView1->SetSelected(row);
    };
    // Waits until the watcher is on dir, then pumps events for 50 ms with a condition that never
    // holds, giving the watches time to be set up before files change.
    ASSERT_TRUE(processEventsUntil([&] { return form->Mon->WatchedFolder() == dir; }));
    processEventsUntil([] { return false; }, 50); // the watches go in
    // No leaves the file where it was; the later Yes moves it. Both presses ask the same question.
    QMessageBox::StandardButton answer = QMessageBox::No;
    QStringList asked;
    SetMessageHook([&](const TMsgRequest &r) {
        asked << r.text;
        return answer;
    });
    select("B.jpg");
    form->N21Click();
    EXPECT_TRUE(QFileInfo::exists(dir + "/B.jpg"));
    answer = QMessageBox::Yes;
    form->N21Click();
    messages.listen();
    EXPECT_EQ(asked, QStringList(2, "'B.jpg' をごみ箱に移しますか？"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/B.jpg"));
    // The trash lies under XDG_DATA_HOME, as the freedesktop layout has it: the file goes to
    // files/ and a record goes to info/ with a .trashinfo suffix. Both are removed so the trash
    // holds no B.jpg afterwards.
    const QString trash = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + "/Trash";
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/B.jpg"));
    EXPECT_TRUE(QFileInfo::exists(trash + "/info/B.jpg.trashinfo"));
    QFile::remove(trash + "/files/B.jpg");
    QFile::remove(trash + "/info/B.jpg.trashinfo");

    // The list follows the disk, and the picture on show keeps its place.
    ASSERT_TRUE(processEventsUntil([&] { return form->FindFile1->Files.size() == 2 && !form->FileView1->Filling(); }));
    // From place 0, two steps reach c.JPG as 2 of 2.
    form->Arrow2Click();
    form->Arrow2Click();
    EXPECT_EQ(shown(), "c.JPG");
    EXPECT_EQ(counter(), "2 / 2");
    // new.jpg sorts after c.JPG, so c keeps place 2 while the count grows to 3.
    ASSERT_TRUE(writeJpeg(dir + "/new.jpg", pattern(20, 20)));
    ASSERT_TRUE(processEventsUntil([&] {
        form->FileView1->WaitFilled(0);
        for (int row = 0; row < form->FileView1->Count(); ++row)
            if (form->FileView1->ItemText(row, 0) == "new.jpg")
                return true;
        return false;
    }));
    EXPECT_TRUE(form->FindFile1->Files.contains(dir + "/new.jpg"));
    EXPECT_EQ(counter(), "2 / 3");
}

TEST(NavigateFromStart, TheFirstPicturesNeighboursDecodeAheadOnceItIsOnScreen)
{
    ScopedEnv configEnv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    const QString dir = freshDir();
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        ASSERT_TRUE(writeJpeg(dir + "/" + name, pattern(40, 30)));
    MessageRecorder messages;
    // b.jpg is second of four. Its neighbours a and c must be decoded without any step, and d, two
    // places away, must not.
    TMainForm form({dir + "/b.jpg"}); // as the command line gives it: the folder follows
    form.show();
    ASSERT_TRUE(processEventsUntil([&] {
        return form.preloader()->holds(dir + "/c.jpg") && form.preloader()->holds(dir + "/a.jpg");
    })) << "without a step: the first step is as quick as the later ones";
    EXPECT_FALSE(form.preloader()->holds(dir + "/d.jpg"));
    EXPECT_EQ(QFileInfo(form.shown().CurrentFile).fileName(), "b.jpg");
}

TEST(NavigateFitted, TheNeighboursComeAtTheViewsScaleOnlyAndShowAtOnce)
{
    ScopedEnv configEnv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    // Fitting is saved before the window is built, so the window starts fitted.
    TRegIniFile(TMainForm::SettingsKey).WriteBool("Setting", "FitToWindow", true);
    const QString dir = freshDir();
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        ASSERT_TRUE(writeJpeg(dir + "/" + name, pattern(1600, 1200)));
    MessageRecorder messages;
    TMainForm form({dir + "/a.jpg"});
    form.show();
    ASSERT_TRUE(processEventsUntil([&] { return form.preloader()->holds(dir + "/b.jpg"); }));
    form.preloader()->waitIdle();
    // One full picture is 1600 × 1200 × 4 = 7,680,000 bytes. Two neighbours held below that must
    // be stored at a reduced scale.
    EXPECT_LT(form.preloader()->heldBytes(), 1600 * 1200 * 4) << "two neighbours in less than one picture's pixels";
    form.Arrow2Click();
    ASSERT_EQ(QFileInfo(form.shown().CurrentFile).fileName(), "b.jpg");
    // B.jpg shows without a full-size bitmap, as the scaled copy from the preloader.
    EXPECT_FALSE(form.shown().CurrentJpeg->hasBitmap());
    const QSize shown = form.Image1->size();
    EXPECT_LT(shown.width(), 1600);
    // Shown narrower than the source, with its 4:3 shape kept to within 0.02.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 4.0 / 3.0, 0.02);
    const QImage view = form.Image1->grab().toImage(), source = pattern(1600, 1200);
    // The centre pixel's grey must be within 40 of the source's centre at (800, 600), so the
    // scaled copy is the same picture.
    EXPECT_NEAR(qGray(view.pixel(view.width() / 2, view.height() / 2)), qGray(source.pixel(800, 600)), 40);
}

TEST_F(Navigate, TheNeighboursAreDecodedAheadAndTakenOnce)
{
    // From place 0 the step goes to a.jpg, whose neighbours are B.jpg and, by wrapping, c.JPG.
    form->Arrow2Click(); // a.jpg: next is B, previous c
    form->preloader()->waitIdle();
    EXPECT_TRUE(form->preloader()->holds(dir + "/B.jpg"));
    EXPECT_TRUE(form->preloader()->holds(dir + "/c.JPG"));
    form->Arrow2Click();
    EXPECT_EQ(shown(), "B.jpg");
    // Taking B hands its bitmap to the view and drops it from the preloader.
    EXPECT_FALSE(form->preloader()->holds(dir + "/B.jpg")) << "handed over";
    form->preloader()->waitIdle();
    // Around B.jpg the neighbours are now c.JPG and a.jpg, the picture shown just before.
    EXPECT_TRUE(form->preloader()->holds(dir + "/c.JPG"));
    EXPECT_TRUE(form->preloader()->holds(dir + "/a.jpg"));
    EXPECT_TRUE(form->shown().CurrentJpeg->hasBitmap());
}

TEST(Preloader, KeepsToItsBudgetAndDropsChangedFiles)
{
    const QString dir = freshDir();
    ASSERT_TRUE(writeJpeg(dir + "/small.jpg", pattern(100, 100)));
    ASSERT_TRUE(writeJpeg(dir + "/large.jpg", pattern(400, 300)));
    // The budget is 100 × 100 × 4 + 10 = 40,010 bytes. large.jpg needs 400 × 300 × 4 = 480,000 and
    // is skipped, small.jpg needs 40,000 and fits, and notes.txt was never written.
    TPreloader preloader(100 * 100 * 4 + 10);
    preloader.want({dir + "/large.jpg", dir + "/small.jpg", dir + "/notes.txt"});
    preloader.waitIdle();
    EXPECT_FALSE(preloader.holds(dir + "/large.jpg")) << "over the budget";
    EXPECT_TRUE(preloader.holds(dir + "/small.jpg"));
    EXPECT_EQ(preloader.heldBytes(), 100 * 100 * 4);

    // Rewritten as 100 by 99, the file has changed, so take returns nothing rather than the old
    // decode.
    ASSERT_TRUE(writeJpeg(dir + "/small.jpg", pattern(100, 99)));
    EXPECT_EQ(preloader.take(dir + "/small.jpg"), nullptr) << "the file changed since";

    // Saved over by a rename, as careful programs save: same size, same time, another file.
    preloader.want({}); // taken paths are decoded again once they were let go
    preloader.want({dir + "/small.jpg"});
    preloader.waitIdle();
    ASSERT_TRUE(preloader.holds(dir + "/small.jpg"));
    // The copy keeps the original's size and has one bit flipped near its end. Its modification
    // time is then set to the original's before it is renamed over it. take still refuses, so the
    // check goes beyond size and time.
    QFile original(dir + "/small.jpg");
    QByteArray other = readFile(dir + "/small.jpg");
    other[other.size() - 3] = char(other[other.size() - 3] ^ 1);
    ASSERT_TRUE(writeFile(dir + "/other.jpg", other));
    QFile replacement(dir + "/other.jpg");
    // The original is opened to read its time, and the replacement is opened read-write so its
    // time can be set.
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && replacement.open(QIODevice::ReadWrite));
    ASSERT_TRUE(replacement.setFileTime(original.fileTime(QFileDevice::FileModificationTime),
                                        QFileDevice::FileModificationTime));
    ASSERT_EQ(::rename(QFile::encodeName(dir + "/other.jpg"), QFile::encodeName(dir + "/small.jpg")), 0);
    EXPECT_EQ(preloader.take(dir + "/small.jpg"), nullptr) << "replaced by another file";
    // Wanting nothing lets every held picture go, leaving 0 bytes.
    preloader.want({});
    EXPECT_EQ(preloader.heldBytes(), 0);
}

TEST(RepeatGate, DropsRepeatsSentWhileAStepRan)
{
    // The arguments are sender stamp, repeat flag and local arrival time. The step ends at local
    // 6300, which is stamp 5300. Repeats stamped 5030 and 5290 were sent before that and are
    // dropped, even though they arrive later. 5310 was sent after and is let through. A fresh
    // press is let through regardless.
    TRepeatGate gate;
    // Local time = stamp + 1000 for prompt deliveries.
    gate.keySeen(5000, false, 6000);
    EXPECT_TRUE(gate.admit()) << "the first press";
    gate.stepDone(6300); // a 300 ms step
    gate.keySeen(5030, true, 6300);
    EXPECT_FALSE(gate.admit()) << "sent while the step ran";
    gate.keySeen(5290, true, 6301);
    EXPECT_FALSE(gate.admit());
    gate.keySeen(5310, true, 6310);
    EXPECT_TRUE(gate.admit()) << "sent after it";
    gate.stepDone(6320);
    gate.keySeen(5315, false, 6321);
    EXPECT_TRUE(gate.admit()) << "a new press always steps";
}

namespace {

// A key as the window system delivers it: first offered over the window's shortcuts, then pressed
// on the widget unless a shortcut of the window took it.
bool press(QWidget *to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The override starts out ignored. If the widget accepts it, the widget claims the key ahead
    // of the window's shortcuts, and that acceptance is the return value.
    QKeyEvent offer(QEvent::ShortcutOverride, key, mods);
    offer.ignore();
    QApplication::sendEvent(to, &offer);
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to, &down);
    // Lets whatever the key set off finish before the caller checks.
    QApplication::processEvents();
    return offer.isAccepted();
}

} // namespace

TEST_F(Navigate, TheUsualKeysOverThePictureStepZoomAndTrashAndListsKeepTheirOwn)
{
    form->Arrow2Click();
    ASSERT_EQ(shown(), "a.jpg");
    QWidget *view = form->ScrollBox1;
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char *shown;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, "B.jpg"},    {Qt::Key_Space, Qt::NoModifier, "c.JPG"},
        {Qt::Key_PageDown, Qt::NoModifier, "a.jpg"}, {Qt::Key_Left, Qt::NoModifier, "c.JPG"},
        {Qt::Key_Space, Qt::ShiftModifier, "B.jpg"}, {Qt::Key_PageUp, Qt::NoModifier, "a.jpg"},
        {Qt::Key_End, Qt::NoModifier, "c.JPG"},      {Qt::Key_Home, Qt::NoModifier, "a.jpg"},
    };
    for (const auto &s : steps) {
        press(view, s.key, s.mods);
        EXPECT_EQ(shown(), s.shown) << QKeySequence(s.key | s.mods).toString().toStdString();
    }
    // Zoom keys; a picture larger than the view scrolls under the arrows and still steps by page.
    press(view, Qt::Key_Plus, Qt::ShiftModifier);
    // Shift+Plus raises the rate from 4 to 5, two Minus presses take it to 3, and 0 returns it to
    // 4. F toggles fitting on and off.
    EXPECT_EQ(form->ViewRate->value(), 5);
    press(view, Qt::Key_Minus);
    press(view, Qt::Key_Minus);
    EXPECT_EQ(form->ViewRate->value(), 3);
    press(view, Qt::Key_0);
    EXPECT_EQ(form->ViewRate->value(), 4);
    press(view, Qt::Key_F);
    EXPECT_TRUE(form->settings().FitToWindow);
    press(view, Qt::Key_F);
    EXPECT_FALSE(form->settings().FitToWindow);
    const QString big = freshDir() + "/big.jpg";
    ASSERT_TRUE(writeJpeg(big, pattern(900, 700, 5)));
    // At 900 by 700 the picture is wider than the view, so Right scrolls it. PageDown still steps,
    // and with no place in the list it goes to the first entry, a.jpg.
    form->OpenImage(big); // from elsewhere: no place in the list
    QApplication::processEvents();
    ASSERT_GT(form->ScrollBox1->horizontalScrollBar()->maximum(), 0);
    press(view, Qt::Key_Right);
    EXPECT_EQ(shown(), "big.jpg") << "scrolled, not stepped";
    EXPECT_GT(form->ScrollBox1->horizontalScrollBar()->value(), 0);
    press(view, Qt::Key_PageDown);
    EXPECT_EQ(shown(), "a.jpg");

    // In the list the keys are the list's.
    form->Explorer->click();
    form->FileView1->WaitFilled();
    QWidget *list = form->FileView1->currentView();
    // Space and End on the list's view move only the list; the picture stays a.jpg.
    press(list, Qt::Key_Space);
    press(list, Qt::Key_End);
    EXPECT_EQ(shown(), "a.jpg");

    // Delete over the picture: the picture on show goes to the Trash, after the question; the
    // window's own Delete (the list's file) does not take it.
    QStringList asked;
    SetMessageHook([&](const TMsgRequest &r) {
        asked << r.text;
        return QMessageBox::Yes;
    });
    // The view accepts Delete at the override stage, so the window's own Delete action never
    // fires. One question is asked, a.jpg goes to the trash, and B.jpg, next after it, shows.
    EXPECT_TRUE(press(view, Qt::Key_Delete)) << "the view's key, not the window's";
    messages.listen();
    EXPECT_EQ(asked, QStringList("'a.jpg' をごみ箱に移しますか？"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/a.jpg"));
    EXPECT_EQ(shown(), "B.jpg");
}

TEST_F(Navigate, TheWholeScreenShowsThePictureAloneAndGivesTheWindowBackAsItWas)
{
    form->Arrow2Click();
    // The window is given a small known geometry, and that geometry must come back after the whole
    // screen.
    form->resize(420, 380);
    QApplication::processEvents();
    const QRect before = form->geometry();
    ASSERT_TRUE(form->StatusBar->isVisible());
    ASSERT_TRUE(form->Toolbar974->isVisible());
    form->Toolbar976->hide(); // hidden before: stays hidden after
    QAction *full = nullptr;
    // The action is found by its text in the mode menu and must carry F11.
    for (QAction *a : form->ModeMenu->actions())
        if (a->text() == QStringLiteral("全画面表示"))
            full = a;
    ASSERT_TRUE(full);
    EXPECT_EQ(full->shortcut(), QKeySequence(Qt::Key_F11));
    full->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(form->isFullScreen());
    EXPECT_FALSE(form->StatusBar->isVisible());
    EXPECT_FALSE(form->Toolbar974->isVisible());
    EXPECT_FALSE(form->Bar1->isVisible());
    EXPECT_EQ(form->ScrollBox1->viewport()->palette().color(QPalette::Window), QColor(Qt::black));
    // Stepping works inside.
    press(form->ScrollBox1, Qt::Key_Right);
    EXPECT_EQ(shown(), "B.jpg");
    // Escape brings everything back.
    press(form->ScrollBox1, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(form->isFullScreen());
    EXPECT_TRUE(form->StatusBar->isVisible());
    EXPECT_TRUE(form->Toolbar974->isVisible());
    EXPECT_TRUE(form->Bar1->isVisible());
    EXPECT_FALSE(form->Toolbar976->isVisible());
    EXPECT_NE(form->ScrollBox1->viewport()->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(form->geometry(), before);
    EXPECT_FALSE(full->isChecked());
    // Escape outside the whole screen is not the view's.
    EXPECT_FALSE(press(form->ScrollBox1, Qt::Key_Escape));
    // A double click on the picture goes there and back.
    const auto doubleClick = [&] {
        const QPoint at = form->Image1->rect().center();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, form->Image1->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form->Image1, &dbl);
        QApplication::processEvents();
    };
    doubleClick();
    EXPECT_TRUE(form->isFullScreen());
    doubleClick();
    EXPECT_FALSE(form->isFullScreen());
    // The menu key over the picture offers it too; a right click keeps its own meaning.
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(5, 5), form->ScrollBox1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form->ScrollBox1, &byKey);
    QMenu *menu = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
            menu = m;
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->actions().contains(full));
    menu->close();
}
