#include "AppTestSupport.h"
#include "Application.h"
#include "Capture.h"
#include "Exceptions.h"
#include "MainUnit.h"
#include "Registry.h"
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
#include <QToolButton>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class WallCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeJpeg(dir + "/photo.jpg", pattern(64, 48, 3)));
        form = std::make_unique<TMainForm>();
        form->desktop().wallFile = dir + "/Wall.bmp";
        form->prompts().AskWallpaper = [this](const QString &caption) -> std::optional<bool> {
            captions << caption;
            return tiled;
        };
        form->desktop().captureSource = [this](TCaptureKind kind) {
            kinds << int(kind);
            return shot;
        };
        form->show();
        QApplication::processEvents();
    }

    QString config = freshDir();
    ScopedEnv configEnv{"XDG_CONFIG_HOME", QFile::encodeName(config)};
    ScopedEnv desktopEnv{"XDG_CURRENT_DESKTOP", ""};
    ScopedEnv displayEnv{"DISPLAY", ""};
    QString dir = freshDir();
    MessageRecorder messages;
    std::unique_ptr<TMainForm> form;
    QStringList captions;
    std::optional<bool> tiled = false;
    QList<int> kinds;
    QImage shot;
};

} // namespace

TEST_F(WallCapture, TheWallpaperIsABitmapOfThePictureAndTheRegistrySaysHow)
{
    form->OpenImage(dir + "/photo.jpg");
    tiled.reset();
    form->WallmenuClick();
    EXPECT_EQ(captions, QStringList{"壁紙化  \"photo.jpg\""});
    EXPECT_FALSE(QFileInfo::exists(form->desktop().wallFile)) << "cancelled";

    tiled = false;
    form->WallmenuClick();
    const QImage wall(form->desktop().wallFile, "BMP");
    ASSERT_FALSE(wall.isNull());
    EXPECT_EQ(wall.size(), QSize(64, 48));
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
    QDir().rmdir(form->desktop().wallFile);
    EXPECT_TRUE(messages.seen.isEmpty()) << "no word of a wallpaper set";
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
    EXPECT_TRUE(messages.seen[0].text.contains(form->desktop().wallFile)) << messages.seen[0].text.toStdString();
    // The window goes on: the same command now works.
    form->Wallmenu->trigger();
    EXPECT_TRUE(QFileInfo(form->desktop().wallFile).isFile());
    for (qsizetype i = 1; i < messages.seen.size(); ++i)
        EXPECT_NE(messages.seen[i].kind, TMsgKind::Error) << messages.seen[i].text.toStdString();
}

TEST_F(WallCapture, ArmingWithoutTheHotKeySaysWhyAndKeepsTheWindow)
{
    EXPECT_FALSE(form->desktop().hotKeyRegistered()) << "the offscreen display has no hot keys";
    form->DeskTopCaptClick(1);
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_EQ(messages.seen[0].text, form->desktop().hotKeyProblem());
    EXPECT_TRUE(messages.seen[0].text.contains("[ALT]+[F10]"));
    EXPECT_FALSE(form->desktop().armed());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(WallCapture, AnArmedHotKeyCapturesIntoTheViewOnceAndTurnsTheFileCommandsOff)
{
    form->OpenImage(dir + "/photo.jpg");
    form->desktop().setHotKey(THookHotKey::TFailure::None);
    form->HookHotKey1HotKey(1);
    EXPECT_TRUE(kinds.isEmpty()) << "not armed: nothing happens";

    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    SetMessageHook([&](const TMsgRequest &r) {
        messages.seen << r;
        return answer;
    });
    form->ToolbarButton9714Click(2);
    EXPECT_EQ(messages.seen.last().text, "自動的にｳｲﾝﾄﾞｳが閉じますので、その後 [ALT]+[F10]を押してください");
    EXPECT_FALSE(form->desktop().armed());
    answer = QMessageBox::Ok;
    form->ToolbarButton9714Click(2);
    messages.listen();
    EXPECT_TRUE(form->desktop().armed());
    EXPECT_EQ(form->Tag, 2);

    shot = pattern(300, 200, 9);
    form->ViewRate->setValue(7);
    form->HookHotKey1HotKey(1);
    EXPECT_EQ(kinds, QList<int>{2});
    EXPECT_FALSE(form->desktop().armed());
    EXPECT_FALSE(form->isMinimized());
    ASSERT_TRUE(form->shown().CurrentJpeg);
    EXPECT_EQ(form->shown().CurrentJpeg->width(), 300);
    EXPECT_EQ(form->shown().CurrentJpeg->height(), 200);
    EXPECT_EQ(form->ViewRate->value(), 4);
    EXPECT_TRUE(form->Image1->toolTip().isEmpty());
    EXPECT_TRUE(form->shown().CurrentFile.isEmpty()) << "no file stands behind a capture";
    EXPECT_FALSE(form->FileCopyButton->isEnabled());
    EXPECT_FALSE(form->ShellMenu->isEnabled());

    form->HookHotKey1HotKey(1);
    EXPECT_EQ(kinds.size(), 1) << "disarmed after one capture";
    form->OpenImage(dir + "/photo.jpg");
    EXPECT_TRUE(form->ShellMenu->isEnabled()) << "a file again";
}
