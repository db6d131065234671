#pragma once
// Screen capture: the whole screen, or the window in front with its frame, as the X server
// shows them, or through the desktop's portal where the screen is not ours to read (Wayland).
// User-interface thread only.

#include <QImage>
#include <QString>

#include <functional>

class QObject;

enum class TCaptureKind { Screen = 1, FrontWindow = 2 };

// The pixels; a null image when capture is not available or no window is in front.
QImage CaptureDesktop(TCaptureKind kind);

// The same through the desktop's Screenshot portal, as a Wayland desktop allows it (and asks the
// user as it sees fit): the screen, or for FrontWindow what the user picks where the desktop
// offers a choice. done gets the pixels, or a null image and why in the program's language.
// Asynchronous; nothing comes once context is gone.
void CaptureThroughPortal(TCaptureKind kind, QObject *context, std::function<void(const QImage &, const QString &)> done,
                          int timeoutMs = 30000);
