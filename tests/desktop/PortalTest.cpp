// The desktop's portals from our side, against a stand-in on a session bus of the test's own.
#include "Portal.h"
#include "Capture.h"
#include "PortalHotKey.h"
#include "SessionBus.h"
#include "StandInPortal.h"
#include "TestSupport.h"
#include "WChanger.h"

#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using testing_support::freshDir;
using testing_support::processEventsUntil;

namespace {

// What one capture delivered: either an image, or an empty image with the reason in problem.
struct CaptureResult {
    QImage image;
    QString problem;
};

// One capture through the portal, waited for.
std::optional<CaptureResult> captureVia(TCaptureKind kind, int timeoutMs = 5000)
{
    // context owns the capture callback and lives until captureVia returns.
    QObject context;
    std::optional<CaptureResult> got;
    CaptureThroughPortal(
        kind, &context,
        [&got](const QImage &image, const QString &problem) {
            got = CaptureResult{image, problem};
        },
        timeoutMs);
    // Waits 3 s past the capture's own limit, so the capture reports its timeout reason before
    // this wait gives up; a nullopt return means no callback at all.
    processEventsUntil([&got] { return got.has_value(); }, timeoutMs + 3000);
    return got;
}

} // namespace

TEST(Portal, TheRequestPathFollowsTheFrontendsRule)
{
    // The sender name loses its leading ':' and its dots become '_', so ":1.42" gives "1_42" under
    // the request prefix, followed by the token.
    EXPECT_EQ(portal::requestPath(QStringLiteral(":1.42"), QStringLiteral("t1")),
              QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/t1"));
}

TEST(Portal, AScreenshotLandsAsItsPixelsAndOnlyTheWindowKindAsksForAChoice)
{
    // TSessionBus gives the test a bus of its own, and TStandInPortal answers on it in place of
    // the desktop.
    TSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QString file = freshDir() + QStringLiteral("/shot.png");
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(file));
    TStandInPortal::TBehaviour behaviour;
    behaviour.screenshotFile = file;
    TStandInPortal stand(behaviour);
    ASSERT_TRUE(stand.registered());

    // Both kinds must deliver the saved file's pixels; only FrontWindow asks the portal to let the
    // user choose.
    for (const auto &[kind, interactive] :
         {std::pair{TCaptureKind::Screen, false}, std::pair{TCaptureKind::FrontWindow, true}}) {
        const auto got = captureVia(kind);
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(got->problem.isEmpty()) << got->problem.toStdString();
        EXPECT_EQ(got->image.size(), QSize(64, 48));
        EXPECT_EQ(got->image.pixelColor(10, 10), QColor(Qt::red));
        EXPECT_EQ(stand.screenshotOptions.value(QStringLiteral("interactive")).toBool(), interactive);
    }
    // The desktop's file is the user's: read, never removed.
    EXPECT_TRUE(QFile::exists(file));
}

TEST(Portal, EveryWayAScreenshotFailsEndsWithAReason)
{
    TSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    struct Case {
        const char *name;
        bool portal;
        bool offered;
        uint response;
        bool fileExists;
        const char *says;
    };
    // The response numbers follow the portal convention: 0 success, 1 cancelled by the user, 2 any
    // other failure. Each row's says text is a phrase the reported problem must contain.
    const Case cases[] = {
        {"no portal at all", false, true, 0, true, "ﾎﾟｰﾀﾙ"},
        {"no Screenshot interface", true, false, 0, true, "ﾎﾟｰﾀﾙ"},
        {"the user says no", true, true, 1, true, "取り消されました"},
        {"the desktop fails", true, true, 2, true, "受け付けませんでした"},
        {"the file it names is gone", true, true, 0, false, "読めませんでした"},
        {"no answer in time", true, true, TStandInPortal::kNever, true, "応答しませんでした"},
    };
    const QString file = freshDir() + QStringLiteral("/shot.png");
    QImage(8, 8, QImage::Format_RGB32).save(file);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStandInPortal::TBehaviour behaviour;
        behaviour.screenshot = c.offered;
        behaviour.screenshotResponse = c.response;
        // The ".gone" suffix names a file that does not exist, so a successful answer points at
        // nothing readable.
        behaviour.screenshotFile = c.fileExists ? file : file + QStringLiteral(".gone");
        std::unique_ptr<TStandInPortal> stand;
        if (c.portal) {
            stand = std::make_unique<TStandInPortal>(behaviour);
            ASSERT_TRUE(stand->registered());
        }
        // Only the request left unanswered waits out a (short) time limit.
        const auto got = captureVia(TCaptureKind::Screen, c.response == TStandInPortal::kNever ? 400 : 10000);
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(got->image.isNull());
        EXPECT_TRUE(got->problem.contains(QString::fromUtf8(c.says))) << got->problem.toStdString();
        // A request given up on is closed on the desktop's side, so no dialog is left behind.
        if (c.response == TStandInPortal::kNever) {
            EXPECT_TRUE(processEventsUntil([&stand] { return stand->closedRequests.size() == 1; }));
        }
    }
}

TEST(PortalHotKey, TheKeyIsProposedAndTheOneTheDesktopBoundArrives)
{
    TSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    TStandInPortal::TBehaviour behaviour;
    // The desktop binds Ctrl+Alt+P instead of the proposed key, so the result must report the key
    // it chose.
    behaviour.boundTrigger = QStringLiteral("Ctrl+Alt+P");
    TStandInPortal stand(behaviour);
    ASSERT_TRUE(stand.registered());

    QObject owner;
    // owner deletes key when the test ends.
    auto *key = new TPortalHotKey(&owner);
    QList<int> pressed;
    QString changed;
    key->OnHotKey = [&pressed](int index) { pressed << index; };
    key->OnTriggerChanged = [&changed](int, const QString &trigger) { changed = trigger; };
    std::optional<std::pair<bool, QString>> result;
    key->AddHotKey(1, QKeyCombination(Qt::AltModifier, Qt::Key_F10), QStringLiteral("ｷｬﾌﾟﾁｬｰ"),
                   [&result](bool bound, const QString &text) {
                       result = {bound, text};
                   });
    ASSERT_TRUE(processEventsUntil([&result] { return result.has_value(); }));
    EXPECT_TRUE(result->first) << result->second.toStdString();
    // The text in a successful result is the trigger the desktop bound, not the one proposed.
    EXPECT_EQ(result->second, QStringLiteral("Ctrl+Alt+P"));
    ASSERT_EQ(stand.boundShortcuts.size(), 1);
    // The proposal is spelled as PortalTrigger writes it, and the description passed to AddHotKey
    // goes along with it.
    EXPECT_EQ(stand.boundShortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("ALT+F10"));
    EXPECT_EQ(stand.boundShortcuts[0].properties.value(QStringLiteral("description")).toString(),
              QStringLiteral("ｷｬﾌﾟﾁｬｰ"));

    stand.activate(stand.boundShortcuts[0].id);
    // An activation for an id that is not ours must not reach OnHotKey.
    stand.activate(QStringLiteral("someone-elses"));
    ASSERT_TRUE(processEventsUntil([&pressed] { return !pressed.isEmpty(); }));
    // An always-false condition simply runs the event loop for 200 ms, giving a stray second press
    // time to arrive before the count is checked.
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(pressed, QList<int>{1});

    // A trigger changed later on the desktop's side arrives through OnTriggerChanged.
    stand.changeTrigger(stand.boundShortcuts[0].id, QStringLiteral("Print"));
    ASSERT_TRUE(processEventsUntil([&changed] { return !changed.isEmpty(); }));
    EXPECT_EQ(changed, QStringLiteral("Print"));
}

TEST(PortalHotKey, WhereTheKeyCannotBeBoundItSaysWhy)
{
    TSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    struct Case {
        const char *name;
        bool offered;
        uint create;
        uint bind;
        bool leaveOut;
        const char *says;
    };
    // Every row must end in a false result whose text contains says: no GlobalShortcuts interface,
    // CreateSession answered 2, BindShortcuts answered 1, or a bind reply that leaves out the
    // shortcuts.
    const Case cases[] = {
        {"no GlobalShortcuts on this desktop", false, 0, 0, false, "GlobalShortcuts"},
        {"the session is refused", true, 2, 0, false, "受け付けませんでした"},
        {"the user says no", true, 0, 1, false, "取り消されました"},
        {"the desktop gives it no key", true, 0, 0, true, "割り当てませんでした"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStandInPortal::TBehaviour behaviour;
        behaviour.shortcuts = c.offered;
        behaviour.createResponse = c.create;
        behaviour.bindResponse = c.bind;
        behaviour.leaveShortcutsOut = c.leaveOut;
        TStandInPortal stand(behaviour);
        ASSERT_TRUE(stand.registered());
        QObject owner;
        // owner is recreated each round, so the previous round's key is deleted with it.
        auto *key = new TPortalHotKey(&owner, 2000);
        std::optional<std::pair<bool, QString>> result;
        key->AddHotKey(1, QKeyCombination(Qt::AltModifier, Qt::Key_F10), QStringLiteral("ｷｬﾌﾟﾁｬｰ"),
                       [&result](bool bound, const QString &text) {
                           result = {bound, text};
                       });
        ASSERT_TRUE(processEventsUntil([&result] { return result.has_value(); }));
        EXPECT_FALSE(result->first);
        EXPECT_TRUE(result->second.contains(QString::fromUtf8(c.says))) << result->second.toStdString();
    }
}

TEST(PortalHotKey, KeysAreSpelledAsThePortalReadsThem)
{
    // Modifiers are written in capitals and joined by '+', a letter key in lower case, Meta as
    // LOGO; a key with no name gives an empty string.
    const std::pair<QKeyCombination, const char *> cases[] = {
        {QKeyCombination(Qt::AltModifier, Qt::Key_F10), "ALT+F10"},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_P), "CTRL+SHIFT+p"},
        {QKeyCombination(Qt::MetaModifier, Qt::Key_Print), "LOGO+Print"},
        {QKeyCombination(Qt::NoModifier, Qt::Key_unknown), ""},
    };
    for (const auto &[key, spelled] : cases)
        EXPECT_EQ(PortalTrigger(key), QString::fromLatin1(spelled));
}

TEST(Portal, OnWaylandWithoutADesktopOfItsOwnTheWallpaperGoesThroughThePortal)
{
    TSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Wayland only, no X, and a desktop name without a tool of its own, so the portal is the only
    // route.
    testing_support::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-test");
    testing_support::ScopedEnv display("DISPLAY", "");
    testing_support::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "sway");
    // A fresh config home keeps anything the wallpaper code writes out of the user's settings.
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    struct Case {
        const char *name;
        bool portal;
        uint response;
        bool taken;
        const char *says;
    };
    const Case cases[] = {
        {"set", true, 0, true, ""},
        {"the user says no", true, 1, false, "取り消されました"},
        {"no portal", false, 0, false, "ﾎﾟｰﾀﾙ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStandInPortal::TBehaviour behaviour;
        behaviour.wallpaperResponse = c.response;
        std::unique_ptr<TStandInPortal> stand;
        if (c.portal) {
            stand = std::make_unique<TStandInPortal>(behaviour);
            ASSERT_TRUE(stand->registered());
        }
        TWallChanger wall;
        wall.WallpaperName = freshDir() + QStringLiteral("/壁 紙.bmp");
        std::optional<std::pair<bool, QString>> result;
        wall.ChangeWallpaper([&result](bool taken, const QString &problem) { result = {taken, problem}; });
        // The portal route answers only through the event loop, so the callback must not have run
        // yet.
        EXPECT_FALSE(result.has_value()) << "the portal answers later; nothing waits for it";
        ASSERT_TRUE(processEventsUntil([&result] { return result.has_value(); }));
        EXPECT_EQ(result->first, c.taken);
        EXPECT_TRUE(result->second.contains(QString::fromUtf8(c.says))) << result->second.toStdString();
        // A refusal or a missing portal leaves no route recorded.
        EXPECT_EQ(wall.LastRoute(), c.taken ? TWallRoute::Portal : TWallRoute::None);
        if (c.portal) {
            // The portal gets the file as a percent-encoded URI and is asked to set the desktop
            // background.
            EXPECT_EQ(stand->wallpaperUri, QString::fromUtf8(QUrl::fromLocalFile(wall.WallpaperName).toEncoded()));
            EXPECT_EQ(stand->wallpaperOptions.value(QStringLiteral("set-on")).toString(), QStringLiteral("background"));
        }
    }
}

TEST(PortalHotKey, APortalTheCallItselfStartsStillAnswers)
{
    // Many desktops start the portal on its first call; the answer must not be lost meanwhile.
    const QString services = freshDir();
    ASSERT_TRUE(testing_support::writeFile(services + "/org.freedesktop.portal.Desktop.service",
                                           "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" STANDIN_PORTAL
                                           " --trigger Ctrl+Alt+P\n"));
    // This bus reads service files from the fresh folder, so the portal exists only once bus
    // activation starts it.
    TSessionBus bus(services);
    ASSERT_FALSE(bus.address().isEmpty());
    QObject owner;
    auto *key = new TPortalHotKey(&owner, 10000);
    std::optional<std::pair<bool, QString>> result;
    key->AddHotKey(1, QKeyCombination(Qt::AltModifier, Qt::Key_F10), QStringLiteral("ｷｬﾌﾟﾁｬｰ"),
                   [&result](bool bound, const QString &text) { result = {bound, text}; });
    ASSERT_TRUE(processEventsUntil([&result] { return result.has_value(); }, 12000));
    EXPECT_TRUE(result->first) << result->second.toStdString();
    EXPECT_EQ(result->second, QStringLiteral("Ctrl+Alt+P"));
}
