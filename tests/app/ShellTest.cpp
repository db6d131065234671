/*
 * Exercises the main window's file commands from start to finish: the reopen and favourite lists,
 * copy, move and rename, trash and undo, send-to and tool launches, the pane's context menu, and
 * save failures at close. Each test gets its own config, data and picture folders through the XDG
 * variables, so saved lists and trashed files land in folders made for that test. The fixture
 * replaces the window's name prompt and its overwrite and trash confirmations with lambdas that
 * read fixture fields. A test therefore sets answerName, overwrite or trash before a command and
 * then checks dialogs or overwriteAsked. makeForm can run again after close to build a second
 * window over the same settings, which acts as a restart.
 */
#include "AppTestSupport.h"
#include "DRPCOMEX.h"
#include "Exceptions.h"
#include "FileOp.h"
#include "HistMenu.h"
#include "MainUnit.h"
#include "Registry.h"
#include "ShView.h"
#include "StatusBarEx.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Flattens a menu to its action texts, with each separator written as "-", so a whole menu layout
// compares as one list, such as {add entry, "-", "&0 path"}.
QStringList entryTexts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// A window over a folder with two pictures, its registry, data folder and answers its own.
class Shell : public ::testing::Test {
protected:
    // The two files get different patterns so their bytes differ, and original keeps the first
    // file's bytes for the byte-for-byte checks after moves, trashing and undo.
    void SetUp() override
    {
        ASSERT_TRUE(writeJpeg(dir + "/a b.jpg", pattern(40, 30, 1)));
        ASSERT_TRUE(writeJpeg(dir + "/x.jpg", pattern(40, 30, 2)));
        original = readFile(dir + "/a b.jpg");
        makeForm();
    }
    void makeForm()
    {
        // The prompt hooks belong to the form, so every new form needs them again; that is why
        // this is split from SetUp and reused after close.
        form = std::make_unique<TMainForm>();
        form->prompts().AskShellName = [this](const QString &caption, const QString &prompt,
                                              const QString &current) -> std::optional<QString> {
            // Joins caption, prompt and the offered name with '|', so a test can check which
            // dialog was asked and which starting name it showed.
            dialogs << caption + "|" + prompt + "|" + current;
            return answerName;
        };
        // Only the target path is recorded, so a test can see which existing file the command
        // offered to replace.
        form->FileOp1->Prompts.confirmOverwrite = [this](const QString &, const QString &target) {
            overwriteAsked << target;
            return overwrite;
        };
        form->FileOp1->Prompts.confirmTrash = [this](const QStringList &) { return trash; };
    }
    void close()
    {
        bool canClose = false;
        // Runs the window's own close path, which the last test shows is where lists and settings
        // are written; resetting form afterwards lets a later makeForm read what was saved.
        form->FormCloseQuery(canClose);
        EXPECT_TRUE(canClose);
        form.reset();
    }
    // Panel 2 of the status bar is where the tests expect the current file's full path after a
    // move or undo.
    QString panel() const { return form->StatusBar->panelText(2); }

    // Fields are initialised in declaration order, so each folder exists before the ScopedEnv on
    // the next line points its variable at it.
    QString config = freshDir();
    ScopedEnv configEnv{"XDG_CONFIG_HOME", QFile::encodeName(config)};
    QString data = freshDir();
    ScopedEnv dataEnv{"XDG_DATA_HOME", QFile::encodeName(data)};
    QString dir = freshDir();
    QByteArray original;
    MessageRecorder messages;
    std::unique_ptr<TMainForm> form;
    QStringList dialogs, overwriteAsked;
    std::optional<QString> answerName;
    // By default an overwrite is refused and a trash request is accepted.
    bool overwrite = false;
    bool trash = true;
};

} // namespace

TEST_F(Shell, OpenedPicturesFillTheReopenListWhichSurvivesARestart)
{
    form->OpenImage(dir + "/a b.jpg");
    form->OpenImage(dir + "/x.jpg");
    // The default image is opened last, yet the expected list below holds only the two files,
    // newest first, each with an "&N " accelerator.
    form->OpenImage(form->DefaultImage);
    form->FileMenuPopup();
    EXPECT_EQ(entryTexts(form->Reopen->menu()), QStringList({"&0 " + dir + "/x.jpg", "&1 " + dir + "/a b.jpg"}))
        << "the default picture is not a file the user opened";
    close();

    makeForm();
    form->FileMenuPopup();
    ASSERT_EQ(form->History->Items().size(), 2);
    // After the restart the list comes back from the saved settings; the last item is the older
    // file, and opening it moves it to the front.
    form->History->Items().last()->trigger();
    EXPECT_EQ(form->shown().CurrentFile, dir + "/a b.jpg");
    EXPECT_EQ(form->History->List()[0], dir + "/a b.jpg");

    // The favourites pop-up takes the lists over, and hands them back.
    form->FavoritePopupMenuPopup();
    // Opening the favourites pop-up moves the reopen entries into Reopen2 and leaves Reopen empty;
    // the file menu then takes them back.
    EXPECT_EQ(entryTexts(form->Reopen2->menu()).size(), 2);
    EXPECT_TRUE(form->Reopen->menu()->isEmpty());
    form->FileMenuPopup();
    EXPECT_TRUE(form->Reopen2->menu()->isEmpty());

    QFile::remove(dir + "/x.jpg");
    // Cleared so the count below covers only this selection of a deleted file.
    messages.seen.clear();
    form->HistoryHistorySelected(dir + "/x.jpg");
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_EQ(messages.seen[0].text, "ﾌｧｲﾙが見つかりません\r\n" + dir + "/x.jpg");
    EXPECT_EQ(form->History->List().Count(), 2) << "a missing file stays listed";
}

TEST_F(Shell, FavouritesAddTheCurrentFileAndFolderAndClearAfterAsking)
{
    form->OpenImage(dir + "/a b.jpg");
    form->AddfavoriteFileClick();
    form->SelectFolder(dir);
    form->AddfavoriteFolderClick();
    form->FileMenuPopup();
    EXPECT_EQ(entryTexts(form->FavoriteFileMenu->menu()),
              QStringList({"現在のﾌｧｲﾙを追加", "-", "&0 " + dir + "/a b.jpg"}));
    EXPECT_EQ(entryTexts(form->FavoriteFolderMenu->menu()), QStringList({"現在のﾌｫﾙﾀﾞを追加", "-", "&0 " + dir}));

    form->SelectFolder(QDir::homePath());
    form->FavoriteFolder->Items().last()->trigger();
    EXPECT_EQ(form->FolderView1->GetCurrentPath(), dir);

    // Saved first, so the registry check below shows that clearing also removes the stored key and
    // not just the in-memory list.
    form->FavoriteFile->Save();
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    // Answers every message box with the current value of answer: Cancel first keeps the one
    // entry, then Ok clears it.
    SetMessageHook([&](const TMsgRequest &r) {
        messages.seen << r;
        return answer;
    });
    form->N37Click();
    EXPECT_EQ(messages.seen.last().text, "「お気に入りのﾌｧｲﾙ」をクリアして良いですか？");
    EXPECT_EQ(form->FavoriteFile->List().Count(), 1);
    answer = QMessageBox::Ok;
    form->N37Click();
    messages.listen();
    EXPECT_EQ(form->FavoriteFile->List().Count(), 0);
    EXPECT_EQ(entryTexts(form->FavoriteFileMenu->menu()), QStringList{"現在のﾌｧｲﾙを追加"});
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("Software\\Korvane\\PLE\\History3"));
    EXPECT_EQ(form->FavoriteFolder->List().Count(), 1) << "the other lists stay";
}

TEST_F(Shell, CopyMoveAndRenameAskForTheNameAndFollowTheFile)
{
    form->OpenImage(dir + "/a b.jpg");
    EXPECT_TRUE(form->ShellMenu->isEnabled());

    // The name unchanged: nothing happens.
    answerName = dir + "/a b.jpg";
    // Giving the current name back still shows the dialog, but the folder keeps its two files.
    form->FileCopyButtonClick();
    EXPECT_EQ(dialogs, QStringList{"ﾌｧｲﾙのｺﾋﾟｰ|ｺﾋﾟｰ先ﾌｧｲﾙ名|" + dir + "/a b.jpg"});
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);

    answerName = "copy.jpg"; // a bare name stays in the picture's folder
    form->FileCopyButtonClick();
    EXPECT_EQ(readFile(dir + "/copy.jpg"), original);
    EXPECT_EQ(form->shown().CurrentFile, dir + "/a b.jpg") << "a copy leaves the picture where it is";

    const QString sub = dir + "/sub";
    QDir().mkpath(sub);
    // A folder as the answer makes the target that folder plus the picture's own name.
    answerName = sub;
    form->FileMoveButtonClick();
    EXPECT_EQ(form->shown().CurrentFile, sub + "/a b.jpg") << "a folder as destination means folder/name";
    EXPECT_EQ(panel(), sub + "/a b.jpg");
    EXPECT_EQ(readFile(sub + "/a b.jpg"), original);
    EXPECT_TRUE(form->ShellMenu->isEnabled());

    // Only the case differs, yet this is taken as a new name, and the dialog offers the old name.
    answerName = sub + "/A B.jpg"; // another case is another name
    form->FileRenameButtonClick();
    EXPECT_EQ(form->shown().CurrentFile, sub + "/A B.jpg");
    EXPECT_EQ(readFile(sub + "/A B.jpg"), original);
    EXPECT_EQ(dialogs.last(), "ﾌｧｲﾙ名の変更|変更後ﾌｧｲﾙ名|" + sub + "/a b.jpg");

    // A move that fails says why and leaves the picture where it is, its commands on.
    messages.seen.clear();
    // The target's folder does not exist, so the move fails with one message and the picture stays
    // where it was.
    answerName = dir + "/no such folder/z.jpg";
    form->FileMoveButtonClick();
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_TRUE(messages.seen[0].text.startsWith("移動できません")) << messages.seen[0].text.toStdString();
    EXPECT_EQ(form->shown().CurrentFile, sub + "/A B.jpg");
    EXPECT_TRUE(form->ShellMenu->isEnabled());
}

TEST_F(Shell, ARefusedOverwriteLeavesTheCurrentFileSoTheTrashTakesTheRightOne)
{
    form->OpenImage(dir + "/a b.jpg");
    answerName = dir + "/x.jpg";
    const QByteArray x = readFile(dir + "/x.jpg");
    // Runs the same checks for move and for rename through member pointers; overwrite is still
    // false, so both are refused.
    for (auto command : {&TMainForm::FileMoveButtonClick, &TMainForm::FileRenameButtonClick}) {
        overwriteAsked.clear();
        ((*form).*command)();
        EXPECT_EQ(overwriteAsked, QStringList{dir + "/x.jpg"});
        EXPECT_EQ(form->shown().CurrentFile, dir + "/a b.jpg");
        EXPECT_EQ(readFile(dir + "/x.jpg"), x);
    }
    // Deleting now must trash the picture that is still shown, not the target the user refused to
    // replace.
    form->FileDeleteButtonClick();
    EXPECT_TRUE(QFileInfo::exists(dir + "/x.jpg")) << "the file the user refused to replace is not trashed";
    EXPECT_FALSE(QFileInfo::exists(dir + "/a b.jpg"));
    EXPECT_FALSE(form->ShellMenu->isEnabled());
    EXPECT_FALSE(form->FileDeleteButton->isEnabled());
    EXPECT_TRUE(form->shown().CurrentFile.isEmpty()) << "the trashed picture leaves the view; none is left to show";

    // Yes replaces.
    writeFile(dir + "/y.jpg", "y");
    form->OpenImage(dir + "/x.jpg");
    // With overwrite accepted, the move replaces y.jpg and the view follows the file to its new
    // name.
    overwrite = true;
    answerName = dir + "/y.jpg";
    form->FileMoveButtonClick();
    EXPECT_EQ(readFile(dir + "/y.jpg"), x);
    EXPECT_EQ(form->shown().CurrentFile, dir + "/y.jpg");
}

TEST_F(Shell, UndoBringsBackTheTrashedOrMovedFileByteForByte)
{
    form->OpenImage(dir + "/a b.jpg");
    EXPECT_FALSE(form->UndoMenu->isEnabled());
    form->FileDeleteButtonClick();
    ASSERT_FALSE(QFileInfo::exists(dir + "/a b.jpg"));
    EXPECT_TRUE(form->UndoMenu->isEnabled());
    EXPECT_EQ(form->UndoMenu->shortcut(), QKeySequence("Ctrl+Shift+Z"));
    // Undo brings back the same bytes and empties the trash folder under the test's data folder.
    form->UndoMenu->trigger();
    EXPECT_EQ(readFile(dir + "/a b.jpg"), original);
    EXPECT_TRUE(form->ShellMenu->isEnabled()) << "a file stands behind the picture again";
    EXPECT_FALSE(form->UndoMenu->isEnabled());
    EXPECT_TRUE(QDir(data + "/Trash/files").isEmpty());

    answerName = dir + "/moved.jpg";
    form->FileMoveButtonClick();
    ASSERT_EQ(form->shown().CurrentFile, dir + "/moved.jpg");
    form->UndoMenuClick();
    EXPECT_EQ(form->shown().CurrentFile, dir + "/a b.jpg");
    EXPECT_EQ(panel(), dir + "/a b.jpg");
    EXPECT_EQ(readFile(dir + "/a b.jpg"), original);
    EXPECT_FALSE(QFileInfo::exists(dir + "/moved.jpg"));

    // A copy has nothing to take back, and leaves the last undo as it was.
    answerName = dir + "/c.jpg";
    // The rename to c.jpg becomes the last undo; the copy that follows does not replace it, so the
    // undo moves c.jpg back to "a b.jpg" and d.jpg stays.
    form->FileRenameButtonClick();
    answerName = dir + "/d.jpg";
    form->FileCopyButtonClick();
    form->UndoMenuClick();
    EXPECT_TRUE(QFileInfo::exists(dir + "/a b.jpg"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/d.jpg"));
}

TEST_F(Shell, SendToAndToolsStartTheirProgramsWithoutAShell)
{
    const QString out = dir + "/args";
    const QString script = freshDir() + "/send.sh";
    // The script writes its argument count and then each argument on its own line to a temporary
    // file, then renames it, so the wait below never reads a half-written file.
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + QFile::encodeName(out) + ".tmp'\nmv '" +
                          QFile::encodeName(out) + ".tmp' '" + QFile::encodeName(out) + "'\n");
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
    // A send-to program that does not exist leaves the button disabled after updateSendTo.
    form->settings().SendToExe = dir + "/missing";
    form->OpenImage(dir + "/a b.jpg");
    form->updateSendTo();
    EXPECT_FALSE(form->SendToButton->isEnabled());
    form->settings().SendToExe = script;
    form->updateSendTo();
    EXPECT_TRUE(form->SendToButton->isEnabled());
    form->SendToButton->trigger();
    // The program runs on its own, so events are pumped until its output file appears.
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(out); }));
    // A count of 1 shows that the path with a blank arrived as one argument.
    EXPECT_EQ(readFile(out), "1\n" + QFile::encodeName(dir) + "/a b.jpg\n") << "one argument, blank and all";

    form->settings().ToolName1 = script;
    form->settings().ToolName2 = dir + "/none";
    // Refreshes the tool entries: an existing program enables its entry and a missing path
    // disables it.
    form->N24Click();
    EXPECT_TRUE(form->ToolMenu1->isEnabled());
    EXPECT_FALSE(form->ToolMenu2->isEnabled());
    QFile::remove(out);
    form->ToolMenu1->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(out); }));
    EXPECT_EQ(readFile(out), "0\n") << "no file is passed to a tool";
}

TEST_F(Shell, ThePaneLinksTheContextMenuAndTheDragAndTheContextMenuIsUndone)
{
    EXPECT_EQ(form->FileView1->ContextMenu, form->ContextMenuEx1);
    EXPECT_EQ(form->FolderView1->ContextMenu, form->ContextMenuEx1);
    EXPECT_EQ(form->FileView1->DropSource, form->DropSourceEx1);
    // The context menu's own FileOp gets the trash answer too, because its delete goes through
    // that object.
    form->ContextMenuEx1->FileOp->Prompts.confirmTrash = [](const QStringList &) { return true; };
    std::unique_ptr<QMenu> menu = form->ContextMenuEx1->BuildMenu(form.get(), {dir + "/x.jpg"});
    for (QAction *a : menu->actions())
        if (a->text() == "ごみ箱に移動(&D)")
            a->trigger();
    ASSERT_FALSE(QFileInfo::exists(dir + "/x.jpg"));
    EXPECT_TRUE(form->UndoMenu->isEnabled());
    // The context menu's trash can be undone from the main window's Undo entry.
    form->UndoMenuClick();
    EXPECT_TRUE(QFileInfo::exists(dir + "/x.jpg"));
}

TEST_F(Shell, AListThatCannotBeWrittenAtCloseIsReportedThere)
{
    form->OpenImage(dir + "/a b.jpg");
    // The settings folder's place taken by a file: nothing can be written.
    const QString blocked = freshDir() + "/file";
    writeFile(blocked, "x");
    ScopedEnv broken("XDG_CONFIG_HOME", QFile::encodeName(blocked));
    bool canClose = false;
    EXPECT_THROW(form->FormCloseQuery(canClose), EInOutError);
    // Saving the reopen list alone fails the same way, so the error does not depend on the other
    // settings.
    EXPECT_THROW(form->SaveHistories(), EInOutError) << "the reopen list itself fails, not only the settings";
}
