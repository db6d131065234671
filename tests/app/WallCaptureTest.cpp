#include "AppTestSupport.h"
#include "Application.h"
#include "Capture.h"
#include "Exceptions.h"
#include "MainUnit.h"
#include "Registry.h"
#include "SessionBus.h"
#include "StandInPortal.h"
#include "TestSupport.h"
#include "WChanger.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class WallCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The picture is written before the window exists, so each test can open it at once.
        ASSERT_TRUE(writeJpeg(dir + "/photo.jpg", pattern(64, 48, 3)));
        form = std::make_unique<TMainForm>();
        form->desktop().wallFile = dir + "/Wall.bmp";
        // The answer nullopt cancels the command, false means not tiled and true means tiled.
        form->prompts().AskWallpaper = [this](const QString &caption) -> std::optional<bool> {
            captions << caption;
            return tiled;
        };
        // The kind is recorded so tests can check which capture was asked for and how often.
        form->desktop().captureSource = [this](TCaptureKind kind, TDesktopState::TCaptured done) {
            kinds << int(kind);
            // The portal's answer comes later, the X server's at once.
            if (later)
                QTimer::singleShot(10, form.get(), [this, done] { done(shot, problem); });
            else
                done(shot, problem);
        };
        form->show();
        QApplication::processEvents();
    }

    QString config = freshDir();
    // Members are initialised in declaration order, so config is set before this line reads it.
    ScopedEnv configEnv{"XDG_CONFIG_HOME", QFile::encodeName(config)};
    // Both are empty, so the program finds neither a desktop nor a display to set a wallpaper on.
    ScopedEnv desktopEnv{"XDG_CURRENT_DESKTOP", ""};
    ScopedEnv displayEnv{"DISPLAY", ""};
    QString dir = freshDir();
    MessageRecorder messages;
    // It is made in SetUp, after the photo exists and the environment members are in place.
    // Because it is declared after messages, it is destroyed before the recorder.
    std::unique_ptr<TMainForm> form;
    QStringList captions;
    // Defaults to an untiled answer, so tests that do not care about the question still get a
    // wallpaper.
    std::optional<bool> tiled = false;
    QList<int> kinds;
    QImage shot;
    QString problem;
    bool later = false;
};

} // namespace

TEST_F(WallCapture, TheWallpaperIsABitmapOfThePictureAndTheRegistrySaysHow)
{
    form->OpenImage(dir + "/photo.jpg");
    // Clearing the answer cancels the command, and no wallpaper file may appear.
    tiled.reset();
    form->WallmenuClick();
    EXPECT_EQ(captions, QStringList{"壁紙化  \"photo.jpg\""});
    EXPECT_FALSE(QFileInfo::exists(form->desktop().wallFile)) << "cancelled";

    tiled = false;
    form->WallmenuClick();
    const QImage wall(form->desktop().wallFile, "BMP");
    ASSERT_FALSE(wall.isNull());
    EXPECT_EQ(wall.size(), QSize(64, 48));
    // The wallpaper style is kept under this registry-like store, with TileWallpaper "0" for
    // untiled and "1" for tiled.
    TRegIniFile ini("Control Panel");
    EXPECT_EQ(ini.ReadString("Desktop", "TileWallpaper", "?"), "0");
    EXPECT_EQ(ini.ReadString("Desktop", "WallpaperStyle", "?"), "0");
    // No desktop and no display here: the file is kept, and the user told it did not take.
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_TRUE(messages.seen[0].text.startsWith("壁紙を設定できませんでした。"));

    tiled = true;
    form->WallmenuClick();
    EXPECT_EQ(TRegIniFile("Control Panel").ReadString("Desktop", "TileWallpaper", "?"), "1");
}

TEST_F(WallCapture, AWallpaperFileThatCannotBeWrittenIsAnErrorNotASuccess)
{
    form->OpenImage(dir + "/photo.jpg");
    // A folder where the file should go: the rename into place fails.
    ASSERT_TRUE(QDir().mkpath(form->desktop().wallFile));
    EXPECT_THROW(form->WallmenuClick(), EInOutError);
    // The directory is removed right away so later assertions and tests are not affected by it.
    QDir().rmdir(form->desktop().wallFile);
    EXPECT_TRUE(messages.seen.isEmpty()) << "no word of a wallpaper set";
    // "?" is the default of the read, so the style was never written.
    EXPECT_EQ(TRegIniFile("Control Panel").ReadString("Desktop", "TileWallpaper", "?"), "?");
}

TEST_F(WallCapture, AFailureInAMenuCommandIsShownAndTheWindowGoesOn)
{
    // As the program runs: errors go to its message box.
    SetErrorReporter(&TApplication::ShowException);
    form->OpenImage(dir + "/photo.jpg");
    ASSERT_TRUE(QDir().mkpath(form->desktop().wallFile));
    form->Wallmenu->trigger(); // the signal's handler throws; nothing unwinds through Qt
    QDir().rmdir(form->desktop().wallFile);
    SetErrorReporter(nullptr);
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_EQ(messages.seen[0].kind, TMsgKind::Error);
    // The error names the path that could not be written.
    EXPECT_TRUE(messages.seen[0].text.contains(form->desktop().wallFile)) << messages.seen[0].text.toStdString();
    // The window goes on: the same command now works.
    form->Wallmenu->trigger();
    EXPECT_TRUE(QFileInfo(form->desktop().wallFile).isFile());
    // The second run may add its own notices, but none of them may be an error.
    for (qsizetype i = 1; i < messages.seen.size(); ++i)
        EXPECT_NE(messages.seen[i].kind, TMsgKind::Error) << messages.seen[i].text.toStdString();
}

TEST_F(WallCapture, ArmingWithoutTheHotKeySaysWhyAndKeepsTheWindow)
{
    // The offscreen display gives no hot key registration, so arming has to refuse.
    EXPECT_FALSE(form->desktop().hotKeyRegistered()) << "the offscreen display has no hot keys";
    form->DeskTopCaptClick(1);
    ASSERT_EQ(messages.seen.size(), 1);
    // The message is exactly the desktop's own explanation of why the hot key is missing.
    EXPECT_EQ(messages.seen[0].text, form->desktop().hotKeyProblem());
    EXPECT_TRUE(messages.seen[0].text.contains("[ALT]+[F10]"));
    EXPECT_FALSE(form->desktop().armed());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(WallCapture, AnArmedHotKeyCapturesIntoTheViewOnceAndTurnsTheFileCommandsOff)
{
    form->OpenImage(dir + "/photo.jpg");
    // The hot key is marked as registered, so arming can go ahead.
    form->desktop().setHotKey(THookHotKey::TFailure::None);
    // A press while nothing is armed must ask for no capture.
    form->HookHotKey1HotKey(1);
    EXPECT_TRUE(kinds.isEmpty()) << "not armed: nothing happens";

    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    SetMessageHook([&](const TMsgRequest &r) {
        messages.seen << r;
        return answer;
    });
    // Kind 2 is asked for, and the hook's Cancel must leave nothing armed.
    form->ToolbarButton9714Click(2);
    EXPECT_EQ(messages.seen.last().text, "自動的にｳｲﾝﾄﾞｳが閉じますので、その後 [ALT]+[F10]を押してください");
    EXPECT_FALSE(form->desktop().armed());
    answer = QMessageBox::Ok;
    form->ToolbarButton9714Click(2);
    messages.listen();
    EXPECT_TRUE(form->desktop().armed());
    // The kind of capture that was armed is kept in Tag until the key is pressed.
    EXPECT_EQ(form->Tag, 2);

    shot = pattern(300, 200, 9);
    // Any zoom other than 4 lets the check below see the capture reset to 1:1.
    form->ViewRate->setValue(7);
    form->HookHotKey1HotKey(1);
    EXPECT_EQ(kinds, QList<int>{2});
    EXPECT_FALSE(form->desktop().armed());
    EXPECT_FALSE(form->isMinimized());
    ASSERT_TRUE(form->shown().CurrentJpeg);
    EXPECT_EQ(form->shown().CurrentJpeg->width(), 300);
    EXPECT_EQ(form->shown().CurrentJpeg->height(), 200);
    // A new capture opens at step 4, which is 1:1.
    EXPECT_EQ(form->ViewRate->value(), 4);
    EXPECT_TRUE(form->Image1->toolTip().isEmpty());
    // With no file behind the picture, the commands that act on a file are disabled.
    EXPECT_TRUE(form->shown().CurrentFile.isEmpty()) << "no file stands behind a capture";
    EXPECT_FALSE(form->FileCopyButton->isEnabled());
    EXPECT_FALSE(form->ShellMenu->isEnabled());

    // One capture disarms, so a second press does nothing.
    form->HookHotKey1HotKey(1);
    EXPECT_EQ(kinds.size(), 1) << "disarmed after one capture";
    form->OpenImage(dir + "/photo.jpg");
    EXPECT_TRUE(form->ShellMenu->isEnabled()) << "a file again";
}

TEST_F(WallCapture, ThroughThePortalsTheQuestionNamesTheBoundKeyAndTheWindowHidesMeanwhile)
{
    // The portal route, with the answer coming later, as the desktop's own portal gives it.
    form->desktop().route = TDesktopState::TRoute::Portal;
    later = true;
    // The bound key's text is what the arming question must quote.
    form->desktop().setPortalHotKey(true, "Ctrl+Alt+P");
    SetMessageHook([&](const TMsgRequest &r) {
        messages.seen << r;
        return QMessageBox::Ok;
    });
    form->ToolbarButton9714Click(1);
    messages.listen();
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_EQ(messages.seen[0].text, "自動的にｳｲﾝﾄﾞｳが閉じますので、その後 [Ctrl+Alt+P]を押してください");
    EXPECT_TRUE(form->desktop().armed());
    // Hidden, not minimised: a Wayland program cannot bring itself back from minimised.
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());

    shot = pattern(120, 90, 4);
    form->HookHotKey1HotKey(1);
    // The window stays hidden while the 10 ms answer is pending, and it shows again only when the
    // answer is delivered.
    EXPECT_FALSE(form->isVisible()) << "hidden until the desktop answers";
    ASSERT_TRUE(processEventsUntil([&] { return form->isVisible(); }));
    EXPECT_EQ(kinds, QList<int>{1});
    ASSERT_TRUE(form->shown().CurrentJpeg);
    EXPECT_EQ(form->shown().CurrentJpeg->width(), 120);
    EXPECT_EQ(messages.seen.size(), 1) << "no word on a capture that came";
}

TEST_F(WallCapture, ThroughThePortalsWithoutAKeyTheScreenIsAskedForAtOnce)
{
    form->desktop().route = TDesktopState::TRoute::Portal;
    later = true;
    // With no key to bind, the portal's reason comes first in the question, followed by the notice
    // that the capture happens at once.
    form->desktop().setPortalHotKey(false, "no GlobalShortcuts here");
    shot = pattern(80, 60, 5);
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    SetMessageHook([&](const TMsgRequest &r) {
        messages.seen << r;
        return answer;
    });
    form->ToolbarButton9714Click(2);
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_EQ(messages.seen[0].text, "no GlobalShortcuts here\n自動的にｳｲﾝﾄﾞｳが閉じ、すぐにｷｬﾌﾟﾁｬｰします。")
        << "arming says there is no key";
    EXPECT_TRUE(form->isVisible()) << "cancelled";
    EXPECT_FALSE(form->desktop().armed());
    answer = QMessageBox::Ok;
    // This time there is no key press: after Ok the screen is asked for straight away with the
    // armed kind.
    form->ToolbarButton9714Click(2);
    messages.listen();
    messages.seen.clear();
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(processEventsUntil([&] { return form->isVisible() && !kinds.isEmpty(); }));
    EXPECT_EQ(kinds, QList<int>{2});
    ASSERT_TRUE(form->shown().CurrentJpeg);
    EXPECT_EQ(form->shown().CurrentJpeg->width(), 80);

    // The desktop refuses: the window comes back and says why.
    shot = QImage();
    problem = "取り消されました。";
    form->ToolbarButton9714Click(1);
    ASSERT_EQ(messages.seen.size(), 1) << "the question";
    messages.seen.clear();
    // This waits for the second capture, the window's return and the failure message together,
    // whatever order they come in.
    ASSERT_TRUE(processEventsUntil([&] { return kinds.size() == 2 && form->isVisible() && !messages.seen.isEmpty(); }))
        << "captures " << kinds.size() << ", shown " << form->isVisible() << ", messages " << messages.seen.size();
    EXPECT_EQ(messages.seen[0].text, "ｷｬﾌﾟﾁｬｰできませんでした。\n取り消されました。");
    // A failed capture leaves the 80-wide picture from before in place.
    EXPECT_EQ(form->shown().CurrentJpeg->width(), 80) << "the picture before stays";
}

TEST_F(WallCapture, WithoutAScreenshotPortalTheCommandsSayWhyAndArmNothing)
{
    form->desktop().route = TDesktopState::TRoute::Portal;
    form->desktop().setPortalHotKey(true, "Alt+F10");
    // A screenshot problem blocks the command before anything is armed or hidden.
    form->desktop().setCaptureProblem("no Screenshot portal");
    form->ToolbarButton9714Click(1);
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_EQ(messages.seen[0].text, "no Screenshot portal");
    EXPECT_FALSE(form->desktop().armed());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(kinds.isEmpty());
}

TEST(PortalCapture, TheKeyTheDesktopBoundArmsTheCaptureAndItsPressBringsTheScreenIn)
{
    // A private session bus keeps the portal traffic away from any real desktop.
    TSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QString file = freshDir() + "/screen.png";
    QImage screen(160, 100, QImage::Format_RGB32);
    screen.fill(QColor(0, 192, 0));
    ASSERT_TRUE(screen.save(file));
    TStandInPortal::TBehaviour behaviour;
    behaviour.screenshotFile = file;
    behaviour.boundTrigger = "Ctrl+Alt+P";
    TStandInPortal stand(behaviour);
    ASSERT_TRUE(stand.registered());
    MessageRecorder messages;

    TMainForm form;
    form.usePortals();
    form.show();
    form.startDesktopPortals();
    // Both the key binding and the screenshot check arrive asynchronously over the bus, so the
    // test waits for each.
    ASSERT_TRUE(processEventsUntil([&] { return form.desktop().hotKeyRegistered(); }));
    ASSERT_TRUE(processEventsUntil([&] { return form.desktop().captureProblem().isEmpty(); }));
    EXPECT_EQ(form.DeskTopCapt->text(), "ﾃﾞｽｸﾄｯﾌﾟ(&D)\t[Ctrl+Alt+P]") << "the menus name the key bound";

    form.DeskTopCaptClick(1);
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_EQ(messages.seen[0].text, "自動的にｳｲﾝﾄﾞｳが閉じますので、その後 [Ctrl+Alt+P]を押してください");
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(stand.boundShortcuts.size(), 1);
    // Activating the bound shortcut plays the part of the user's key press.
    stand.activate(stand.boundShortcuts[0].id);
    ASSERT_TRUE(processEventsUntil([&] { return form.isVisible(); }));
    ASSERT_TRUE(form.shown().CurrentJpeg);
    EXPECT_EQ(form.shown().CurrentJpeg->width(), 160);
    // The screen must be taken without the portal's interactive dialog.
    EXPECT_FALSE(stand.screenshotOptions.value("interactive").toBool());

    // The user binds another key in the desktop's settings: the menus follow.
    stand.changeTrigger(stand.boundShortcuts[0].id, "Print");
    ASSERT_TRUE(processEventsUntil([&] { return form.WindowCapt->text().endsWith("[Print]"); }));
}
