#pragma once
// Screen capture: the whole screen, or the window in front with its frame, as the X server
// shows them. User-interface thread only.

#include <QImage>

enum class TCaptureKind { Screen = 1, FrontWindow = 2 };

// The pixels; a null image when capture is not available or no window is in front.
QImage CaptureDesktop(TCaptureKind kind);
