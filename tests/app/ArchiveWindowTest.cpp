/*
 * Drives the main window's archive panel end to end. Archives opened through ShowArchive,
 * OpenImage or OpenArchiveMember list their entries in the panel. Picture entries are extracted to
 * the temporary folder, read into memory and deleted; other files go to the desktop and are kept
 * until the window closes. While an archive is open the window's steps follow its pictures, and
 * when it closes they return to the folder's. Failures reach the caller as EArchiver, so with
 * MessageRecorder in place no box appears; password prompts and file dialogs are answered by hooks
 * set on form.prompts().
 */
#include "ARCHIVES.h"
#include "AppPaths.h"
#include "AppTestSupport.h"
#include "LHA32.h"
#include "LZHPanelUnit1.h"
#include "MainUnit.h"
#include "Placement.h"
#include "StatusBarEx.h"
#include "FindFile.h"
#include "ShView.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const QString ViewLzh = QStringLiteral(ARCHIVE_FIXTURES "/view.lzh");

// One row of the panel: its text and the icon index the panel gives it.
struct Item {
    QString text;
    int icon;
    bool operator==(const Item &o) const { return text == o.text && icon == o.icon; }
};

std::ostream &operator<<(std::ostream &os, const Item &i)
{
    return os << i.text.toStdString() << ":" << i.icon;
}

// Rows in the list's own order, which the tests compare as the sorted order.
std::vector<Item> items(const TLZHPanel &panel)
{
    std::vector<Item> out;
    for (int i = 0; i < panel.ListView->count(); ++i)
        out.push_back({panel.ListView->item(i)->text(), TLZHPanel::ImageIndex(panel.ListView->item(i))});
    return out;
}

// The ASSERT ends only this helper on failure; the test goes on with the selection as it was.
void select(TLZHPanel &panel, const QString &text)
{
    const QList<QListWidgetItem *> found = panel.ListView->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    panel.ListView->setCurrentItem(found.first());
}

// Hidden files count too, so a leftover copy under any name shows up.
QStringList tempContents()
{
    return QDir(TMainForm::TempFolder()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(ArchiveWindow, ListsSortedWithIcons)
{
    TMainForm form;
    form.ShowArchive(ViewLzh);
    TLZHPanel &panel = *form.LZHPanel;
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowTitle(), ViewLzh);
    EXPECT_EQ(panel.size(), QSize(270, 153));
    // Icon 1 marks a file that is not a picture. Pictures and nested archives both get 0.
    const std::vector<Item> expected{{"a.jpg", 0}, {"b.txt", 1}, {"inner.lzh", 0}, {"sub/c.png", 0}, {"日本語.jpg", 0}};
    EXPECT_EQ(items(panel), expected);
    // Shown again for another archive: refilled, not appended.
    form.ShowArchive(ViewLzh);
    EXPECT_EQ(items(panel).size(), expected.size());
    // The hover colours of the close button, and closing.
    panel.GradBtn1MouseEnter();
    // Hovering the close button changes its start colour, and leaving it turns the colour back to
    // white.
    EXPECT_EQ(panel.GradBtn1->StartColor, QColor(0x80, 0x80, 0xFF));
    panel.GradBtn1MouseLeave();
    EXPECT_EQ(panel.GradBtn1->StartColor, QColor(Qt::white));
    panel.GradBtn1Click();
    EXPECT_FALSE(panel.isVisible());
}

TEST(ArchiveWindow, PlacedAtTheAnchorAndKeptOnScreen)
{
    TMainForm form;
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // An anchor with room places the panel exactly there. Anchors near the corner, far past the
    // bottom right, above the top left, far to the left and above the top must each be pulled
    // wholly inside the available area.
    form.ArchiveAnchor = avail.topLeft() + QPoint(30, 40);
    form.ShowArchive(ViewLzh);
    EXPECT_EQ(form.LZHPanel->pos(), avail.topLeft() + QPoint(30, 40));
    const QPoint anchors[] = {avail.bottomRight() - QPoint(10, 10), avail.bottomRight() + QPoint(500, 500),
                              avail.topLeft() - QPoint(100, 100), QPoint(-5000, 40), QPoint(avail.right() - 100, -30)};
    for (const QPoint &anchor : anchors) {
        SCOPED_TRACE(anchor.x());
        form.ArchiveAnchor = anchor;
        form.ShowArchive(ViewLzh);
        EXPECT_TRUE(avail.contains(QRect(form.LZHPanel->pos(), form.LZHPanel->size()))) << "wholly on the screen";
    }
}

// It stands beside the window where the screen has room, never over the picture; where the
// user moves it, it stays.
TEST(ArchiveWindow, StandsBesideTheViewAndWhereTheUserPutsIt)
{
    // The screen is 1920 wide and the panel 270. A window ending at 1380 leaves 540 on the right,
    // so the panel stands at 1380. One ending at 1880 leaves 40 there but 600 on the left, so it
    // stands at 600 - 270 = 330. One from 200 to 1800 leaves 200 and 120, neither enough, so there
    // is no place.
    const QRect screen(0, 0, 1920, 1080);
    const struct Case {
        const char *name;
        QRect window;
        std::optional<QPoint> place;
    } cases[] = {
        {"room on the right", {100, 100, 1280, 720}, QPoint(1380, 150)},
        {"room on the left only", {600, 100, 1280, 720}, QPoint(330, 150)},
        {"room on neither side", {200, 0, 1600, 1000}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BesideWindow(c.window, screen, 270, 150), c.place) << c.name;

    TMainForm form;
    form.show();
    QApplication::processEvents();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    form.ShowArchive(ViewLzh);
    const QPoint moved = avail.topLeft() + QPoint(5, 7);
    form.LZHPanel->move(moved); // as a drag does
    // Hidden and shown again, the panel keeps the user's place rather than being placed anew.
    form.LZHPanel->hide();
    form.ShowArchive(ViewLzh);
    EXPECT_EQ(form.LZHPanel->pos(), moved) << "where the user left it";
}

TEST(ArchiveWindow, StandsAboveTheMainWindowWithoutATaskbarEntry)
{
    TMainForm form;
    form.show();
    form.ShowArchive(ViewLzh);
    TLZHPanel &panel = *form.LZHPanel;
    ASSERT_TRUE(panel.windowHandle());
    // As a tool window whose transient parent is the main window, the panel stays above that
    // window and off the taskbar.
    EXPECT_EQ(panel.windowHandle()->transientParent(), form.windowHandle());
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_FALSE(panel.windowFlags() & Qt::WindowStaysOnTopHint) << "above ours, not above every program";
}

TEST(ArchiveWindow, ItsKeysWheelAndSelectionStepAsTheMainWindowDoes)
{
    MessageRecorder messages;
    TMainForm form;
    form.show();
    form.ShowArchive(ViewLzh);
    TLZHPanel &panel = *form.LZHPanel;
    // The arrow actions are on the panel as well, so their shortcuts step while the panel has
    // focus.
    EXPECT_TRUE(panel.actions().contains(form.ArrowMenu1));
    EXPECT_TRUE(panel.actions().contains(form.ArrowMenu2));
    const QString temp = TMainForm::TempFolder();

    // Up and Down move the selection and show the picture it lands on, as a click does.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier), up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    select(panel, QStringLiteral("sub/c.png"));
    QApplication::sendEvent(panel.ListView, &down);
    // Down from sub/c.png lands on 日本語.jpg, the third of three pictures. Copies are named without
    // the entry's folder, so sub/c.png shows as c.png.
    EXPECT_EQ(form.shown().CurrentFile, temp + "日本語.jpg");
    EXPECT_EQ(form.Label1->text(), "3 / 3");
    QApplication::sendEvent(panel.ListView, &up);
    EXPECT_EQ(form.shown().CurrentFile, temp + "c.png");
    select(panel, QStringLiteral("a.jpg"));
    // From a.jpg, Down lands on b.txt, which is selected but opens nothing.
    QApplication::sendEvent(panel.ListView, &down);
    EXPECT_EQ(panel.ListView->currentItem()->text(), "b.txt");
    EXPECT_EQ(form.shown().CurrentFile, temp + "c.png") << "not a picture: a key opens nothing";

    // The folder beside it changing on disk leaves the archive's steps as they are.
    form.MonFFChange();
    form.FindFile1->WaitSearched(5000);
    QApplication::processEvents();
    // After the folder is searched again, the steps stay the archive's 2 / 3 and the next arrow
    // stays usable.
    EXPECT_TRUE(form.Arrow2->isEnabled());
    EXPECT_EQ(form.Label1->text(), "2 / 3");

    // The wheel over it steps through the pictures.
    const QString before = form.Label1->text();
    const QPoint at = panel.ListView->viewport()->rect().center();
    // One notch down (-120) over the list moves the steps.
    QWheelEvent wheel(at, panel.ListView->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel.ListView->viewport(), &wheel);
    EXPECT_NE(form.Label1->text(), before);
}

TEST(ArchiveWindow, ClickOpensPicturesAndDeletesTheCopy)
{
    MessageRecorder messages;
    TMainForm form;
    form.ShowArchive(ViewLzh);
    TLZHPanel &panel = *form.LZHPanel;

    select(panel, QStringLiteral("sub/c.png"));
    // Through the list's own signal, as a click would.
    emit panel.ListView->clicked(panel.ListView->currentIndex());
    EXPECT_EQ(form.shown().CurrentFile, TMainForm::TempFolder() + QStringLiteral("c.png"));
    EXPECT_EQ(form.shown().CurrentJpeg->width(), 20);
    // ArchiveOpening is false again once the picture is shown.
    EXPECT_FALSE(form.shown().ArchiveOpening);
    EXPECT_TRUE(tempContents().isEmpty()) << "read into memory, then deleted";

    select(panel, QStringLiteral("日本語.jpg"));
    panel.ListViewClick();
    EXPECT_EQ(form.shown().CurrentFile, TMainForm::TempFolder() + QStringLiteral("日本語.jpg"));
    EXPECT_EQ(form.shown().CurrentJpeg->width(), 40);
    // A double click on a picture adds nothing to its first click.
    const int counter = form.settings().GlobalCounter;
    panel.ListViewDblClick();
    EXPECT_EQ(form.settings().GlobalCounter, counter);
    EXPECT_TRUE(messages.seen.isEmpty());
    // TempFiles holds copies kept for deletion at close; pictures never join it.
    EXPECT_TRUE(form.TempFiles.isEmpty());
}

TEST(ArchiveWindow, DoubleClickHandsOtherFilesToTheDesktop)
{
    ShellOpenCatcher catcher;
    // File URLs go to the catcher, so no other program starts.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    TMainForm form;
    form.ShowArchive(ViewLzh);
    TLZHPanel &panel = *form.LZHPanel;
    select(panel, QStringLiteral("b.txt"));
    panel.ListViewClick(); // a single click on it does nothing
    EXPECT_TRUE(catcher.urls.isEmpty());
    emit panel.ListView->doubleClicked(panel.ListView->currentIndex());
    QDesktopServices::unsetUrlHandler("file");
    const QString copy = TMainForm::TempFolder() + QStringLiteral("b.txt");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), copy);
    // The other program may still read it: kept until the window closes.
    EXPECT_TRUE(QFileInfo(copy).isFile());
    // The copy is listed in TempFiles, which the window deletes on close.
    EXPECT_EQ(form.TempFiles, QStringList{copy});
    form.close();
    EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST(ArchiveWindow, NestedArchiveListsInTheSameWindow)
{
    MessageRecorder messages;
    TMainForm form;
    form.ShowArchive(ViewLzh);
    TLZHPanel &panel = *form.LZHPanel;
    select(panel, QStringLiteral("inner.lzh"));
    // Clicking a nested archive extracts it and refills the panel with its entries, titled with
    // its temporary path.
    panel.ListViewClick();
    const QString inner = TMainForm::TempFolder() + QStringLiteral("inner.lzh");
    EXPECT_EQ(panel.windowTitle(), inner);
    EXPECT_EQ(items(panel), (std::vector<Item>{{"a.jpg", 0}}));
    // Its entries still open: the inner archive stays until exit.
    select(panel, QStringLiteral("a.jpg"));
    panel.ListViewClick();
    EXPECT_TRUE(messages.seen.isEmpty());
    EXPECT_EQ(form.shown().CurrentFile, TMainForm::TempFolder() + QStringLiteral("a.jpg"));
    // The inner copy is in TempFiles, so it goes when the window closes.
    EXPECT_TRUE(form.TempFiles.contains(inner));
}

TEST(ArchiveWindow, FailuresReachTheUser)
{
    MessageRecorder messages;
    TMainForm form;
    // An entry that will not extract: the archive's damage, nothing stale opened.
    const QString stale = TMainForm::TempFolder() + QStringLiteral("gone.jpg");
    // A file with the entry's name already sits in the temporary folder. The failed extraction
    // must delete it rather than open it.
    writeFile(stale, QByteArray("old"));
    try {
        form.OpenArchiveMember(QStringLiteral("gone.jpg"), ViewLzh);
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver &e) {
        EXPECT_TRUE(e.message().contains(ViewLzh) && e.message().contains("gone.jpg")) << e.message().toStdString();
    }
    // The failure is thrown to the caller rather than shown, so no box came up.
    EXPECT_TRUE(messages.seen.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_NE(form.shown().CurrentFile, stale);
    EXPECT_FALSE(form.shown().ArchiveOpening);

    // Not an archive: said so, and the window on show stays as it was (never an empty window).
    form.ShowArchive(ViewLzh);
    // ViewLzh is on show first, so the failed archive can be seen to leave it in place.
    const QString fake = freshDir() + QStringLiteral("/fake.lzh");
    writeFile(fake, QByteArray(3000, 'x'));
    try {
        form.ShowArchive(fake);
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("この書庫は読めません\n") + fake)) << e.message().toStdString();
    }
    // The title and the five entries are still view.lzh's.
    EXPECT_EQ(form.LZHPanel->windowTitle(), ViewLzh);
    EXPECT_EQ(form.LZHPanel->ListView->count(), 5);
    form.LZHPanel->hide();

    // An encrypted entry: the password message.
    const QString locked = QStringLiteral(SHARED_FIXTURES "/libarchive/test_read_format_rar4_encrypted.rar");
    // This RAR's entries are encrypted, so extracting one fails with the password message.
    try {
        form.OpenArchiveMember(QStringLiteral("b.txt"), locked);
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("パスワードで保護された書庫です\n"))) << e.message().toStdString();
    }

    // No LHA module: the message, and no window.
    const QStringList saved = ArchiverLibraryFolders();
    // With the LHA library unloaded and its search folders pointed at an empty folder, nothing can
    // list an .lzh.
    Lha32Family().Unload();
    ArchiverLibraryFolders() = QStringList{freshDir()};
    try {
        form.ShowArchive(ViewLzh);
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver &e) {
        EXPECT_EQ(e.message(), QStringLiteral("この機能の使用には UNLHA32.DLL が 必要です。"));
    }
    // The folders are put back so the library can be found again.
    ArchiverLibraryFolders() = saved;
    // The panel stays hidden and keeps its last title; no empty window is shown.
    EXPECT_FALSE(form.LZHPanel->isVisible());
    EXPECT_EQ(form.LZHPanel->windowTitle(), ViewLzh);
}

// A member cut short is the archive's damage: said with the archive's and the member's names,
// never the private folder's path.
TEST(ArchiveWindow, AMemberCutShortSaysTheArchiveIsDamaged)
{
    const QString archive = freshDir() + "/cut.tar";
    // The fixture is copied to a fresh folder, so the names in the message are this copy's.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ARCHIVE_FIXTURES "/truncated.tar"), archive));
    TMainForm form;
    QString said;
    try {
        form.ShowArchive(archive); // which opens its first page at once
        ADD_FAILURE() << "taken as whole";
    } catch (const EArchiver &e) {
        said = e.message(); // what the window's handler shows in its message box
    }
    EXPECT_TRUE(said.contains("cut.tar") && said.contains("a.jpg")) << said.toStdString();
    // The private folder's path never appears in the message.
    EXPECT_FALSE(said.contains(TMainForm::TempFolder())) << said.toStdString();
}

TEST(ArchiveWindow, ALockedComicAsksItsPasswordOnceAndStepsOn)
{
    MessageRecorder messages;
    TMainForm form;
    struct Ask {
        QString archive, entry;
        bool again;
    };
    std::vector<Ask> asked;
    QStringList answers;
    // Records each prompt's archive, its entry and whether it follows a wrong answer. An empty
    // answers list is a cancel.
    form.prompts().AskArchivePassword = [&](const QString &archive, const QString &entry,
                                            bool again) -> std::optional<QString> {
        asked.push_back({archive, entry, again});
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    };
    const QString comic = QStringLiteral(ARCHIVE_FIXTURES "/locked-aes.cbz");
    form.OpenImage(comic);
    ASSERT_TRUE(form.LZHPanel->isVisible()) << "its names are in the clear";
    // Its first page is asked for at once; a cancel: no message, the view as it was.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].archive, comic);
    EXPECT_EQ(asked[0].entry, QStringLiteral("1.jpg"));
    EXPECT_FALSE(asked[0].again);
    // After the cancel, page 1 is not on show.
    EXPECT_FALSE(form.shown().CurrentJpeg && form.shown().CurrentFile.endsWith("1.jpg"));
    // A wrong password is asked again as wrong; the right one opens the page, and the next
    // page takes it without a question.
    asked.clear();
    answers = {QStringLiteral("Secret"), QStringLiteral("secret")};
    form.OpenArchiveMember(QStringLiteral("1.jpg"), comic);
    // There are two prompts: the wrong answer, then the right one, asked as after a wrong answer.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[0].again);
    EXPECT_TRUE(asked[1].again);
    // Page 1 is 11 pixels wide and page 2 is 12, so the width tells which page is showing.
    EXPECT_EQ(form.shown().CurrentJpeg->width(), 11);
    form.ArrowMenu2->trigger();
    EXPECT_EQ(form.shown().CurrentJpeg->width(), 12);
    // Page 2 opened with the remembered password and no prompt.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(messages.seen.isEmpty());
    for (const char *page : {"1.jpg", "2.jpg"})
        EXPECT_FALSE(QFileInfo::exists(TMainForm::TempFolder() + page)) << page << ": a page read is gone";

    // Another archive forgets it.
    form.ShowArchive(QStringLiteral(ARCHIVE_FIXTURES "/view.zip"));
    asked.clear();
    // Once view.zip has been shown, the comic asks for its password again.
    form.OpenArchiveMember(QStringLiteral("1.jpg"), comic);
    EXPECT_EQ(asked.size(), 1u);

    // Names behind the password too (7-Zip, whose contents nothing here decrypts): said so.
    try {
        form.ShowArchive(QStringLiteral(ARCHIVE_FIXTURES "/names-locked.7z"));
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("パスワードで保護された書庫です\n")))
            << e.message().toStdString();
    }
}

TEST(ArchiveWindow, OpenImageListsLzhFiles)
{
    TMainForm form;
    form.OpenImage(ViewLzh);
    EXPECT_TRUE(form.LZHPanel->isVisible());
    EXPECT_EQ(form.LZHPanel->ListView->count(), 5);
    // The archive itself is not opened as the picture.
    EXPECT_NE(form.shown().CurrentFile, ViewLzh);
}

TEST(ArchiveWindow, EntriesOfTheSameNameShowTheirOwnPictures)
{
    MessageRecorder messages;
    TMainForm form;
    const QString one = QStringLiteral(ARCHIVE_FIXTURES "/same_names_1.zip");
    const QString two = QStringLiteral(ARCHIVE_FIXTURES "/same_names_2.zip");
    struct Step {
        const char *entry;
        const QString &archive;
        int width; // each 001.jpg is a picture of its own size
    } steps[] = {{"001.jpg", one, 10}, {"001.jpg", two, 12}, {"a/001.jpg", two, 14}, {"b/001.jpg", two, 16},
                 {"001.jpg", one, 10}};
    // Every entry extracts to the same temporary name, 001.jpg. A width that follows the entry
    // shows that no earlier copy or picture of that path is reused; the last step returns to the
    // first archive's 10 pixels.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.entry);
        form.OpenArchiveMember(QString::fromLatin1(s.entry), s.archive);
        EXPECT_EQ(form.shown().CurrentFile, TMainForm::TempFolder() + "001.jpg");
        EXPECT_EQ(form.shown().CurrentJpeg->width(), s.width);
        EXPECT_EQ(form.Image1->picture().width(), s.width);
    }
    EXPECT_TRUE(messages.seen.isEmpty());
    EXPECT_FALSE(tempContents().contains("001.jpg")) << "read into memory, then deleted";
    // Outside an archive the same path still opens once only.
    const int counter = form.settings().GlobalCounter;
    const QString picture = freshDir() + "/p.jpg";
    ASSERT_TRUE(writeJpeg(picture, pattern(8, 6)));
    form.OpenImage(picture);
    form.OpenImage(picture);
    EXPECT_EQ(form.settings().GlobalCounter, counter + 1);
}

TEST(ArchiveWindow, ADropClosesIt)
{
    TMainForm form;
    const QString dir = freshDir();
    const QString picture = dir + "/p.jpg";
    ASSERT_TRUE(writeJpeg(picture, pattern(8, 6)));
    // Dropping either a file or a folder closes the panel; only the file is then on show.
    for (const QString &dropped : {picture, dir}) {
        SCOPED_TRACE(dropped.toStdString());
        form.ShowArchive(ViewLzh);
        ASSERT_TRUE(form.LZHPanel->isVisible());
        form.WMDropFiles({dropped});
        EXPECT_FALSE(form.LZHPanel->isVisible());
        if (dropped == picture) {
            EXPECT_EQ(form.shown().CurrentFile, picture);
        }
    }
}

TEST(ArchiveWindow, AFullTemporaryFolderIsSaidAndLeavesNothingBehind)
{
    // A picture is on show first, so the failure can be seen to leave it in place.
    MessageRecorder messages;
    TMainForm form;
    const QString picture = freshDir() + "/p.jpg";
    ASSERT_TRUE(writeJpeg(picture, pattern(8, 6)));
    form.OpenImage(picture);
    const QStringList before = tempContents();
    try {
        // While full lives, the disk reads as full after 100 bytes, so the 291-byte entry cannot
        // be written whole.
        const DiskFullAfter full(100); // the entry is 291 bytes
        form.OpenArchiveMember(QStringLiteral("001.jpg"), QStringLiteral(ARCHIVE_FIXTURES "/same_names_1.zip"));
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver &e) {
        // The message names the shortage and the entry.
        EXPECT_TRUE(e.message().contains("空きが足りない")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("001.jpg"));
    }
    EXPECT_EQ(tempContents(), before) << "no partial copy";
    // The picture that was on show stays.
    EXPECT_EQ(form.shown().CurrentFile, picture);
    EXPECT_FALSE(form.shown().ArchiveOpening);
    EXPECT_TRUE(messages.seen.isEmpty());
}

TEST(ArchiveWindow, EveryFamilyOpensFromTheListAndStepsThroughItsPictures)
{
    MessageRecorder messages;
    const struct Case {
        const char *file;
        QStringList pictures; // in the order the steps take
    } cases[] = {
        {"view.zip", {"a.jpg", "sub/c.png"}}, {"view.cab", {"a.jpg", "sub/c.png"}},
        {"view.tar", {"a.jpg", "sub/c.png"}}, {"view.tgz", {"a.jpg", "sub/c.png"}},
        {"view.arj", {"a.jpg", "sub/c.png"}}, {"view.lzh", {"a.jpg", "sub/c.png", "日本語.jpg"}},
        {"view.rar", {}}, // libarchive's own test archive: no pictures, so nothing to step to
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TMainForm form;
        form.OpenImage(QStringLiteral(ARCHIVE_FIXTURES "/") + c.file);
        ASSERT_TRUE(form.LZHPanel->isVisible());
        // archivePictures lists only the pictures, in step order; view.rar has none.
        EXPECT_EQ(form.steps().archivePictures(), c.pictures);
        // With pictures, "1 / n" shows at once; with none, "0 / 0" shows and the next arrow is
        // disabled.
        EXPECT_EQ(form.Label1->text(), QStringLiteral("%1 / %2").arg(c.pictures.isEmpty() ? 0 : 1).arg(c.pictures.size()))
            << "the first page on show at once";
        EXPECT_EQ(form.Arrow2->isEnabled(), !c.pictures.isEmpty());
        // Steps n times from the first picture, so the last step wraps. For view.lzh's three
        // pictures the places are 0, 1, 2 and 0.
        for (int step = 0; step <= c.pictures.size() && !c.pictures.isEmpty(); ++step) {
            if (step > 0)
                form.Arrow2Click();
            const int at = step % int(c.pictures.size()); // round again to the first
            // Copies drop the entry's folder, so sub/c.png is c.png in the temporary folder.
            const QString name = c.pictures[at].mid(c.pictures[at].lastIndexOf('/') + 1);
            EXPECT_EQ(form.shown().CurrentFile, TMainForm::TempFolder() + name);
            EXPECT_EQ(form.Label1->text(), QStringLiteral("%1 / %2").arg(at + 1).arg(c.pictures.size()));
        }
        EXPECT_TRUE(messages.seen.isEmpty());
    }
}

TEST(ArchiveWindow, AComicBookStepsInNaturalOrderEitherWayAndClosingGoesBackToTheFolder)
{
    MessageRecorder messages;
    const QString dir = freshDir();
    ASSERT_TRUE(writeJpeg(dir + "/cover.jpg", pattern(30, 20)));
    ASSERT_TRUE(writeJpeg(dir + "/tail.jpg", pattern(30, 20)));
    QFile::copy(QStringLiteral(ARCHIVE_FIXTURES "/pages.cbz"), dir + "/pages.cbz");
    TMainForm form;
    form.FolderView1->SetCurrentPath(dir);
    // The folder holds two pictures besides the comic, and both are found before the comic opens.
    ASSERT_TRUE(processEventsUntil([&] { return form.FindFile1->Files.size() == 2; }));
    form.OpenImage(dir + "/pages.cbz");
    ASSERT_TRUE(form.LZHPanel->isVisible());
    // Natural order puts 10 after 2. The panel lists the pictures in that order, with the text
    // file after them.
    EXPECT_EQ(form.steps().archivePictures(), (QStringList{"1.jpg", "2.jpg", "10.jpg"}));
    EXPECT_EQ(items(*form.LZHPanel), (std::vector<Item>{{"1.jpg", 0}, {"2.jpg", 0}, {"10.jpg", 0}, {"readme.txt", 1}}))
        << "the window lists them in the same order";
    const auto width = [&] { return form.shown().CurrentJpeg->width(); }; // 11, 12 and 20 pixels wide
    EXPECT_EQ(width(), 11) << "the first page at once";
    EXPECT_EQ(form.Label1->text(), QStringLiteral("1 / 3"));
    form.ArrowMenu2->trigger(); // Shift+L
    EXPECT_EQ(width(), 12);
    form.Intellimouse1wheel(10, 10, 1); // a notch of the wheel
    EXPECT_EQ(width(), 20);
    // A notch forward from page 2 reaches page 3 of 3.
    EXPECT_EQ(form.Label1->text(), QStringLiteral("3 / 3"));
    EXPECT_EQ(form.LZHPanel->ListView->currentItem()->text(), QStringLiteral("10.jpg"));
    EXPECT_EQ(form.StatusBar->panelText(2), QStringLiteral("pages.cbz – 10.jpg")) << "never the private copy";

    // Read from the right: the left arrow and Shift+K turn forward.
    form.RightToLeftMenuClick();
    // With right-to-left reading on, Arrow1 moves forward and wraps from 3 of 3 to page 1. Shift+K
    // then goes on to page 2, and Arrow2 goes back to page 1.
    form.Arrow1Click();
    EXPECT_EQ(width(), 11) << "forward from the last wraps to the first";
    form.ArrowMenu1->trigger(); // Shift+K
    EXPECT_EQ(width(), 12);
    form.Arrow2Click();
    EXPECT_EQ(width(), 11);
    // Turned off again for what follows.
    form.RightToLeftMenuClick();

    // A click on an entry in the window is a place in the steps too.
    select(*form.LZHPanel, QStringLiteral("10.jpg"));
    form.LZHPanel->ListViewClick();
    EXPECT_EQ(form.Label1->text(), QStringLiteral("3 / 3"));

    // Closing the panel leaves the archive's steps. The folder's two pictures count 0 / 2, since
    // the comic is neither of them.
    form.LZHPanel->GradBtn1Click();
    EXPECT_FALSE(form.steps().inArchive());
    EXPECT_EQ(form.Label1->text(), QStringLiteral("0 / 2")) << "the folder's pictures again";
    // Sorted, the comic's place lies between cover.jpg and tail.jpg, so tail.jpg comes next and
    // cover.jpg before it.
    form.Arrow2Click();
    EXPECT_EQ(form.shown().CurrentFile, dir + "/tail.jpg") << "on from the archive's place";
    form.Arrow1Click();
    EXPECT_EQ(form.shown().CurrentFile, dir + "/cover.jpg");
    EXPECT_TRUE(messages.seen.isEmpty());
}
