/*
 * Exercises the desktop-facing pieces that need no portal: picking a wallpaper route from the
 * desktop name and display kind, telling desktop tools about the picture, choosing where the
 * wallpaper file goes, painting the X root, grabbing hot keys, reading the front window's frame
 * and the root's colour profile, and filtering mail and home-page addresses. Desktop tools are
 * replaced by shell scripts placed first on PATH that log their arguments, so a test can read back
 * exactly what was asked of them. Tests that need X start their own server through TXServer and
 * skip when it yields no display. Environment changes are made through ScopedEnv objects declared
 * in nested blocks.
 */
#include "Hkhotkey.h"
#include "MailHP.h"
#include "Registry.h"
#include "TestSupport.h"
#include "WChanger.h"
#include "X11.h"
#include "XServer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// A stand-in for a desktop's command-line tool: writes its arguments, one line each, to a log.
QString fakeTool(const QString &dir, const QString &name, const QString &log, const QByteArray &out = {})
{
    const QString path = dir + "/" + name;
    // Each call appends one log line: every argument followed by '|', then a newline, so
    // "gsettings set a b" logs "set|a|b|". The out text reaches the script inside printf's format,
    // so a "\\n" in the C++ literal arrives as \n and printf turns it into a newline.
    writeFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" + QFile::encodeName(log) +
                        "'\necho >> '" + QFile::encodeName(log) + "'\nprintf '" + out + "'\n");
    // Without the owner's execute bit the shell script could not be run when it is found on PATH.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

// Reads one pixel of the root window as 0xRRGGBB through a 1x1 Z-pixmap GetImage request.
uint32_t pixelAt(xcb_connection_t *c, int x, int y)
{
    xcb_get_image_reply_t *r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x11::rootOf(c), int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
    uint32_t v = 0;
    // A failed request gives a null reply, and a short reply leaves v at 0, so either case reads
    // as black.
    if (r && xcb_get_image_data_length(r) >= 4)
        std::memcpy(&v, xcb_get_image_data(r), 4);
    std::free(r);
    // Only the low 24 bits carry colour, so qRgb(20, 200, 20) compares as 0x14c814.
    return v & 0xffffff;
}

} // namespace

namespace {

// The desktops' own tools and the X root answer at once.
bool changeNow(TWallChanger &wall)
{
    std::optional<bool> taken;
    // The callback records whether the route took the picture; for these routes it is expected to
    // run before ChangeWallpaper returns.
    wall.ChangeWallpaper([&taken](bool t, const QString &) { taken = t; });
    EXPECT_TRUE(taken.has_value()) << "answered later";
    // A missing answer has already failed the EXPECT above and is then counted as not taken.
    return taken.value_or(false);
}

} // namespace

TEST(Wallpaper, TheRunningDesktopChoosesTheWay)
{
    const struct Case {
        const char *desktop;
        bool x11, wayland;
        TWallRoute route;
    } cases[] = {
        {"GNOME", true, false, TWallRoute::Gnome},       {"ubuntu:GNOME", false, true, TWallRoute::Gnome},
        {"X-Cinnamon", true, false, TWallRoute::Cinnamon}, {"MATE", true, false, TWallRoute::Mate},
        {"XFCE", true, false, TWallRoute::Xfce},           {"KDE", false, true, TWallRoute::Plasma},
        {"", true, false, TWallRoute::XRoot},             {"openbox", true, false, TWallRoute::XRoot},
        {"sway", false, true, TWallRoute::Portal},        {"", false, false, TWallRoute::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(WallRouteFor(c.desktop, c.x11, c.wayland), c.route);
    }
}

TEST(Wallpaper, GnomeAndXfceAreToldThroughTheirOwnTools)
{
    // bin holds the fake tools and log collects their calls; both are fresh directories, so the
    // log starts empty.
    const QString bin = freshDir(), log = freshDir() + "/log";
    fakeTool(bin, "gsettings", log);
    // The printed line stands for the property list xfconf-query reports, and the XFCE calls
    // checked below use that same monitorVirtual1 path.
    fakeTool(bin, "xfconf-query", log, "/backdrop/screen0/monitorVirtual1/workspace0/last-image\\n");
    ScopedEnv path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    // With both displays emptied, the X root and portal routes are not open, so only the desktop's
    // own tool can take the picture.
    ScopedEnv display("DISPLAY", "");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    // A space and non-ASCII characters in the name check that GNOME gets a percent-encoded URI
    // while XFCE gets the plain path.
    const QString picture = freshDir() + "/壁 紙.bmp";

    TWallChanger wall;
    wall.WallpaperName = picture;
    {
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
        // Tiling on is expected to become picture-options "wallpaper".
        wall.Tiling = true;
        EXPECT_TRUE(changeNow(wall));
        EXPECT_EQ(wall.LastRoute(), TWallRoute::Gnome);
    }
    // Built the same way the expected URI must be, so the space shows as %20 and the other
    // characters as UTF-8 escapes.
    const QString uri = QString::fromUtf8(QUrl::fromLocalFile(picture).toEncoded());
    const QStringList gnome = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(gnome.contains("set|org.gnome.desktop.background|picture-options|wallpaper|"));
    ASSERT_TRUE(gnome.contains("set|org.gnome.desktop.background|picture-uri|" + uri + "|"));
    // Emptied first: the same name again must still make the desktop read the new picture.
    EXPECT_LT(gnome.indexOf("set|org.gnome.desktop.background|picture-uri||"),
              gnome.indexOf("set|org.gnome.desktop.background|picture-uri|" + uri + "|"));
    EXPECT_TRUE(uri.contains("%20")) << "a URI, percent-encoded";

    // Clearing the log keeps the GNOME calls out of the XFCE checks.
    QFile::remove(log);
    {
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
        // Tiling off is expected to become XFCE image-style 1.
        wall.Tiling = false;
        EXPECT_TRUE(changeNow(wall));
    }
    const QStringList xfce = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(xfce.contains("-c|xfce4-desktop|-p|/backdrop/screen0/monitorVirtual1/workspace0/image-style|-n|-t|int|-s|1|"));
    EXPECT_TRUE(xfce.contains("-c|xfce4-desktop|-p|/backdrop/screen0/monitorVirtual1/workspace0/last-image|-n|-t|string|-s|" +
                              picture + "|"));

    // The "?" default tells a missing value apart from one written as "0"; after the untiled
    // change all three Desktop values are expected to be "0".
    TRegIniFile ini("Control Panel");
    EXPECT_EQ(ini.ReadString("Desktop", "TileWallpaper", "?"), "0");
    EXPECT_EQ(ini.ReadString("Desktop", "WallpaperStyle", "?"), "0");
    EXPECT_EQ(ini.ReadString("Desktop", "WallpaperOriginX", "?"), "0");

    // Nothing to tell: no desktop, no display.
    ScopedEnv none("XDG_CURRENT_DESKTOP", "");
    // This ScopedEnv lasts to the end of the test, with both displays still emptied from above.
    EXPECT_FALSE(changeNow(wall));
    EXPECT_EQ(wall.LastRoute(), TWallRoute::None);
}

TEST(Wallpaper, TheFileGoesBesideTheProgramOnlyWhereThatIsNoInstalls)
{
    const QString data = freshDir();
    // The fallback folder is expected under this XDG data home, as data + "/Korvane/Wall.bmp".
    ScopedEnv dataEnv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString own = freshDir() + "/";
    const QString readOnly = freshDir() + "/";
    // Read and search but no write for the owner, so a non-root user cannot create the file there.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    const QString installed = freshDir() + "/usr/lib/pictlane/";
    // Made inside a temporary folder, this install-like path is writable, as a real one is for
    // root, and must still be refused for its path alone.
    ASSERT_TRUE(QDir().mkpath(installed)) << "writable, as it is for root";
    struct Case {
        const char *name;
        QString folder, expected;
    } cases[] = {
        {"a folder of the user's own", own, own + "Wall.bmp"},
        {"an install's, writable or not", installed, data + "/Korvane/Wall.bmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WallpaperFile(c.folder), c.expected);
    }
    // Root can write to the read-only folder anyway, so this case is only checked for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(WallpaperFile(readOnly), data + "/Korvane/Wall.bmp") << "not writable";
    }
    // The fallback folder must exist after WallpaperFile, so a caller can write the file at once.
    EXPECT_TRUE(QFileInfo(data + "/Korvane").isDir());
}

TEST(Wallpaper, TheGnomeKeyNamesThePictureInAKeyfileBackEnd)
{
    // Needs a real gsettings with the background schema installed; either one missing skips the
    // test.
    if (QStandardPaths::findExecutable("gsettings").isEmpty() ||
        QProcess::execute("gsettings", {"list-keys", "org.gnome.desktop.background"}) != 0)
        GTEST_SKIP() << "no gsettings with the GNOME schema here";
    // A fresh config home with the keyfile back end keeps the write away from the user's real
    // settings.
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
    ScopedEnv backend("GSETTINGS_BACKEND", "keyfile");
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
    TWallChanger wall;
    wall.WallpaperName = freshDir() + "/Wall.bmp";
    ASSERT_TRUE(changeNow(wall));
    QProcess get;
    get.start("gsettings", {"get", "org.gnome.desktop.background", "picture-uri"});
    ASSERT_TRUE(get.waitForFinished());
    // gsettings prints a string value in single quotes, so the expected text is the quoted,
    // percent-encoded file URI.
    EXPECT_EQ(get.readAllStandardOutput().trimmed(), "'" + QUrl::fromLocalFile(wall.WallpaperName).toEncoded() + "'");
}

TEST(Wallpaper, TheRootWindowShowsThePictureTiledOrCentred)
{
    TXServer server;
    if (server.display().isEmpty())
        GTEST_SKIP() << "no Xvfb here";
    // A 100x60 red picture whose only green pixel is the top-left one, so that pixel shows where
    // each copy of the picture begins.
    QImage picture(100, 60, QImage::Format_RGB32);
    picture.fill(QColor(200, 20, 20));
    picture.setPixel(0, 0, qRgb(20, 200, 20));
    // The second argument is true here and false at the second SetRootBackground call, matching
    // the tiled and centred checks.
    ASSERT_TRUE(SetRootBackground(picture, true, false, {}, server.display()));
    const x11::TConnection c = x11::connect(server.display());
    ASSERT_TRUE(c);
    EXPECT_EQ(pixelAt(c.get(), 0, 0), 0x14c814u);
    // At (100, 60) the second copy on both axes begins, so the green corner shows again.
    EXPECT_EQ(pixelAt(c.get(), 100, 60), 0x14c814u) << "the picture repeats";
    EXPECT_EQ(pixelAt(c.get(), 50, 30), 0xc81414u);
    uint32_t pixmap = 0;
    // The root is expected to name its background pixmap in _XROOTPMAP_ID: exactly one 32-bit
    // item, nonzero.
    EXPECT_EQ(x11::property32(c.get(), x11::rootOf(c.get()), x11::atom(c.get(), "_XROOTPMAP_ID"), XCB_ATOM_PIXMAP,
                              &pixmap, 1),
              1);
    EXPECT_NE(pixmap, 0u);

    ASSERT_TRUE(SetRootBackground(picture, false, false, {}, server.display()));
    EXPECT_EQ(pixelAt(c.get(), 0, 0), 0u) << "outside the centred picture";
    // The test screen is 320x240, so the corner lands at (110, 90) and (160, 120) falls inside the
    // red.
    EXPECT_EQ(pixelAt(c.get(), 110, 90), 0x14c814u) << "its corner sits at ((320-100)/2, (240-60)/2)";
    EXPECT_EQ(pixelAt(c.get(), 160, 120), 0xc81414u);
}

TEST(HotKey, AKeyHeldByAnotherClientIsRefusedAndOursArrives)
{
    TXServer server;
    if (server.display().isEmpty())
        GTEST_SKIP() << "no Xvfb here";
    // Two separate connections act as two clients, so the second grab competes with the first.
    const x11::TConnection ours = x11::connect(server.display()), other = x11::connect(server.display());
    ASSERT_TRUE(ours && other);
    const hotkey::TXKey key = hotkey::toXKey(QKeyCombination(Qt::AltModifier, Qt::Key_F10));
    // Alt+F10 is expected as keysym 0xffc7 with the Mod1 mask.
    EXPECT_EQ(key.keysym, 0xffc7u);
    EXPECT_EQ(key.modifiers, XCB_MOD_MASK_1);
    const uint8_t code = x11::keycodeOf(ours.get(), key.keysym);
    // A zero keycode means no key on this server produces the keysym, and nothing could be
    // grabbed.
    ASSERT_NE(code, 0);
    ASSERT_TRUE(hotkey::grab(ours.get(), x11::rootOf(ours.get()), code, key.modifiers));
    // The server gives a key and modifier grab on a window to one client only, so the second grab
    // must report failure.
    EXPECT_FALSE(hotkey::grab(other.get(), x11::rootOf(other.get()), code, key.modifiers)) << "taken";

    // Without xdotool only the grab checks run and the test ends here.
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        return;
    QProcess press;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(server.display()));
    press.setProcessEnvironment(env);
    press.start("xdotool", {"key", "alt+F10"});
    ASSERT_TRUE(press.waitForFinished());
    pollfd p{xcb_get_file_descriptor(ours.get()), POLLIN, 0};
    // Keyboard mapping notices may come first.
    xcb_generic_event_t *event = nullptr;
    // Up to 50 rounds of at most 100 ms of poll each, about five seconds, skipping events other
    // than key presses until one arrives.
    for (int i = 0; i < 50 && !event; ++i) {
        event = xcb_poll_for_event(ours.get());
        // The top bit of response_type marks events sent by another client, so it is masked off
        // before the type is compared.
        if (event && (event->response_type & 0x7f) != XCB_KEY_PRESS) {
            std::free(event);
            event = nullptr;
            continue;
        }
        if (!event)
            ::poll(&p, 1, 100);
    }
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->response_type & 0x7f, XCB_KEY_PRESS);
    const auto *kp = reinterpret_cast<xcb_key_press_event_t *>(event);
    EXPECT_EQ(kp->detail, code);
    EXPECT_TRUE(hotkey::sameModifiers(kp->state, key.modifiers));
    // The Lock and Mod2 bits added to the state must not spoil the match, while an extra Control
    // bit must.
    EXPECT_TRUE(hotkey::sameModifiers(kp->state | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, key.modifiers));
    EXPECT_FALSE(hotkey::sameModifiers(kp->state | XCB_MOD_MASK_CONTROL, key.modifiers));
    std::free(event);
}

TEST(HotKey, OffAnX11DisplayNothingIsRegisteredAndItSaysWhy)
{
    QWidget owner;
    THookHotKey keys(&owner);
    // In this test's environment the call returns false and LastFailure reports NotX11.
    EXPECT_FALSE(keys.AddHotKey(1, QKeyCombination(Qt::AltModifier, Qt::Key_F10)));
    EXPECT_EQ(keys.LastFailure(), THookHotKey::TFailure::NotX11);
}

TEST(Capture, TheFrontWindowIncludesItsFrame)
{
    TXServer server;
    if (server.display().isEmpty())
        GTEST_SKIP() << "no Xvfb here";
    const x11::TConnection c = x11::connect(server.display());
    xcb_connection_t *cn = c.get();
    const uint32_t root = x11::rootOf(cn);
    // With no _NET_ACTIVE_WINDOW on the root, no rect is returned.
    EXPECT_TRUE(x11::frontWindowRect(cn).isEmpty()) << "nothing in front yet";
    const uint32_t w = xcb_generate_id(cn);
    xcb_create_window(cn, XCB_COPY_FROM_PARENT, w, root, 40, 30, 120, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(cn, w);
    // What a window manager would say: this one is active, with a 20-pixel title and 2-pixel sides.
    xcb_change_property(cn, XCB_PROP_MODE_REPLACE, root, x11::atom(cn, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                        &w);
    // _NET_FRAME_EXTENTS is left, right, top, bottom.
    const uint32_t extents[4] = {2, 2, 20, 2};
    xcb_change_property(cn, XCB_PROP_MODE_REPLACE, w, x11::atom(cn, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                        extents);
    // Waiting for a reply makes the server handle every earlier request first, so the window and
    // both properties exist before they are read.
    std::free(xcb_get_input_focus_reply(cn, xcb_get_input_focus(cn), nullptr));
    // The window at (40, 30), 120x80, grows by 2 on the left and right and by 20 on top and 2
    // below: x 40-2=38, y 30-20=10, width 120+2+2=124, height 80+20+2=102.
    EXPECT_EQ(x11::frontWindowRect(cn), QRect(38, 10, 124, 102));
}

TEST(DisplayProfile, TheColourManagersProfileIsReadFromTheRoot)
{
    TXServer server;
    if (server.display().isEmpty())
        GTEST_SKIP() << "no Xvfb here";
    const x11::TConnection c = x11::connect(server.display());
    xcb_connection_t *cn = c.get();
    EXPECT_TRUE(x11::displayProfile(cn).isEmpty()) << "none published yet";
    // A null connection yields an empty profile.
    EXPECT_TRUE(x11::displayProfile(nullptr).isEmpty());
    // Larger than one request's default reply, as real profiles are.
    QByteArray profile(300000, '\0');
    // A repeating byte pattern lets a lost, reordered or truncated chunk show up in the comparison
    // below.
    for (qsizetype i = 0; i < profile.size(); ++i)
        profile[i] = char(i * 7);
    xcb_change_property(cn, XCB_PROP_MODE_REPLACE, x11::rootOf(cn), x11::atom(cn, "_ICC_PROFILE"), XCB_ATOM_CARDINAL,
                        8, uint32_t(profile.size()), profile.constData());
    // Equality needs all 300000 bytes back in order, not only the first reply's share.
    EXPECT_EQ(x11::displayProfile(cn), profile);
}

TEST(MailAndHomePage, OnlyMailAndWebAddressesReachTheDesktop)
{
    const struct Case {
        const char *url;
        bool ok;
    } cases[] = {
        {"mailto:", true},          {"mailto:a@b.jp", true},        {"https://www.example.jp/", true},
        {"HTTP://example.jp", true}, {"http://", false},             {"file:///etc/passwd", false},
        {"javascript:alert(1)", false}, {"/usr/bin/xterm", false},   {"ftp://example.jp/", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(TMailAndHP::Launchable(QUrl(c.url, QUrl::StrictMode)), c.ok);
    }
    // Even a direct OpenHomePage call must not hand a refused address to the desktop; Succeeded
    // then reports false.
    TMailAndHP mail;
    mail.HomePageAddress = "file:///etc/passwd";
    mail.OpenHomePage();
    EXPECT_FALSE(mail.Succeeded());
}
