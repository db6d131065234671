/*
 * Checks full-screen mode on a main window with a splitter, a scrolled picture and a toolbar.
 * Entering full screen hides the panes it is given and the toolbar, and the pointer turns blank
 * after it has rested. Moving the pointer brings back each widget's own cursor. Leaving puts back
 * the window state, the panes, the cursors and the splitter sizes. The pointer is hidden again
 * before leaving, so leaving has to undo a hidden pointer as well.
 */
#include "FullScreen.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace testing_support;

TEST(FullScreen, ThePointerRestsHiddenAndEveryWidgetGetsItsOwnBack)
{
    QMainWindow window;
    auto *splitter = new QSplitter(Qt::Vertical);
    auto *pane = new QLabel("pane");
    auto *view = new QScrollArea;
    auto *picture = new QLabel("picture");
    picture->setCursor(Qt::CrossCursor);
    view->setWidget(picture);
    splitter->addWidget(pane);
    splitter->addWidget(view);
    window.setCentralWidget(splitter);
    QToolBar *bar = window.addToolBar("bar");
    bar->addAction("a");
    window.resize(400, 300);
    window.show();
    QApplication::processEvents();
    // Taken after the first layout pass, so the last check can show that hiding and showing the
    // pane during full screen leaves the splitter's division as it was.
    const QList<int> sizes = splitter->sizes();

    // The view is the widget whose pointer goes blank, and the splitter is the one whose sizes are
    // saved and put back.
    TFullScreen full(&window, view, splitter);
    // A short rest, so the 2000 ms wait below covers it many times over.
    full.setPointerRest(30);
    // Only the pane is named here; the toolbar is hidden as well, so full screen also handles the
    // window's toolbars.
    full.enter({pane});
    EXPECT_TRUE(full.active());
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_TRUE(pane->isHidden());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(full.pointerHidden());
    // The pointer only hides once the rest has passed, so events have to run; right after entering
    // it is still shown.
    ASSERT_TRUE(processEventsUntil([&] { return full.pointerHidden(); }, 2000));
    EXPECT_EQ(picture->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
    // A move shows the pointer at once, with no wait.
    full.pointerMoved();
    EXPECT_FALSE(full.pointerHidden());
    EXPECT_EQ(picture->cursor().shape(), Qt::CrossCursor) << "its own pointer back";
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor)) << "no pointer of its own, as before";

    // Hidden a second time, so leaving has to undo a blank pointer, not just an already restored
    // one.
    ASSERT_TRUE(processEventsUntil([&] { return full.pointerHidden(); }, 2000));
    full.leave();
    QApplication::processEvents();
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_FALSE(pane->isHidden());
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(picture->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(splitter->sizes(), sizes);
}
