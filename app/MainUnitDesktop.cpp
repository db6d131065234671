// The desktop: the picture on show as wallpaper, the screen or the front window captured on
// Alt+F10, and the home page.
#include "MainUnit.h"

#include "Capture.h"
#include "Exceptions.h"
#include "Hkhotkey.h"
#include "InfUnit3.h"
#include "MailHP.h"
#include "MsgBox.h"
#include "SafeFile.h"
#include "StatusBarEx.h"
#include "WChanger.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QMenu>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

void TMainForm::buildDesktop(QMenu *tools)
{
    WallChanger = new TWallChanger(this);
    WallFile = WallpaperFile();
    MailAndHP1 = new TMailAndHP(this);
    MailAndHP1->HomePageAddress = kMakerHomePage;
    MailAndHP1->MailAddress = kMakerMail;

    tools->addSeparator();
    Wallmenu = tools->addAction(QStringLiteral("壁紙化(&W)"), this, Guarded([this] { WallmenuClick(); }));
    QMenu *capture = tools->addMenu(QStringLiteral("ｷｬﾌﾟﾁｬｰ(&C)"));
    DeskTopCapt = capture->addAction(QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟ(&D)"), this, Guarded([this] { DeskTopCaptClick(1); }));
    WindowCapt = capture->addAction(QStringLiteral("ｳｲﾝﾄﾞｳ(&W)"), this, Guarded([this] { DeskTopCaptClick(2); }));

    ToolbarButton971 = Toolbar974->addAction(QStringLiteral("壁紙"), this, Guarded([this] { WallmenuClick(); }));
    ToolbarButton971->setToolTip(QStringLiteral("現在表示している画像を\nﾃﾞｽｸﾄｯﾌﾟの壁紙にする"));

    Toolbar972 = new QToolBar(QStringLiteral("ｷｬﾌﾟﾁｬｰﾊﾞｰ"), this);
    Toolbar972->setObjectName(QStringLiteral("Toolbar972"));
    addToolBar(Qt::RightToolBarArea, Toolbar972);
    ToolbarButton9714 =
        Toolbar972->addAction(QStringLiteral("画面"), this, Guarded([this] { ToolbarButton9714Click(1); }));
    ToolbarButton9714->setToolTip(QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟをｷｬﾌﾟﾁｬｰ"));
    ToolbarButton9715 =
        Toolbar972->addAction(QStringLiteral("窓"), this, Guarded([this] { ToolbarButton9714Click(2); }));
    ToolbarButton9715->setToolTip(QStringLiteral("ﾄｯﾌﾟｳｲﾝﾄﾞｳをｷｬﾌﾟﾁｬｰ"));


    AskWallpaper = [this](const QString &caption) -> std::optional<bool> {
        TInfForm3 dlg(this);
        dlg.setWindowTitle(caption);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.NvOS8Checkbox1->isChecked();
    };
    CaptureSource = [](TCaptureKind kind) { return CaptureDesktop(kind); };

    HookHotKey1 = new THookHotKey(this);
    HookHotKey1->Activate = false;
    HookHotKey1->OnHotKey = [this](int index) { HookHotKey1HotKey(index); };
    HotKeyRegistered = HookHotKey1->AddHotKey(1, QKeyCombination(Qt::AltModifier, Qt::Key_F10));
    switch (HookHotKey1->LastFailure()) {
    case THookHotKey::TFailure::None:
        break;
    case THookHotKey::TFailure::NotX11:
    case THookHotKey::TFailure::UnknownKey:
        HotKeyProblem = QStringLiteral("この画面(X11 以外)では [ALT]+[F10] とｷｬﾌﾟﾁｬｰは使えません。");
        break;
    case THookHotKey::TFailure::Taken:
        HotKeyProblem = QStringLiteral("[ALT]+[F10] は他のﾌﾟﾛｸﾞﾗﾑが使っているため、ｷｬﾌﾟﾁｬｰできません。");
        break;
    }
}

void TMainForm::WallmenuClick()
{
    if (!Shown.CurrentJpeg || Shown.CurrentJpeg->isEmpty())
        return;
    const std::optional<bool> tiled =
        AskWallpaper(QStringLiteral("壁紙化  \"%1\"").arg(QFileInfo(Shown.CurrentFile).fileName()));
    if (!tiled)
        return;
    WriteWallpaper(*Shown.CurrentJpeg, WallFile);
    WallChanger->WallpaperName = WallFile;
    WallChanger->Tiling = *tiled;
    if (!WallChanger->ChangeWallpaper())
        MessageDlg(this, QStringLiteral("壁紙を設定できませんでした。\n%1 は保存しました。").arg(WallFile),
                   TMsgKind::Warning);
}

void TMainForm::WriteWallpaper(const TGraphic &picture, const QString &file)
{
    TBitmap bmp;
    bmp.assign(picture);
    // Through a temporary file: a failed write leaves the old one. Not synced: it is made again
    // from the picture whenever it is needed.
    TSafeFile out(file, TSafeFile::Access::Shared);
    bmp.saveToStream(out);
    out.commit(TSafeFile::Sync::No);
}

void TMainForm::DeskTopCaptClick(int tag)
{
    // Without the key the window would wait, minimised, for a press that never comes.
    if (!HotKeyRegistered) {
        MessageDlg(this, HotKeyProblem, TMsgKind::Warning);
        return;
    }
    if (MessageDlg(this, QStringLiteral("自動的にｳｲﾝﾄﾞｳが閉じますので、その後 [ALT]+[F10]を押してください"),
                   TMsgKind::Information, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    m_stateBeforeCapture = windowState() & ~Qt::WindowMinimized;
    showMinimized();
    Tag = tag;
    CaptureArmed = true;
}

void TMainForm::HookHotKey1HotKey(int Index)
{
    if (!CaptureArmed || Index != 1)
        return;
    CaptureArmed = false;
    const QImage shot = CaptureSource(TCaptureKind(Tag));
    setWindowState(m_stateBeforeCapture);
    show();
    raise();
    activateWindow();
    if (shot.isNull()) {
        MessageDlg(this, QStringLiteral("ｷｬﾌﾟﾁｬｰできませんでした。"), TMsgKind::Warning);
        return;
    }
    auto picture = std::make_unique<TJPEGImage>();
    picture->setGrayOutput(GrayScale);
    picture->setFastDecode(Settings.Fast);
    picture->assign(TBitmap::fromImage(shot));
    Shown.CurrentJpeg = std::move(picture);
    Shown.changed();
    Image1->picture().assign(Shown.CurrentJpeg.get());
    Image1->setToolTip(QString());
    // No file stands behind it: opening the file shown before must open it again, not be taken
    // for the picture on show.
    Shown.CurrentFile.clear();
    StatusBar->setPanelText(2, QString());
    ViewRate->setValue(4);
    TrackBar1Change();
    RotateButton->setEnabled(Image1->isVisible());
    // Held in memory only: no file stands behind it.
    enableShell(false);
}

void TMainForm::Toolbar972MenuClick()
{
    toggleBar(Toolbar972);
}

void TMainForm::TeamKorvane1Click()
{
    if (MessageDlg(this,
                   QStringLiteral("Team Korvaneのホームページを表示しますか？\r\n"
                                  "(自動的にブラウザが呼び出され、インターネットに接続されます）"),
                   TMsgKind::Information, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        MailAndHP1->OpenHomePage();
}
