/*
 * Thin wrappers over xcb requests. Each query sends its request and blocks for the reply, which
 * Reply frees with std::free. A missing reply becomes 0, an empty value or an empty rectangle
 * rather than an error. connect makes a connection that TConnection owns, while appConnection
 * lends Qt's.
 */
#include "X11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace x11 {

namespace {

// xcb replies are malloc'd, so they are released with std::free.
template <typename T>
struct FreeReply {
    void operator()(T *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

} // namespace

void Disconnect::operator()(xcb_connection_t *c) const
{
    xcb_disconnect(c);
}

xcb_connection_t *appConnection()
{
    // Offscreen answers with an interface whose connection is null; calling xcb with it crashes.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // Before the application object exists qApp is null, and there is no connection to lend.
    auto *native = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return native ? native->connection() : nullptr;
}

TConnection connect(const QByteArray &display)
{
    // xcb_connect returns an object even when it fails, and that object must still be
    // disconnected.
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return TConnection(c);
}

uint32_t rootOf(xcb_connection_t *c)
{
    // Always the root of the first screen.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

uint32_t atom(xcb_connection_t *c, const char *name)
{
    // With only_if_exists 0 the server creates a name it does not know yet; XCB_ATOM_NONE is
    // returned when no reply came.
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return r ? r->atom : uint32_t(XCB_ATOM_NONE);
}

// Asks for count 32-bit units from offset 0 and returns 0 for an absent property or a wrong type
// or format. The value length is in bytes, so /4 gives items, capped at count. For example, count
// 4 on a 2-item property copies 2, returns 2, and leaves out[2] and out[3] untouched.
int property32(xcb_connection_t *c, uint32_t window, uint32_t property, uint32_t type, uint32_t *out, int count)
{
    const Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, uint32_t(count)), nullptr));
    if (!r || r->format != 32 || r->type != type)
        return 0;
    const int n = std::min(count, xcb_get_property_value_length(r.get()) / 4);
    std::memcpy(out, xcb_get_property_value(r.get()), size_t(n) * 4);
    return n;
}

QByteArray displayProfile(xcb_connection_t *c)
{
    if (!c)
        return {};
    // At most 16 MB, asked for in 32-bit units.
    const uint32_t property = atom(c, "_ICC_PROFILE");
    // 4u << 20 units of 4 bytes make 16 MB; the profile must be stored with format 8.
    const Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootOf(c), property, XCB_ATOM_CARDINAL, 0, 4u << 20), nullptr));
    if (!r || r->format != 8 || r->type != XCB_ATOM_CARDINAL)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
}

// Scans keycodes upward, and each code's keysyms in order, so the lowest code holding keysym at
// any level wins.
uint8_t keycodeOf(xcb_connection_t *c, uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    const Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, first, uint8_t(last - first + 1)), nullptr));
    if (!map)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int code = first; code <= last; ++code)
        for (int i = 0; i < per; ++i)
            if (syms[(code - first) * per + i] == keysym)
                return uint8_t(code);
    return 0;
}

QRect frontWindowRect(xcb_connection_t *c)
{
    const uint32_t root = rootOf(c);
    uint32_t window = 0;
    if (!property32(c, root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, &window, 1) || !window) {
        // No window manager: the focus stands in (0 is none, 1 the pointer's root).
        const Reply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        window = f && f->focus > 1 ? f->focus : 0;
    }
    if (!window || window == root)
        return {};
    // Translating (0,0) to the root gives the window's position wherever a frame has reparented
    // it; the geometry gives its inside size.
    const Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    const Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!g || !t)
        return {};
    QRect r(t->dst_x, t->dst_y, g->width, g->height);
    uint32_t extents[4] = {0, 0, 0, 0}; // left, right, top, bottom
    property32(c, window, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, extents, 4);
    // Frame extents {2,2,30,2} turn an 800x600 window at (100,100) into 804x632 at (98,70); a
    // missing property leaves the zeros.
    r.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    return r;
}

void setSkipTaskbar(xcb_connection_t *c, uint32_t window)
{
    const uint32_t state = atom(c, "_NET_WM_STATE");
    std::vector<uint32_t> atoms(32);
    // property32 returns the count it read, so the vector keeps only the existing states, or none.
    atoms.resize(size_t(std::max(0, property32(c, window, state, XCB_ATOM_ATOM, atoms.data(), 32))));
    for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const uint32_t a = atom(c, name);
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    }
    // The whole list, old states plus any skip atoms that were missing, replaces the property; the
    // flush sends it at once.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.data());
    xcb_flush(c);
}

} // namespace x11
