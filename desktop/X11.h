#pragma once
// Small helpers over the X server's protocol (xcb) for the hot key, the capture and the root
// window's background. Each takes the connection to use; none owns it.

#include <QByteArray>
#include <QRect>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace x11 {

// The application's own connection when it runs on X11, else null (offscreen, Wayland).
xcb_connection_t *appConnection();
uint32_t rootOf(xcb_connection_t *c);
uint32_t atom(xcb_connection_t *c, const char *name);
// Reads up to count 32-bit items of a property; the number read.
int property32(xcb_connection_t *c, uint32_t window, uint32_t property, uint32_t type, uint32_t *out, int count);
// The colour profile the screen's colour manager published on the root window (_ICC_PROFILE),
// empty when there is none.
QByteArray displayProfile(xcb_connection_t *c);
// The first keycode that yields keysym, 0 when none.
uint8_t keycodeOf(xcb_connection_t *c, uint32_t keysym);
// The window in front (_NET_ACTIVE_WINDOW, else the input focus) with its frame, in root
// coordinates; empty when there is none.
QRect frontWindowRect(xcb_connection_t *c);
// Asks that an unmapped window be left out of taskbars and pagers when it is mapped (the window
// manager clears the state when a window is withdrawn, so this goes before every showing).
void setSkipTaskbar(xcb_connection_t *c, uint32_t window);

struct Disconnect {
    void operator()(xcb_connection_t *c) const;
};
using TConnection = std::unique_ptr<xcb_connection_t, Disconnect>;
// A connection of our own to display (empty: $DISPLAY); null when it cannot be had.
TConnection connect(const QByteArray &display);

} // namespace x11
