// The desktop: the picture on show as wallpaper, the screen or the front window captured on
// Alt+F10 (on Wayland through the desktop's portals), and the home page.
#include "MainUnit.h"
#include "ToolbarIcons.h"

#include "Capture.h"
#include "Exceptions.h"
#include "Hkhotkey.h"
#include "InfUnit3.h"
#include "MailHP.h"
#include "Portal.h"
#include "PortalHotKey.h"
#include "MsgBox.h"
#include "SafeFile.h"
#include "StatusBarEx.h"
#include "WChanger.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Time for the desktop to take the hidden window off the screen before the screen is asked for.
constexpr int kConcealMs = 400;

} // namespace

void TMainForm::buildDesktop(QMenu *tools)
{
    WallChanger = new TWallChanger(this);
    m_desktop.wallFile = WallpaperFile();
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
    ToolbarButton971->setIcon(ToolbarIcon("preferences-desktop-wallpaper"));

    Toolbar972 = new QToolBar(QStringLiteral("ｷｬﾌﾟﾁｬｰﾊﾞｰ"), this);
    Toolbar972->setObjectName(QStringLiteral("Toolbar972"));
    addToolBar(Qt::RightToolBarArea, Toolbar972);
    ToolbarButton9714 =
        Toolbar972->addAction(QStringLiteral("画面"), this, Guarded([this] { ToolbarButton9714Click(1); }));
    ToolbarButton9714->setToolTip(QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟをｷｬﾌﾟﾁｬｰ"));
    ToolbarButton9714->setIcon(ToolbarIcon("video-display"));
    ToolbarButton9715 =
        Toolbar972->addAction(QStringLiteral("窓"), this, Guarded([this] { ToolbarButton9714Click(2); }));
    ToolbarButton9715->setToolTip(QStringLiteral("ﾄｯﾌﾟｳｲﾝﾄﾞｳをｷｬﾌﾟﾁｬｰ"));
    ToolbarButton9715->setIcon(ToolbarIcon("window-new"));

    m_prompts.AskWallpaper = [this](const QString &caption) -> std::optional<bool> {
        TInfForm3 dlg(this);
        dlg.setWindowTitle(caption);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.NvOS8Checkbox1->isChecked();
    };
    // "wayland", or one of its variants ("wayland-egl").
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        usePortals();
        return;
    }
    m_desktop.captureSource = [](TCaptureKind kind, const TDesktopState::TCaptured &done) {
        const QImage shot = CaptureDesktop(kind);
        done(shot, QString());
    };

    HookHotKey1 = new THookHotKey(this);
    HookHotKey1->Activate = false;
    HookHotKey1->OnHotKey = [this](int index) { HookHotKey1HotKey(index); };
    HookHotKey1->AddHotKey(1, QKeyCombination(Qt::AltModifier, Qt::Key_F10));
    m_desktop.setHotKey(HookHotKey1->LastFailure());
}

void TMainForm::WallmenuClick()
{
    if (!m_shown.CurrentJpeg || m_shown.CurrentJpeg->isEmpty())
        return;
    const std::optional<bool> tiled =
        m_prompts.AskWallpaper(QStringLiteral("壁紙化  \"%1\"").arg(QFileInfo(m_shown.CurrentFile).fileName()));
    if (!tiled)
        return;
    WriteWallpaper(*m_shown.CurrentJpeg, m_desktop.wallFile);
    WallChanger->WallpaperName = m_desktop.wallFile;
    WallChanger->Tiling = *tiled;
    WallChanger->ChangeWallpaper([this](bool taken, const QString &problem) {
        if (taken)
            return;
        QString text = QStringLiteral("壁紙を設定できませんでした。\n%1 は保存しました。").arg(m_desktop.wallFile);
        if (!problem.isEmpty())
            text += QLatin1Char('\n') + problem;
        MessageDlg(this, text, TMsgKind::Warning);
    });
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
    const bool portal = m_desktop.route == TDesktopState::TRoute::Portal;
    if (portal && !m_desktop.captureProblem().isEmpty()) {
        MessageDlg(this, m_desktop.captureProblem(), TMsgKind::Warning);
        return;
    }
    if (portal && !m_desktop.hotKeyRegistered()) {
        // No key to wait for: the desktop is asked at once, once the window is out of the picture.
        if (MessageDlg(this, QStringLiteral("%1\n自動的にｳｲﾝﾄﾞｳが閉じ、すぐにｷｬﾌﾟﾁｬｰします。").arg(m_desktop.hotKeyProblem()),
                       TMsgKind::Information, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        m_desktop.arm(windowState());
        Tag = tag;
        concealForCapture();
        QTimer::singleShot(kConcealMs, this, Guarded([this] { HookHotKey1HotKey(1); }));
        return;
    }
    // Without the key the window would wait, minimised, for a press that never comes.
    if (!m_desktop.hotKeyRegistered()) {
        MessageDlg(this, m_desktop.hotKeyProblem(), TMsgKind::Warning);
        return;
    }
    if (MessageDlg(this, QStringLiteral("自動的にｳｲﾝﾄﾞｳが閉じますので、その後 %1を押してください").arg(m_desktop.keyName()),
                   TMsgKind::Information, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    m_desktop.arm(windowState());
    concealForCapture();
    Tag = tag;
}

void TMainForm::concealForCapture()
{
    if (m_desktop.route == TDesktopState::TRoute::Portal)
        hide();
    else
        showMinimized();
}

void TMainForm::HookHotKey1HotKey(int Index)
{
    if (!m_desktop.fire(Index))
        return;
    m_desktop.captureSource(TCaptureKind(Tag), [this](const QImage &shot, const QString &problem) {
        setWindowState(m_desktop.stateBefore());
        show();
        raise();
        activateWindow();
        if (shot.isNull()) {
            MessageDlg(this,
                       problem.isEmpty() ? QStringLiteral("ｷｬﾌﾟﾁｬｰできませんでした。")
                                         : QStringLiteral("ｷｬﾌﾟﾁｬｰできませんでした。\n%1").arg(problem),
                       TMsgKind::Warning);
            return;
        }
        showCapture(shot);
    });
}

void TMainForm::showCapture(const QImage &shot)
{
    auto picture = std::make_unique<TJPEGImage>();
    picture->setGrayOutput(GrayScale);
    picture->setFastDecode(m_settings.Fast);
    picture->assign(TBitmap::fromImage(shot));
    stopAnimation();
    m_shown.CurrentJpeg = std::move(picture);
    m_shown.changed();
    Image1->picture().assign(m_shown.CurrentJpeg.get());
    Image1->setToolTip(QString());
    // No file stands behind it: opening the file shown before must open it again, not be taken
    // for the picture on show.
    m_shown.CurrentFile.clear();
    StatusBar->setPanelText(2, QString());
    ViewRate->setValue(4);
    TrackBar1Change();
    RotateButton->setEnabled(Image1->isVisible());
    // Held in memory only: no file stands behind it.
    enableShell(false);
    refreshInfo();
}

void TMainForm::usePortals()
{
    // The screen and the keys are the desktop's to give: asked for once the window is up.
    m_desktop.route = TDesktopState::TRoute::Portal;
    m_portalsWanted = true;
    m_desktop.captureSource = [this](TCaptureKind kind, TDesktopState::TCaptured done) {
        CaptureThroughPortal(kind, this, std::move(done));
    };
}

void TMainForm::startDesktopPortals()
{
    if (!m_portalsWanted)
        return;
    m_portalsWanted = false;
    // Until the portal says otherwise a capture is not offered; the answer comes in a moment.
    m_desktop.setCaptureProblem(QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟの応答を待っています。しばらくしてからもう一度お試しください。"));
    portal::probe(QStringLiteral("org.freedesktop.portal.Screenshot"), this, [this](bool offered, uint) {
        m_desktop.setCaptureProblem(
            offered ? QString()
                    : QStringLiteral("このﾃﾞｽｸﾄｯﾌﾟはｷｬﾌﾟﾁｬｰ(Screenshot ﾎﾟｰﾀﾙ)を提供していないため、ｷｬﾌﾟﾁｬｰできません。"));
    });
    m_desktop.setPortalHotKey(false, QStringLiteral("ｷｬﾌﾟﾁｬｰのｷｰはﾃﾞｽｸﾄｯﾌﾟに登録しているところです。"));
    PortalHotKey1 = new TPortalHotKey(this);
    PortalHotKey1->OnHotKey = [this](int index) { HookHotKey1HotKey(index); };
    PortalHotKey1->OnTriggerChanged = [this](int, const QString &trigger) {
        m_desktop.setPortalHotKey(true, trigger);
        nameCaptureKey();
    };
    PortalHotKey1->AddHotKey(1, QKeyCombination(Qt::AltModifier, Qt::Key_F10), QStringLiteral("ｷｬﾌﾟﾁｬｰ"),
                             [this](bool bound, const QString &text) {
                                 m_desktop.setPortalHotKey(bound, text);
                                 nameCaptureKey();
                             });
}

void TMainForm::nameCaptureKey()
{
    const QString key = m_desktop.hotKeyRegistered() ? QLatin1Char('\t') + m_desktop.keyName() : QString();
    DeskTopCapt->setText(QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟ(&D)") + key);
    WindowCapt->setText(QStringLiteral("ｳｲﾝﾄﾞｳ(&W)") + key);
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
