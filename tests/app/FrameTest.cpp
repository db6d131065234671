/*
 * Drives a shown TMainForm through its window handling: rolling up to the title bar, maximising
 * and restoring, the view menu's bar switches, help, toolbar save and restore, and moving and
 * resizing by mouse events sent straight to widgets. The Frame fixture gives each test a fresh
 * config directory through XDG_CONFIG_HOME before the form is built. Settings written with
 * TRegIniFile under TMainForm::SettingsKey are therefore read back by that same form and never
 * carry over to another test. MessageRecorder gathers the messages the form raises, and the test
 * reads them back through seen. The tip window, the splash and the pure TFrameState geometry are
 * tested on their own.
 */
#include "Frame.h"
#include "AppTestSupport.h"
#include "HelpWindow.h"
#include "MainUnit.h"
#include "OnePoint.h"
#include "Registry.h"
#include "Splash.h"
#include "StatusBarEx.h"
#include "TestSupport.h"
#include "TitleBar.h"

#include <QApplication>
#include <QScreen>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->resize(640, 460);
        form->show();
        // Lets the show and resize settle, so the tests start from 640 by 460.
        QApplication::processEvents();
    }
    // Member initialisers run before SetUp, so the fresh directory and the variable are in place
    // before the form reads its settings. Members are destroyed in reverse order, so the form goes
    // before the variable is restored.
    QString config = freshDir();
    ScopedEnv configEnv{"XDG_CONFIG_HOME", QFile::encodeName(config)};
    MessageRecorder messages;
    std::unique_ptr<TMainForm> form;
};

} // namespace

TEST_F(Frame, RollUpKeepsTheTitleAloneAndComesBackAsItWas)
{
    form->StatusBar->hide();
    form->RollUpButton->click();
    // 28 is the rolled-up height, the title bar alone, and the size buttons are disabled while
    // rolled up.
    EXPECT_EQ(form->height(), 28);
    EXPECT_FALSE(form->MiniMizeButton->isEnabled());
    EXPECT_FALSE(form->WinStateButton->isEnabled());
    form->resize(640, 300);
    EXPECT_EQ(form->height(), 28) << "a resize while rolled up snaps back";
    // Both maximise paths, the button and the double click on Panel11, must be refused while
    // rolled up.
    form->WinStateButtonClick();
    form->Panel11DblClick();
    EXPECT_FALSE(form->isMaximized()) << "no maximise while rolled up, by any path";
    // The popup handler refreshes the menu's enabled states, so the maximise item is checked after
    // it runs.
    form->PopupMenu1Popup();
    EXPECT_FALSE(form->MaximizeMenu->isEnabled());

    // Unrolling brings back the 460 height set in SetUp, and the status bar keeps the hidden state
    // it had before.
    form->RollUpButton->click();
    EXPECT_EQ(form->height(), 460);
    EXPECT_TRUE(form->StatusBar->isHidden()) << "hidden before, hidden after";
    EXPECT_TRUE(form->WinStateButton->isEnabled());

    // With the status bar shown before rolling up, it is hidden while rolled and shown again
    // after, so the earlier visibility is what returns.
    form->StatusBar->show();
    form->RollUpButton->click();
    EXPECT_TRUE(form->StatusBar->isHidden());
    form->RollUpButton->click();
    EXPECT_FALSE(form->StatusBar->isHidden());
}

TEST_F(Frame, MaximiseAndBackWithTheButtonsHintFollowing)
{
    // processEvents lets the maximise take effect before it is checked, and the button's hint
    // switches to the restore text.
    form->WinStateButtonClick();
    QApplication::processEvents();
    EXPECT_TRUE(form->isMaximized());
    EXPECT_EQ(form->WinStateButton->toolTip(), "元のｳｲﾝﾄﾞｳｻｲｽﾞに戻す");
    // Rolling up a maximised window restores it first.
    form->RollUpButton->click();
    QApplication::processEvents();
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->height(), 28);
    // Unrolls first, so the double click on Panel11 is no longer blocked and maximises.
    form->RollUpButton->click();
    form->Panel11DblClick();
    QApplication::processEvents();
    EXPECT_TRUE(form->isMaximized());
    // A second double click restores the window, and the hint goes back to the maximise text.
    form->Panel11DblClick();
    QApplication::processEvents();
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->WinStateButton->toolTip(), "最大化");
}

TEST_F(Frame, TheViewMenuSwitchesBarsAndHintsButNeverTheFileBar)
{
    // Each view-menu action paired with the widget it shows or hides.
    const struct {
        QAction *item;
        QWidget *bar;
    } switches[] = {
        {form->ToolBarMenu, form->Bar1},           {form->Toolbar971Menu, form->Toolbar971},
        {form->Toolbar972Menu, form->Toolbar972},  {form->Toolbar974Menu, form->Toolbar974},
        {form->Toolbar975Menu, form->Toolbar975},  {form->Toolbar976Menu, form->Toolbar976},
        {form->SBarVisible, form->StatusBar},      {form->FileCountMenu, form->Label1},
    };
    // For each pair, ModeMenuPopup must sync the check mark to the bar's current visibility both
    // before and after, and trigger must flip that visibility.
    for (const auto &s : switches) {
        SCOPED_TRACE(s.item->text().toStdString());
        const bool before = !s.bar->isHidden();
        form->ModeMenuPopup();
        EXPECT_EQ(s.item->isChecked(), before);
        s.item->trigger();
        EXPECT_EQ(!s.bar->isHidden(), !before);
        form->ModeMenuPopup();
        EXPECT_EQ(s.item->isChecked(), !before);
    }
    EXPECT_EQ(form->ToolBarMenu->shortcut(), QKeySequence(Qt::Key_F5));

    // The file bar holds both menus.
    EXPECT_FALSE(form->Toolbar973->toggleViewAction()->isEnabled());
    {
        // Stores a hidden state for Toolbar973 alongside Rev 2. The scope ends so the file is
        // written and closed before RestoreToolbars reads it.
        TRegIniFile ini(TMainForm::SettingsKey);
        ini.WriteInteger("Toolbar973", "Rev", 2);
        ini.WriteBool("Toolbar973", "Visible", false);
        ini.UpdateFile();
    }
    form->RestoreToolbars();
    EXPECT_FALSE(form->Toolbar973->isHidden()) << "a stored Visible=0 does not hide it";

    // Hints off: no tooltip event reaches a control of the window.
    form->ChipHintMenu->trigger();
    EXPECT_FALSE(form->settings().ShowHint);
    // Sends a tooltip event straight to the exit button and reports whether its tooltip appeared.
    // hideText runs first so that a tip left from an earlier call cannot count.
    const auto hintShown = [&] {
        QToolTip::hideText();
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), form->ExitButton->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(form->ExitButton, &tip);
        return QToolTip::isVisible() && QToolTip::text() == "終了";
    };
    EXPECT_FALSE(hintShown());
    // A second trigger turns hints back on.
    form->ChipHintMenu->trigger();
    EXPECT_TRUE(hintShown());
    QToolTip::hideText();
}

TEST_F(Frame, TheHelpShowsTheHelpFileOrSaysItIsMissing)
{
    // HelpMenuClick returns nothing, so the test finds the help window as a visible top-level
    // widget.
    form->HelpMenuClick();
    THelpWindow *help = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *h = dynamic_cast<THelpWindow *>(w); h && h->isVisible())
            help = h;
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->Browser->toPlainText().contains("Pictlane Type II"));
    help->close();
    QApplication::processEvents();

    // A path to a file that does not exist must raise exactly one message that names the file.
    form->setHelpFile(freshDir() + "/none.hlp");
    form->HelpMenuClick();
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_TRUE(messages.seen[0].text.contains("none.hlp"));
}

TEST(TipWindow, ElevenTipsSteppedWithoutWrappingAndEscapeCloses)
{
    // TipLines gives each tip as five label lines, padded with empty strings. Index 10 is the last
    // of eleven.
    EXPECT_EQ(TOnePoint::TipLines(0),
              QStringList({"画像を右クリックするとエクスプローラ", "ライクなファイラー表示されます。",
                           "このファイラーで画像を選択する事が", "出来ます。", ""}));
    EXPECT_EQ(TOnePoint::TipLines(6).last(), "他のプログラムに送る事も出来ます。");
    EXPECT_EQ(TOnePoint::TipLines(10).first(), "と言うことは、拡張子の関連付けで ");
    TOnePoint tips;
    // The tip shown at start lies between 0 and 10.
    EXPECT_GE(tips.Tip(), 0);
    EXPECT_LT(tips.Tip(), 11);
    tips.ShowTip(0);
    EXPECT_FALSE(tips.Button1->isEnabled());
    EXPECT_TRUE(tips.Button2->isEnabled());
    // Button1 steps back, and at tip 0 it stays at 0 instead of wrapping to the last tip.
    tips.Button1Click();
    EXPECT_EQ(tips.Tip(), 0);
    // Twelve presses from 0 would go past tip 10. Stepping stops there, and Button2 is disabled at
    // the end.
    for (int i = 0; i < 12; ++i)
        tips.Button2Click();
    EXPECT_EQ(tips.Tip(), 10);
    EXPECT_FALSE(tips.Button2->isEnabled());
    EXPECT_EQ(tips.Label[0]->text(), "と言うことは、拡張子の関連付けで ");
    EXPECT_TRUE(tips.Label[4]->text().isEmpty());
    EXPECT_FALSE(tips.windowTitle().isEmpty()) << "borderless, but named for the window manager";

    tips.show();
    // Escape sent as a key press hides the window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&tips, &escape);
    EXPECT_FALSE(tips.isVisible());
}

TEST(SplashWindow, SaysWhatLoadsAndGoesWhenTheWindowIsFirstShown)
{
    ScopedEnv configEnv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    MessageRecorder messages;
    // Allocated with new and never deleted here. The test only sees the splash leave through
    // current() turning null.
    auto *splash = new TSplash;
    splash->show();
    EXPECT_EQ(splash->status(), "プログラムをロード中です");
    EXPECT_EQ(splash->size(), QSize(176, 106));
    // Building the form advances the splash status through current().
    TMainForm form;
    ASSERT_EQ(TSplash::current(), splash);
    EXPECT_EQ(splash->status(), "設定を読み込んでいます");
    form.show();
    // Waits up to 2000 ms for the form's first show to dismiss the splash.
    processEventsUntil([] { return TSplash::current() == nullptr; }, 2000);
    EXPECT_EQ(TSplash::current(), nullptr);
}

TEST(SplashWindow, ComesOnlyWhenTheStartIsSlowAndNeverAfterTheWindow)
{
    ScopedEnv configEnv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    // startClock marks the start. A checkpoint with its default delay shows no splash while the
    // start is quick.
    TSplash::startClock();
    TSplash::checkpoint("プログラムをロード中です");
    EXPECT_EQ(TSplash::current(), nullptr) << "a normal start shows none";
    TSplash::checkpoint("設定を読み込んでいます", 0); // as if the start had been slow
    ASSERT_NE(TSplash::current(), nullptr);
    EXPECT_TRUE(TSplash::current()->isVisible());
    EXPECT_EQ(TSplash::current()->status(), "設定を読み込んでいます");
    {
        TMainForm form;
        form.show();
        processEventsUntil([] { return TSplash::current() == nullptr; }, 2000);
        EXPECT_EQ(TSplash::current(), nullptr);
        // Once the main window is up, even a zero delay must not bring the splash back.
        TSplash::checkpoint("設定を読み込んでいます", 0);
        EXPECT_EQ(TSplash::current(), nullptr) << "not once the window is up";
    }
}

TEST_F(Frame, AFloatingToolbarComesBackFloatingOnAScreen)
{
    {
        // Stores Toolbar975 as floating, DockedTo "+", with a left of -3000 and a top of 40.
        TRegIniFile ini(TMainForm::SettingsKey);
        ini.WriteInteger("Toolbar975", "Rev", 2);
        ini.WriteString("Toolbar975", "DockedTo", "+");
        ini.WriteInteger("Toolbar975", "FloatLeft", -3000);
        ini.WriteInteger("Toolbar975", "FloatTop", 40);
        ini.UpdateFile();
    }
    form->RestoreToolbars();
    ASSERT_TRUE(form->Toolbar975->isFloating());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The position is moved onto the available area of the primary screen, while the stored top of
    // 40 is kept.
    EXPECT_TRUE(screen.contains(form->Toolbar975->geometry().topLeft())) << "off every screen: moved onto one";
    EXPECT_EQ(form->Toolbar975->y(), 40);
    // SaveToolbars writes back the corrected x, not the stored -3000, and keeps the floating mark.
    form->SaveToolbars();
    const TRegIniFile ini(TMainForm::SettingsKey);
    EXPECT_EQ(ini.ReadString("Toolbar975", "DockedTo", ""), "+");
    EXPECT_EQ(ini.ReadInteger("Toolbar975", "FloatLeft", -1), form->Toolbar975->x());
}

TEST_F(Frame, AnEdgeResizesByHandWhereTheWindowManagerTakesNone)
{
    const QRect before = form->geometry();
    // Builds a left-button event at a form-local point with its matching global position and sends
    // it straight to the form, bypassing any window manager.
    const auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(local), QPointF(form->mapToGlobal(local)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(form.get(), &e);
    };
    // Two pixels inside the right edge at mid height, which edgesAt counts as the right edge.
    const QPoint edge(form->width() - 2, form->height() / 2);
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton);
    send(QEvent::MouseMove, edge + QPoint(50, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, edge + QPoint(50, 0), Qt::NoButton);
    // Dragging 50 pixels right widens the window by 50 and leaves x alone.
    EXPECT_EQ(form->width(), before.width() + 50);
    EXPECT_EQ(form->x(), before.x()) << "the left edge stays";
    // A move after release with no button held must not resize.
    send(QEvent::MouseMove, edge + QPoint(120, 0), Qt::NoButton);
    EXPECT_EQ(form->width(), before.width() + 50) << "released: no more resizing";
}

TEST_F(Frame, TheTitleBarMovesTheWindowOnlyPastTheDragDistance)
{
    form->move(100, 100);
    QApplication::processEvents();
    const QPoint start = form->pos();
    // Grab point 40,5 inside Bar1 in global coordinates. send maps each point back to Bar1-local.
    const QPoint grab = form->Bar1->mapToGlobal(QPoint(40, 5));
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, form->Bar1->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(form->Bar1, &e);
    };
    // A click, even with a small tremble: no move, the window keeps its place.
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    // A one-pixel tremble stays under the drag distance, so press and release count as a click.
    send(QEvent::MouseMove, grab + QPoint(1, 1), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grab + QPoint(1, 1), Qt::NoButton);
    EXPECT_EQ(form->pos(), start);
    // A drag: past the distance it moves with the pointer (by hand, where no window manager takes it).
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPoint(30, 20), Qt::LeftButton);
    // Past the distance the window follows the full offset from the press point, 30,20, not just
    // the part beyond the threshold.
    EXPECT_EQ(form->pos(), start + QPoint(30, 20));
    send(QEvent::MouseButtonRelease, grab + QPoint(30, 20), Qt::NoButton);
    send(QEvent::MouseMove, grab + QPoint(60, 60), Qt::NoButton);
    EXPECT_EQ(form->pos(), start + QPoint(30, 20)) << "released: the window stays";
    // A double click on it maximises, as a click never started a move.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(40, 5), form->Bar1->mapToGlobal(QPointF(40, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The double click goes to Bar1. Because the click never started a move, it maximises.
    QApplication::sendEvent(form->Bar1, &dbl);
    EXPECT_TRUE(form->isMaximized());
}

TEST_F(Frame, TitleBarAndToolbarButtonsTakeNoKeyboardFocus)
{
    // Every title-bar button, and every tool button in these five toolbars, must have NoFocus, so
    // clicking one never moves keyboard focus onto it.
    for (QToolButton *b : {form->RollUpButton, form->MiniMizeButton, form->WinStateButton, form->ExitButton,
                           form->ToolbarButton972, form->Arrow1, form->Arrow2, form->AutoButton, form->Explorer})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->toolTip().toStdString();
    for (QToolBar *bar : {form->Toolbar971, form->Toolbar972, form->Toolbar974, form->Toolbar975, form->Toolbar976})
        for (QToolButton *b : bar->findChildren<QToolButton *>())
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->toolTip().toStdString();
}

TEST_F(Frame, ClosingRolledUpKeepsTheWindowsOwnHeight)
{
    form->RollUpButton->click();
    ASSERT_EQ(form->height(), 28);
    bool canClose = false;
    // FormCloseQuery saves the window height. While rolled up it must store the unrolled 460, not
    // 28.
    form->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(TRegIniFile(TMainForm::SettingsKey).ReadInteger("Window", "Height", 0), 460);
}

TEST(FrameState, EdgesUnderThePointerAndAResizeByHand)
{
    // On a 200 by 100 frame a point belongs to an edge within five pixels of it: x 0 to 5 is the
    // left edge and 194 to 199 the right, while 6 is already inside. Corners combine two edges.
    const QSize size(200, 100);
    const struct {
        QPoint at;
        Qt::Edges edges;
    } points[] = {
        {{0, 0}, Qt::LeftEdge | Qt::TopEdge},
        {{5, 50}, Qt::LeftEdge},
        {{6, 50}, {}},
        {{194, 50}, Qt::RightEdge},
        {{100, 99}, Qt::BottomEdge},
        {{199, 99}, Qt::RightEdge | Qt::BottomEdge},
        {{100, 50}, {}},
    };
    for (const auto &p : points)
        EXPECT_EQ(TFrameState::edgesAt(p.at, size), p.edges) << p.at.x() << "," << p.at.y();

    const QRect start(100, 100, 200, 100);
    const QSize least(50, 40);
    // Worked cases from start 100,100 200x100. Right by 30 gives width 230, and the y part is
    // ignored. Left and top by -10,-20 give 90,80 210x120. Bottom by -500 stops at height 41. Left
    // by 500 stops at width 51, and x becomes 249 so the right side stays at 300.
    const struct {
        Qt::Edges edges;
        QPoint by;
        QRect expected;
    } drags[] = {
        {Qt::RightEdge, {30, 99}, QRect(100, 100, 230, 100)},
        {Qt::LeftEdge | Qt::TopEdge, {-10, -20}, QRect(90, 80, 210, 120)},
        {Qt::BottomEdge, {0, -500}, QRect(100, 100, 200, 41)}, // no smaller than least
        {Qt::LeftEdge, {500, 0}, QRect(249, 100, 51, 100)},
    };
    // Each drag uses a fresh TFrameState. beginResize records the edges, the press point 400,400
    // and the start rect, and resizedTo measures from that press point.
    for (const auto &d : drags) {
        TFrameState frame;
        EXPECT_FALSE(frame.resizing());
        frame.beginResize(d.edges, {400, 400}, start);
        EXPECT_TRUE(frame.resizing());
        EXPECT_EQ(frame.resizedTo(QPoint(400, 400) + d.by, least), d.expected);
        frame.endResize();
        EXPECT_FALSE(frame.resizing());
    }
}
