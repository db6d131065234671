// File operations on the picture on show (copy, move, rename, Trash, send to), their undo, the
// external tools, and the context menu and drag of the browsing pane.
#include "MainUnit.h"
#include "ToolbarIcons.h"

#include "DRPCOMEX.h"
#include "Exceptions.h"
#include "FileOp.h"
#include "FindFile.h"
#include "ShView.h"
#include "ShellFormUnit.h"
#include "StatusBarEx.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>

// Builds the shell toolbar, the shell submenu, the undo action, the three tool entries and the
// browsing pane's context menu and drag. It ends by turning the shell commands off, so no picture
// on show means no file commands until something calls enableShell(true).
void TMainForm::buildShell(QMenu *tools)
{
    FileOp1 = new TFileOperation(this);
    // FileOp1 is shared by copy, move, rename and Trash. Its Operation, FilesFrom and FilesTo stay
    // set from one call to the next, so each caller sets all three.
    FileOp1->Flags = fofAllowUndo;

    Toolbar976 = new QToolBar(QStringLiteral("ｼｪﾙﾊﾞｰ"), this);
    Toolbar976->setObjectName(QStringLiteral("Toolbar976"));
    addToolBar(Qt::RightToolBarArea, Toolbar976);
    // Each row gives the member that receives the new action, its label, tooltip, icon name and
    // the member function its click calls.
    const struct {
        QAction **button;
        const char *text, *hint, *icon;
        void (TMainForm::*click)();
    } buttons[] = {
        {&FileCopyButton, "ｺﾋﾟｰ", "ﾌｧｲﾙをｺﾋﾟｰする", "edit-copy", &TMainForm::FileCopyButtonClick},
        {&FileMoveButton, "移動", "ﾌｧｲﾙを移動する", "go-jump", &TMainForm::FileMoveButtonClick},
        {&FileRenameButton, "名前", "ﾌｧｲﾙ名を変更する", "edit-rename", &TMainForm::FileRenameButtonClick},
        {&FileDeleteButton, "ごみ箱", "ごみ箱に入れる", "user-trash", &TMainForm::FileDeleteButtonClick},
        {&SendToButton, "送る", "他のﾌﾟﾛｸﾞﾗﾑに送る", "document-send", &TMainForm::SendToMenuClick},
    };
    // Writing through b.button fills FileCopyButton and the others before enableShell at the end
    // of this method reads them.
    for (const auto &b : buttons) {
        *b.button = Toolbar976->addAction(QString::fromUtf8(b.text), this,
                                          Guarded([this, click = b.click] { (this->*click)(); }));
        (*b.button)->setToolTip(QString::fromUtf8(b.hint));
        (*b.button)->setIcon(ToolbarIcon(b.icon));
    }

    ShellMenu = new QMenu(QStringLiteral("ｼｪﾙ(&H)"), FileMenu);
    ShellMenu->addAction(QStringLiteral("ｺﾋﾟｰ(&C)..."), this, Guarded([this] { FileCopyButtonClick(); }));
    ShellMenu->addAction(QStringLiteral("移動(&M)..."), this, Guarded([this] { FileMoveButtonClick(); }));
    ShellMenu->addAction(QStringLiteral("ﾌｧｲﾙ名の変更(&R)..."), this, Guarded([this] { FileRenameButtonClick(); }));
    ShellMenu->addAction(QStringLiteral("ごみ箱に移動(&T)"), this, Guarded([this] { FileDeleteButtonClick(); }));
    // SendToMenu is kept so updateSendTo can give it the same enabled state as SendToButton.
    SendToMenu = ShellMenu->addAction(QStringLiteral("送る(&S)"), this, Guarded([this] { SendToMenuClick(); }));
    FileMenu->insertMenu(m_slideMenu->menuAction(), ShellMenu);
    // Ctrl+Z saves the encrypted picture, so the undo takes Ctrl+Shift+Z. It stays usable when
    // the shell commands are off: trashing the picture on show turns them off.
    UndoMenu = new QAction(QStringLiteral("元に戻す(&U)"), this);
    UndoMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    UndoMenu->setEnabled(false);
    connect(UndoMenu, &QAction::triggered, this, Guarded([this] { UndoMenuClick(); }));
    FileMenu->insertAction(m_slideMenu->menuAction(), UndoMenu);
    // The action is added to the window as well, so its shortcut works while the File menu is
    // closed.
    addAction(UndoMenu);

    tools->addSeparator();
    ToolMenu1 = tools->addAction(QStringLiteral("&PL Tools"), this, Guarded([this] { ToolMenu1Click(); }));
    ToolMenu2 = tools->addAction(QStringLiteral("&PL View"), this, Guarded([this] { ToolMenu2Click(); }));
    ToolMenu3 = tools->addAction(QStringLiteral("&PL Shift"), this, Guarded([this] { ToolMenu3Click(); }));
    tools->setToolTipsVisible(true);
    // The tool entries are checked again each time the menu opens, so a tool path set or removed
    // later shows correctly.
    connect(tools, &QMenu::aboutToShow, this, Guarded([this] { N24Click(); }));

    // The dialog starts with the full path of the picture on show in both the label and the edit
    // box. Cancel gives nullopt.
    m_prompts.AskShellName = [this](const QString &caption, const QString &prompt,
                                    const QString &current) -> std::optional<QString> {
        TShellForm dlg(this);
        dlg.setWindowTitle(caption);
        dlg.Label2->setText(current);
        dlg.Label3->setText(prompt);
        dlg.FilenameEdit1->setText(current);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.FilenameEdit1->text();
    };

    ContextMenuEx1 = new TContextMenuEx(this);
    DropSourceEx1 = new TDropSourceEx(this);
    // Operations started from the pane's context menu are recorded for undo like the toolbar's
    // own. A delete may also move the view off the picture on show.
    ContextMenuEx1->OnFileOperation = [this](const TFileOperation &op) {
        rememberUndo(op);
        if (op.Operation == foDelete)
            showAfterTrash(op.Result().done);
    };
    ContextMenuEx1->OnChanged = [this] {
        FileView1->Refresh();
        // If the path on show no longer names a file, the shell commands go off.
        if (!QFileInfo(m_shown.CurrentFile).isFile())
            enableShell(false);
    };
    FolderView1->ContextMenu = ContextMenuEx1;
    FileView1->ContextMenu = ContextMenuEx1;
    FolderView1->DropSource = DropSourceEx1;
    FileView1->DropSource = DropSourceEx1;
    enableShell(false);
}

void TMainForm::enableShell(bool on)
{
    for (QAction *a : {FileCopyButton, FileMoveButton, FileRenameButton, FileDeleteButton})
        a->setEnabled(on);
    // updateSendTo reads ShellMenu's state, so it must run after this line.
    ShellMenu->setEnabled(on);
    updateSendTo();
}

void TMainForm::updateSendTo()
{
    // Send-to needs both the shell commands on and SendToExe naming an existing file. With the
    // commands on but SendToExe empty, it stays greyed.
    SendToButton->setEnabled(ShellMenu->isEnabled() && QFileInfo(m_settings.SendToExe).isFile());
    SendToMenu->setEnabled(SendToButton->isEnabled());
}

void TMainForm::rememberUndo(const TFileOperation &op)
{
    // A copy leaves nothing to take back, and an empty done list means nothing happened. Any
    // operation other than move or rename is recorded as Delete.
    if (op.Result().done.isEmpty() || op.Operation == foCopy)
        return;
    const TShellOp kind = op.Operation == foMove     ? TShellOp::Move
                          : op.Operation == foRename ? TShellOp::Rename
                                                     : TShellOp::Delete;
    // emplace replaces any earlier record, so only the latest operation can be undone.
    m_undo.emplace(kind, op.Result().done);
    UndoMenu->setEnabled(true);
}

void TMainForm::shellTransfer(int op, const QString &caption, const QString &prompt)
{
    if (m_shown.CurrentFile.isEmpty())
        return;
    const std::optional<QString> answer = m_prompts.AskShellName(caption, prompt, m_shown.CurrentFile);
    // Cancel, an empty answer or the unchanged path does nothing.
    if (!answer || answer->isEmpty() || *answer == m_shown.CurrentFile)
        return;
    // A bare name stays in the picture's folder.
    const QString target = QDir(QFileInfo(m_shown.CurrentFile).absolutePath()).absoluteFilePath(*answer);
    // An answer that resolves to the same file, such as the bare name of the picture on show,
    // would make a no-op operation.
    if (target == m_shown.CurrentFile)
        return;
    FileOp1->Operation = TFileOp(op);
    FileOp1->FilesFrom = {m_shown.CurrentFile};
    FileOp1->FilesTo = {target};
    FileOp1->Execute();
    // The undo is recorded before the early returns below, so a copy's result is still passed to
    // rememberUndo and dropped there.
    rememberUndo(*FileOp1);
    const QList<TShellDone> &done = FileOp1->Result().done;
    // After a copy, the picture on show is still the original file.
    if (op == foCopy || done.isEmpty())
        return;
    // The picture on show is the file at its new place.
    m_shown.CurrentFile = done.first().to;
    Image1->setToolTip(m_shown.CurrentFile);
    StatusBar->setPanelText(2, m_shown.CurrentFile);
    FileView1->Refresh();
}

void TMainForm::FileCopyButtonClick()
{
    shellTransfer(foCopy, QStringLiteral("ﾌｧｲﾙのｺﾋﾟｰ"), QStringLiteral("ｺﾋﾟｰ先ﾌｧｲﾙ名"));
}

void TMainForm::FileMoveButtonClick()
{
    shellTransfer(foMove, QStringLiteral("ﾌｧｲﾙの移動"), QStringLiteral("移動先ﾌｧｲﾙ名"));
    // If the shown path no longer exists after the transfer, the commands are turned off and the
    // list refreshed.
    if (!m_shown.CurrentFile.isEmpty() && !QFileInfo::exists(m_shown.CurrentFile)) {
        enableShell(false);
        FileView1->Refresh();
    }
}

void TMainForm::FileRenameButtonClick()
{
    shellTransfer(foRename, QStringLiteral("ﾌｧｲﾙ名の変更"), QStringLiteral("変更後ﾌｧｲﾙ名"));
}

bool TMainForm::trashFile(const QString &path)
{
    FileOp1->Operation = foDelete;
    FileOp1->FilesFrom = {path};
    // A delete has no destination, and the list would otherwise still hold the last copy or move
    // target.
    FileOp1->FilesTo.clear();
    FileOp1->Execute();
    rememberUndo(*FileOp1);
    // Success is judged by the file being gone, not by the result list. A cancelled or failed
    // delete returns false.
    if (QFileInfo::exists(path))
        return false;
    showAfterTrash(FileOp1->Result().done);
    return true;
}

// Works on a copy of the folder list and writes it back only when the picture on show was among
// the removed files. Each index is looked up in the list after the earlier removals.
void TMainForm::showAfterTrash(const QList<TShellDone> &gone)
{
    QStringList files = FindFile1->Files;
    bool shownGone = false;
    int at = -1;
    for (const TShellDone &d : gone) {
        shownGone = shownGone || d.from == m_shown.CurrentFile;
        const qsizetype i = files.indexOf(d.from);
        if (d.from == m_shown.CurrentFile)
            at = int(i);
        if (i >= 0)
            files.removeAt(i);
    }
    // Trashing other files leaves the list and the view as they were.
    if (!shownGone)
        return;
    // UndoMenuClick uses this path to put the picture back on show when its delete is undone.
    m_trashedShown = m_shown.CurrentFile;
    enableShell(false);
    // An archive's picture is a copy; the archive window's steps are not the folder's.
    if (m_steps.inArchive())
        return;
    // The list follows at once; the monitor's search confirms it later.
    FindFile1->Files = files;
    // For example, with [a, b, c, d] and c trashed, at is 2 and the list becomes [a, b, d].
    // takePlace(3) then shows d. With d trashed, at is 3 and min(3, 2) + 1 gives 3, which is c.
    if (at >= 0 && !files.isEmpty()) {
        // The one after it, or the one before when it was the last.
        m_steps.takePlace(std::min(at, int(files.size()) - 1) + 1);
        ShowListEntry();
        return;
    }
    // The shown file was not in the list, or the list is now empty: the view is cleared, and
    // stepping stays on only if files remain.
    clearView();
    m_steps.takePlace(0);
    enableSteps(!files.isEmpty());
    showCounter();
    updateHints();
}

void TMainForm::FileDeleteButtonClick()
{
    // The list is refreshed only when the file really went to the Trash.
    if (!m_shown.CurrentFile.isEmpty() && trashFile(m_shown.CurrentFile))
        FileView1->Refresh();
}

void TMainForm::SendToMenuClick()
{
    // The path is one argument, spaces and all; no shell sees it.
    if (!m_shown.CurrentFile.isEmpty())
        StartProgram(m_settings.SendToExe, {m_shown.CurrentFile});
}

void TMainForm::ToolMenu1Click()
{
    // Tools are started with no arguments.
    StartProgram(m_settings.ToolName1, {});
}

void TMainForm::ToolMenu2Click()
{
    StartProgram(m_settings.ToolName2, {});
}

void TMainForm::ToolMenu3Click()
{
    StartProgram(m_settings.ToolName3, {});
}

void TMainForm::N24Click()
{
    // A tool not set, or not there, is greyed, and its hint says where it is set.
    const auto offer = [](QAction *tool, const QString &path) {
        tool->setEnabled(QFileInfo(path).isFile());
        // A tool whose path exists has that path as its hint.
        tool->setToolTip(tool->isEnabled() ? path : QStringLiteral("設定の「環境設定」で場所を指定します"));
    };
    offer(ToolMenu1, m_settings.ToolName1);
    offer(ToolMenu2, m_settings.ToolName2);
    offer(ToolMenu3, m_settings.ToolName3);
}

void TMainForm::UndoMenuClick()
{
    if (!m_undo)
        return;
    // A copy is taken because the reset on the next line destroys the stored value. The reset
    // comes before the undo, so pressing the shortcut again does nothing.
    const auto [op, done] = *m_undo;
    m_undo.reset();
    UndoMenu->setEnabled(false);
    const TShellResult back = UndoShellOperation(op, done, FileOp1->Prompts);
    for (const TShellDone &item : back.done) {
        // The picture trashed while on show comes back on show.
        if (op == TShellOp::Delete && item.to == m_trashedShown && item.to != m_shown.CurrentFile) {
            OpenImage(item.to);
            continue;
        }
        // item.from is where the file was after the operation, item.to where it is again.
        if (item.from == m_shown.CurrentFile || (op == TShellOp::Delete && item.to == m_shown.CurrentFile)) {
            m_shown.CurrentFile = item.to;
            Image1->setToolTip(m_shown.CurrentFile);
            StatusBar->setPanelText(2, m_shown.CurrentFile);
            // The file exists again at item.to, so the shell commands come back on.
            enableShell(true);
        }
    }
    FileView1->Refresh();
}
