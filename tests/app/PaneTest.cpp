/*
 * Drives the main form's explorer pane through its own widgets and signals, with a real event
 * loop. The Explorer button opens the pane at the stored sizes. A chosen folder fills the list,
 * and the mask button filters it. Clicks, Enter and double clicks open pictures or folders, and
 * the up button walks back up the tree. A second test changes the view mode, pane height and left
 * width, saves them on close and checks that a new form built against the same config folder reads
 * them back. The helpers settle, names and click wrap the list so that checks read in row order.
 */
#include "AppTestSupport.h"
#include "MainUnit.h"
#include "ShView.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSplitter>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Each test gets its own scratch folder, filled before any form is built, so the first listing
// already sees every entry.
class Pane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any TMainForm exists, so every form in the test reads and saves its settings
        // under this folder, and the second test's new form finds what the first one saved.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir())); // an empty registry each time
        dir = freshDir();
        ASSERT_TRUE(writeJpeg(dir + "/a.jpg", pattern(40, 30, 1)));
        // The upper-case extension checks that the picture mask ignores case: b.JPG stays listed
        // when the mask is down.
        ASSERT_TRUE(writeJpeg(dir + "/b.JPG", pattern(60, 40, 2)));
        QFile notes(dir + "/notes.txt");
        // Opening for writing creates an empty file that is not a picture, so it is listed only
        // while the mask is up, and a single click must not open it.
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        // Listed ahead of the files, as the expected orders show.
        QDir().mkpath(dir + "/sub");
    }
    static void settle(TFileView &list)
    {
        // Waits while the list is still filling, at most 20 times, so a fill that never ends fails
        // the test on its checks instead of hanging it.
        for (int i = 0; i < 20 && list.Filling(); ++i)
            list.WaitFilled();
    }
    static QStringList names(const TFileView &list)
    {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i)
            out << list.ItemText(i, 0);
        return out;
    }
    // The row's item as a user reaches it: selected, then clicked.
    static void click(TFileView &list, const QString &name)
    {
        // indexOf gives -1 for a missing name, and the assert then reports that name.
        const int row = int(names(list).indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        list.SetSelected(row);
        // The view's clicked signal is emitted directly with the row's model index, so the form's
        // handler runs as it would for a user click, whatever spot the row is drawn at.
        emit list.currentView()->clicked(list.currentView()->model()->index(row, 0));
    }
    QString dir;
    MessageRecorder messages;
};

} // namespace

TEST_F(Pane, OpensOnTheButtonBrowsesAndOpensWhatIsClicked)
{
    TMainForm form;
    form.show();
    // Lets the form lay out before any height is read; the pane stays at height 0 until the button
    // is pressed.
    QApplication::processEvents();
    EXPECT_EQ(form.Panel1->height(), 0) << "hidden at start";
    form.Explorer->click();
    EXPECT_EQ(form.Panel1->height(), form.settings().PanelHeight);
    EXPECT_EQ(form.Panel5->width(), form.settings().LeftWidth);
    // A fixed height of 26 pixels, whatever the settings hold.
    EXPECT_EQ(form.Panel7->height(), 26);

    form.SelectFolder(dir);
    // The fill may finish after SelectFolder returns, so the list is settled before it is read.
    settle(*form.FileView1);
    EXPECT_EQ(form.FolderView1->GetCurrentPath(), dir);
    EXPECT_EQ(form.ComboView1->currentText(), QFileInfo(dir).fileName()) << "the combo follows";
    EXPECT_EQ(names(*form.FileView1), (QStringList{"sub", "a.jpg", "b.JPG", "notes.txt"})) << "mask up: all";
    EXPECT_TRUE(form.UpButton->isEnabled());

    form.MaskButton->click();
    settle(*form.FileView1);
    // The button's state goes into the settings, so it is saved with them.
    EXPECT_TRUE(form.settings().MaskButtonDown);
    EXPECT_EQ(names(*form.FileView1), (QStringList{"sub", "a.jpg", "b.JPG"})) << "mask down: pictures";
    form.MaskButton->click();
    settle(*form.FileView1);
    // A second click brings back the full listing of four entries.
    EXPECT_EQ(form.FileView1->Count(), 4);

    // A click opens a picture; a file of another program waits for a double click.
    click(*form.FileView1, "b.JPG");
    EXPECT_EQ(form.shown().CurrentFile, dir + "/b.JPG");
    click(*form.FileView1, "notes.txt");
    EXPECT_EQ(form.shown().CurrentFile, dir + "/b.JPG");
    // Enter opens the selected picture.
    form.FileView1->SetSelected(int(names(*form.FileView1).indexOf("a.jpg")));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the current view, where the list's key handling receives it, not to the form.
    QApplication::sendEvent(form.FileView1->currentView(), &enter);
    EXPECT_EQ(form.shown().CurrentFile, dir + "/a.jpg");

    // A press in the list moves the archive window's anchor below it.
    QWidget *viewport = form.FileView1->currentView()->viewport();
    const QPoint at(10, 12);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // The anchor is the press point in screen coordinates moved down 15 pixels: a press at (10,
    // 12) in the viewport gives that point mapped to the screen plus (0, 15).
    EXPECT_EQ(form.ArchiveAnchor, viewport->mapToGlobal(at) + QPoint(0, 15));

    // A double click on a folder opens it in the tree; up goes back.
    const int sub = int(names(*form.FileView1).indexOf("sub"));
    form.FileView1->SetSelected(sub);
    // Emitted like the single click; for a folder it changes the tree's path rather than the
    // picture on show.
    emit form.FileView1->currentView()->doubleClicked(form.FileView1->currentView()->model()->index(sub, 0));
    EXPECT_EQ(form.FolderView1->GetCurrentPath(), dir + "/sub");
    form.UpButton->click();
    EXPECT_EQ(form.FolderView1->GetCurrentPath(), dir);
    form.FolderView1->SetCurrentPath("/");
    // The up button is disabled at the file system root, and also when the tree's first top-level
    // item is current.
    EXPECT_FALSE(form.UpButton->isEnabled()) << "nothing above /";
    form.FolderView1->setCurrentItem(form.FolderView1->topLevelItem(0));
    EXPECT_FALSE(form.UpButton->isEnabled()) << "nor above the desktop";
}

TEST_F(Pane, ViewModeWidthAndHeightAreKeptAsTheUserLeavesThem)
{
    {
        TMainForm form;
        form.show();
        QApplication::processEvents();
        EXPECT_TRUE(form.ViewMode0->isChecked());
        EXPECT_EQ(form.FileView1->ViewStyle(), TViewStyle::vsIcon);
        // Each mode button sets the list's view style: 0 gives icons, 1 a list and 2 a report.
        form.ViewMode1->click();
        EXPECT_EQ(form.FileView1->ViewStyle(), TViewStyle::vsList);
        form.ViewMode2->click();
        EXPECT_EQ(form.FileView1->ViewStyle(), TViewStyle::vsReport);
        EXPECT_FALSE(form.ViewMode0->isChecked()) << "one group";

        form.Explorer->click();
        const int total = form.Panel13->height();
        // setSizes does not emit splitterMoved, so the test emits it with the new position to run
        // the form's handler as a drag would.
        form.Panel13->setSizes({120, total - 120});
        emit form.Panel13->splitterMoved(120, 1);
        EXPECT_EQ(form.settings().PanelHeight, 120);
        form.Explorer->click(); // the pane closes: its height of 0 is not kept
        // Closing the pane is followed by a move to 0, and that move must leave the stored 120 in
        // place.
        emit form.Panel13->splitterMoved(0, 1);
        EXPECT_EQ(form.settings().PanelHeight, 120);

        form.Splitter1->setSizes({150, form.Splitter1->width() - 150});
        emit form.Splitter1->splitterMoved(150, 1);
        EXPECT_EQ(form.settings().LeftWidth, 150);
        // The folder chosen here is the one the reopened tree must show, since closing saves it as
        // IniDir.
        form.SelectFolder(dir);
        bool canClose = false;
        form.FormCloseQuery(canClose); // saves the settings
        EXPECT_TRUE(canClose);
    }
    // The form above was destroyed at the end of its block, so this one is built from the saved
    // settings alone.
    TMainForm form;
    EXPECT_EQ(form.settings().PanelHeight, 120);
    EXPECT_EQ(form.settings().LeftWidth, 150);
    EXPECT_EQ(form.settings().ViewMode, 2);
    EXPECT_TRUE(form.ViewMode2->isChecked());
    EXPECT_EQ(form.FileView1->ViewStyle(), TViewStyle::vsReport);
    EXPECT_EQ(form.FolderView1->GetCurrentPath(), dir) << "the tree's folder became IniDir";
}
