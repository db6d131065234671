#pragma once
// The window's ties to the desktop: where 壁紙化 writes the picture, whether the capture key is
// ours (and why not, in words), and a capture armed for its next press with the window state to
// come back to. On X11 the screen and the key are the X server's; on Wayland they go through the
// desktop's portals, which may bind another key than the one we propose. The window's commands
// act on it; this holds it.

#include "Capture.h"
#include "Hkhotkey.h"

#include <QImage>
#include <QString>

#include <functional>

class TDesktopState {
public:
    // Where the wallpaper's BMP goes (fixed when the window is made).
    QString wallFile;
    // How the screen and the key are reached.
    enum class TRoute { X11, Portal };
    TRoute route = TRoute::X11;
    // Where a capture's pixels come from: done(pixels) or done(null, why not); at once or later.
    using TCaptured = std::function<void(const QImage &shot, const QString &problem)>;
    std::function<void(TCaptureKind kind, TCaptured done)> captureSource;

    // What registering the X server's hot key gave: None makes it ours.
    void setHotKey(THookHotKey::TFailure failure);
    // What the desktop's GlobalShortcuts portal said: bound (text names the key it bound) or not
    // (text says why).
    void setPortalHotKey(bool bound, const QString &text);
    bool hotKeyRegistered() const { return m_hotKeyRegistered; }
    // Why the key is not ours; empty while it is.
    const QString &hotKeyProblem() const { return m_hotKeyProblem; }
    // The key as the messages name it: "[ALT]+[F10]", or the one the desktop bound.
    QString keyName() const;

    // Why no capture can be had at all (no Screenshot portal); empty while one can.
    void setCaptureProblem(const QString &problem) { m_captureProblem = problem; }
    const QString &captureProblem() const { return m_captureProblem; }

    bool armed() const { return m_armed; }
    // Armed for the next press; the window comes back to before (never minimised) after it.
    void arm(Qt::WindowStates before);
    // A press of the hot key with index: true, once, when it fires the armed capture.
    bool fire(int index);
    Qt::WindowStates stateBefore() const { return m_stateBefore; }

private:
    bool m_hotKeyRegistered = false;
    QString m_hotKeyProblem;
    QString m_boundKey;
    QString m_captureProblem;
    bool m_armed = false;
    Qt::WindowStates m_stateBefore;
};
