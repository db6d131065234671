/*
 * Checks TDesktopState, which keeps the capture hot key's registration, the problem text when
 * registration fails, the key's display name and a one-shot armed capture. The cases run in
 * sequence on one object, so each one also proves that a new outcome replaces the earlier problem
 * text. arm stores a window state, and fire takes it back only for the matching key id.
 */
#include "DesktopState.h"

#include <gtest/gtest.h>

TEST(DesktopState, TheHotKeysFateSaysWhetherItIsOursAndWhyNot)
{
    using F = THookHotKey::TFailure;
    const struct {
        F failure;
        bool ours;
        const char *problemHas;
    } cases[] = {
        {F::NotX11, false, "X11 以外"},
        {F::UnknownKey, false, "X11 以外"},
        {F::Taken, false, "他のﾌﾟﾛｸﾞﾗﾑが使っている"},
        {F::None, true, nullptr},
    };
    // One object serves all four cases, so the None case, coming last, shows that the problem left
    // by Taken is cleared.
    TDesktopState desktop;
    EXPECT_FALSE(desktop.hotKeyRegistered()) << "not ours before it is registered";
    for (const auto &c : cases) {
        desktop.setHotKey(c.failure);
        EXPECT_EQ(desktop.hotKeyRegistered(), c.ours) << int(c.failure);
        if (c.problemHas)
            EXPECT_TRUE(desktop.hotKeyProblem().contains(QString::fromUtf8(c.problemHas))) << int(c.failure);
        else
            EXPECT_TRUE(desktop.hotKeyProblem().isEmpty()) << "a problem left from before";
    }
}

TEST(DesktopState, AnArmedCaptureFiresOnceOnItsOwnKeyAndComesBackUnminimised)
{
    TDesktopState desktop;
    EXPECT_FALSE(desktop.fire(1)) << "not armed";
    // Arms with maximised plus minimised, but stateBefore at the end expects maximised alone, so
    // the minimised flag is dropped from what comes back.
    desktop.arm(Qt::WindowMaximized | Qt::WindowMinimized);
    EXPECT_TRUE(desktop.armed());
    // Id 2 is not the armed key, so fire refuses and the arm stays.
    EXPECT_FALSE(desktop.fire(2)) << "another hot key";
    EXPECT_TRUE(desktop.armed());
    EXPECT_TRUE(desktop.fire(1));
    EXPECT_FALSE(desktop.armed());
    EXPECT_FALSE(desktop.fire(1)) << "once";
    EXPECT_EQ(desktop.stateBefore(), Qt::WindowStates(Qt::WindowMaximized));
}

TEST(DesktopState, ThroughThePortalsTheKeyIsTheOneTheDesktopBound)
{
    TDesktopState desktop;
    EXPECT_EQ(desktop.keyName(), "[ALT]+[F10]");
    desktop.route = TDesktopState::TRoute::Portal;
    // On the portal route a success carries the binding text the desktop reports, and keyName
    // wraps it in brackets: Ctrl+Alt+P gives [Ctrl+Alt+P].
    desktop.setPortalHotKey(true, "Ctrl+Alt+P");
    EXPECT_TRUE(desktop.hotKeyRegistered());
    EXPECT_TRUE(desktop.hotKeyProblem().isEmpty());
    EXPECT_EQ(desktop.keyName(), "[Ctrl+Alt+P]");
    desktop.setPortalHotKey(true, "");
    EXPECT_EQ(desktop.keyName(), "ﾃﾞｽｸﾄｯﾌﾟで割り当てたｷｰ") << "bound, but not named to us";
    // On failure the second argument is the problem text itself and is passed through unchanged.
    desktop.setPortalHotKey(false, "no GlobalShortcuts");
    EXPECT_FALSE(desktop.hotKeyRegistered());
    EXPECT_EQ(desktop.hotKeyProblem(), "no GlobalShortcuts");
}
