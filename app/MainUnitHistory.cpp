// The reopen list and the two favourites lists: their menus, adding, picking and clearing.
#include "MainUnit.h"

#include "Exceptions.h"
#include "HistMenu.h"
#include "MsgBox.h"
#include "ShView.h"

#include <QFileInfo>
#include <QMenu>

namespace {

// All three lists share this settings key, and each keeps its own section under it.
const QString kHistoryKey = QStringLiteral("Software\\Korvane\\PLE");

} // namespace

// The File menu and FavoritePopupMenu each get the same three submenus. One THistoryMenu per list
// serves both and is retargeted by FileMenuPopup or FavoritePopupMenuPopup to the menu about to
// open.
void TMainForm::buildHistory()
{
    Reopen = FileMenu->addMenu(new QMenu(QStringLiteral("開き直す(&R)"), FileMenu));
    FavoriteFolderMenu = FileMenu->addMenu(new QMenu(QStringLiteral("お気に入りのﾌｫﾙﾀﾞ (&D)"), FileMenu));
    FavoriteFileMenu = FileMenu->addMenu(new QMenu(QStringLiteral("お気に入りのﾌｧｲﾙ (&F)"), FileMenu));
    FileMenu->addSeparator();

    FavoritePopupMenu = new QMenu(this);
    Reopen2 = FavoritePopupMenu->addMenu(new QMenu(QStringLiteral("開き直す"), FavoritePopupMenu));
    FavoriteFolderMenu2 = FavoritePopupMenu->addMenu(new QMenu(QStringLiteral("お気に入りのﾌｫﾙﾀﾞ"), FavoritePopupMenu));
    FavoriteFileMenu2 = FavoritePopupMenu->addMenu(new QMenu(QStringLiteral("お気に入りのﾌｧｲﾙ"), FavoritePopupMenu));
    // The add entries go into both copies of each favourites submenu, since the lists are filled
    // into whichever copy is targeted.
    for (QAction *target : {FavoriteFolderMenu, FavoriteFolderMenu2})
        target->menu()->addAction(QStringLiteral("現在のﾌｫﾙﾀﾞを追加"), this,
                                  Guarded([this] { AddfavoriteFolderClick(); }));
    for (QAction *target : {FavoriteFileMenu, FavoriteFileMenu2})
        target->menu()->addAction(QStringLiteral("現在のﾌｧｲﾙを追加"), this,
                                  Guarded([this] { AddfavoriteFileClick(); }));
    connect(FavoritePopupMenu, &QMenu::aboutToShow, this, Guarded([this] { FavoritePopupMenuPopup(); }));
    connect(FileMenu, &QMenu::aboutToShow, this, Guarded([this] { FileMenuPopup(); }));

    // The reopen list shows 8 entries and each favourites list 24, in sections History, History2
    // and History3.
    const struct {
        THistoryMenu **menu;
        const char *section;
        int shown;
        QAction *target;
        void (TMainForm::*selected)(const QString &);
    } lists[] = {
        {&History, "History", 8, Reopen, &TMainForm::HistoryHistorySelected},
        {&FavoriteFolder, "History2", 24, FavoriteFolderMenu, &TMainForm::FavoriteFolderHistorySelected},
        {&FavoriteFile, "History3", 24, FavoriteFileMenu, &TMainForm::FavoriteFileHistorySelected},
    };
    for (const auto &l : lists) {
        // Each list starts attached to the File menu's submenu and is activated there once.
        auto *menu = new THistoryMenu(this);
        menu->KeyName = kHistoryKey;
        menu->SectionName = QString::fromLatin1(l.section);
        menu->setHistoryNum(l.shown);
        menu->setTargetMenuItem(l.target);
        // The member pointer is captured by value, so each list calls its own handler with the
        // chosen path.
        menu->OnHistorySelected = [this, selected = l.selected](const QString &path) { (this->*selected)(path); };
        menu->Activate();
        *l.menu = menu;
    }
}

void TMainForm::AddfavoriteFileClick()
{
    // The picture on show, when a file stands behind it.
    if (!m_shown.CurrentFile.isEmpty() && QFileInfo(m_shown.CurrentFile).isFile())
        FavoriteFile->AddHistory(m_shown.CurrentFile);
}

void TMainForm::AddfavoriteFolderClick()
{
    const QString folder = FolderView1->GetCurrentPath();
    // Only an absolute path starting with '/' is added, so an empty path adds nothing.
    if (folder.startsWith(QLatin1Char('/')))
        FavoriteFolder->AddHistory(folder);
}

void TMainForm::HistoryHistorySelected(const QString &FileName)
{
    // The path is checked at selection time, because a remembered file may have been moved or
    // deleted since.
    if (QFileInfo(FileName).isFile()) {
        openFollowing(FileName);
        return;
    }
    MessageDlg(this, QStringLiteral("ﾌｧｲﾙが見つかりません\r\n") + FileName, TMsgKind::Information);
}

void TMainForm::FavoriteFolderHistorySelected(const QString &FileName)
{
    FolderView1->SetCurrentPath(FileName);
}

namespace {

void clearAfterQuestion(QWidget *owner, THistoryMenu *list, const QString &name)
{
    // The list is cleared only on Ok; Cancel or closing the box leaves it as it was.
    if (MessageDlg(owner, QStringLiteral("「%1」をクリアして良いですか？").arg(name), TMsgKind::Information,
                   QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    list->Clear();
}

} // namespace

void TMainForm::N36Click()
{
    clearAfterQuestion(this, History, QStringLiteral("開き直す"));
}

void TMainForm::N37Click()
{
    clearAfterQuestion(this, FavoriteFile, QStringLiteral("お気に入りのﾌｧｲﾙ"));
}

void TMainForm::N38Click()
{
    clearAfterQuestion(this, FavoriteFolder, QStringLiteral("お気に入りのﾌｫﾙﾀﾞ"));
}

void TMainForm::FavoritePopupMenuPopup()
{
    // Retargeted each time, because the lists last filled the File menu's copies.
    History->setTargetMenuItem(Reopen2);
    FavoriteFolder->setTargetMenuItem(FavoriteFolderMenu2);
    FavoriteFile->setTargetMenuItem(FavoriteFileMenu2);
    for (THistoryMenu *m : {History, FavoriteFolder, FavoriteFile})
        m->Activate();
}

void TMainForm::FileMenuPopup()
{
    History->setTargetMenuItem(Reopen);
    FavoriteFolder->setTargetMenuItem(FavoriteFolderMenu);
    FavoriteFile->setTargetMenuItem(FavoriteFileMenu);
    for (THistoryMenu *m : {History, FavoriteFolder, FavoriteFile})
        m->Activate();
    // The Send To entry follows the button's enabled state each time the menu opens.
    SendToMenu->setEnabled(SendToButton->isEnabled());
}

void TMainForm::SaveHistories()
{
    // Every list is saved even when one fails. Only the first failure's message is kept, and it is
    // thrown once as EInOutError after all three have been tried.
    QString failure;
    for (THistoryMenu *m : {History, FavoriteFolder, FavoriteFile}) {
        try {
            m->Save();
        } catch (const Exception &e) {
            if (failure.isEmpty())
                failure = e.message();
        }
    }
    if (!failure.isEmpty())
        throw EInOutError(failure);
}
