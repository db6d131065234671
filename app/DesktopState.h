#pragma once
// The window's ties to the desktop: where 壁紙化 writes the picture, whether Alt+F10 is ours (and
// why not, in words), and a capture armed for its next press with the window state to come back
// to. The window's commands act on it; this holds it.

#include "Capture.h"
#include "Hkhotkey.h"

#include <QImage>
#include <QString>

#include <functional>

class TDesktopState {
public:
    // Where the wallpaper's BMP goes (fixed when the window is made).
    QString wallFile;
    // Where a capture's pixels come from (the screen, as the X server shows it).
    std::function<QImage(TCaptureKind kind)> captureSource;

    // What registering the hot key gave: None makes it ours.
    void setHotKey(THookHotKey::TFailure failure);
    bool hotKeyRegistered() const { return m_hotKeyRegistered; }
    // Why the key is not ours; empty while it is.
    const QString &hotKeyProblem() const { return m_hotKeyProblem; }

    bool armed() const { return m_armed; }
    // Armed for the next press; the window comes back to before (never minimised) after it.
    void arm(Qt::WindowStates before);
    // A press of the hot key with index: true, once, when it fires the armed capture.
    bool fire(int index);
    Qt::WindowStates stateBefore() const { return m_stateBefore; }

private:
    bool m_hotKeyRegistered = false;
    QString m_hotKeyProblem;
    bool m_armed = false;
    Qt::WindowStates m_stateBefore;
};
