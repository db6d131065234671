/*
 * Registers system-wide hot keys on the X server. AddHotKey turns a Qt key combination into a
 * keysym and modifier mask with toXKey, looks up the keycode, and grabs it on the root window in
 * four lock variants. Each success is recorded in m_grabs, and m_failure keeps the reason for the
 * last refusal. The native event filter matches incoming key presses against m_grabs and calls
 * OnHotKey with the recorded id. The destructor ungrabs every recorded key.
 */
#include "Hkhotkey.h"

#include "Exceptions.h"
#include "X11.h"

#include <QCoreApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace hotkey {

namespace {

// Lock is Caps Lock; Mod2 is Num Lock in every keymap we know.
constexpr uint16_t kVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

// Keys outside F1–F35, A–Z, 0–9 and Print keep keysym 0. Letters map to lower-case keysyms, so
// Ctrl+Shift+A gives keysym 'a' with Control|Shift.
TXKey toXKey(QKeyCombination key)
{
    TXKey x;
    const int k = key.key();
    if (k >= Qt::Key_F1 && k <= Qt::Key_F35)
        x.keysym = 0xffbe + uint32_t(k - Qt::Key_F1); // XK_F1 onward
    else if (k >= Qt::Key_A && k <= Qt::Key_Z)
        x.keysym = 'a' + uint32_t(k - Qt::Key_A);
    else if (k >= Qt::Key_0 && k <= Qt::Key_9)
        x.keysym = '0' + uint32_t(k - Qt::Key_0);
    else if (k == Qt::Key_Print)
        x.keysym = 0xff61;
    const Qt::KeyboardModifiers m = key.keyboardModifiers();
    if (m & Qt::AltModifier)
        x.modifiers |= XCB_MOD_MASK_1;
    if (m & Qt::ControlModifier)
        x.modifiers |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::ShiftModifier)
        x.modifiers |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::MetaModifier)
        x.modifiers |= XCB_MOD_MASK_4;
    return x;
}

bool grab(xcb_connection_t *c, uint32_t root, uint8_t keycode, uint16_t modifiers)
{
    bool all = true;
    // One grab per variant: for Control these are Control, Control|Lock, Control|Mod2 and
    // Control|Lock|Mod2.
    for (const uint16_t extra : kVariants) {
        // The checked request waits for the server's answer, so a refusal is known before the next
        // variant is tried.
        if (xcb_generic_error_t *error = xcb_request_check(
                c, xcb_grab_key_checked(c, 1, root, uint16_t(modifiers | extra), keycode, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC))) {
            all = false; // BadAccess: another client has it
            std::free(error);
        }
    }
    // A partial set is undone, so a key is held in all four variants or in none.
    if (!all)
        ungrab(c, root, keycode, modifiers);
    return all;
}

void ungrab(xcb_connection_t *c, uint32_t root, uint8_t keycode, uint16_t modifiers)
{
    // Only this client's grabs go; another client's stay.
    for (const uint16_t extra : kVariants)
        xcb_ungrab_key(c, keycode, root, uint16_t(modifiers | extra));
    // The ungrab requests are unchecked; flushing sends them now rather than leaving them
    // buffered.
    xcb_flush(c);
}

bool sameModifiers(uint16_t state, uint16_t modifiers)
{
    // Lock and Mod2 are left out of the mask: state Control|Mod2 masks to Control and matches a
    // Control grab.
    constexpr uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    return (state & relevant) == modifiers;
}

} // namespace hotkey

THookHotKey::THookHotKey(QWidget *owner) : QObject(owner), m_owner(owner)
{
    // The filter sees every native event the application receives, which is how grabbed key
    // presses reach nativeEventFilter.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

THookHotKey::~THookHotKey()
{
    if (xcb_connection_t *c = x11::appConnection()) {
        for (const Grab &g : std::as_const(m_grabs))
            hotkey::ungrab(c, x11::rootOf(c), g.keycode, g.modifiers);
    }
}

bool THookHotKey::AddHotKey(int id, QKeyCombination key)
{
    xcb_connection_t *c = x11::appConnection();
    if (!c) {
        m_failure = TFailure::NotX11;
        return false;
    }
    const hotkey::TXKey x = hotkey::toXKey(key);
    // A keysym of 0 skips the lookup, and a keysym the keymap lacks yields 0; both end as
    // UnknownKey.
    const uint8_t keycode = x.keysym ? x11::keycodeOf(c, x.keysym) : 0;
    if (!keycode) {
        m_failure = TFailure::UnknownKey;
        return false;
    }
    if (!hotkey::grab(c, x11::rootOf(c), keycode, x.modifiers)) {
        m_failure = TFailure::Taken;
        return false;
    }
    // The same key added twice is stored twice; the filter answers with the first match.
    m_grabs.append({id, keycode, x.modifiers});
    m_failure = TFailure::None;
    return true;
}

bool THookHotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client, so it is masked off before comparing the
    // type.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *press = static_cast<const xcb_key_press_event_t *>(message);
    for (const Grab &g : std::as_const(m_grabs)) {
        if (press->detail != g.keycode || !hotkey::sameModifiers(press->state, g.modifiers))
            continue;
        // A matching press is still consumed when no handler is set.
        if (!OnHotKey)
            return true;
        // m_owner is a QPointer and becomes null once the owner is destroyed, so a dead window is
        // never raised.
        if (Activate && m_owner) {
            m_owner->raise();
            m_owner->activateWindow();
        }
        // A failing handler reports like any other command; the event loop runs on.
        try {
            OnHotKey(g.id);
        } catch (const std::exception &e) {
            ReportError(QString::fromUtf8(e.what()));
        }
        return true;
    }
    return false;
}
