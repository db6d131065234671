#pragma once
// THookHotKey: system-wide hot keys, grabbed from the X server on the root window (with the
// Caps Lock and Num Lock variants, so either being on does not lose the key). A key another
// client holds is refused, not shared. On a display that is not X11 nothing can be grabbed.
// User-interface thread only; the event arrives through the application's event loop.

#include <QAbstractNativeEventFilter>
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
struct xcb_connection_t;

namespace hotkey {

// What the X server knows of a key combination: its keysym and modifier mask; keysym 0 for
// a key we cannot name.
struct TXKey {
    uint32_t keysym = 0;
    uint16_t modifiers = 0;
};
TXKey toXKey(QKeyCombination key);

// Grabs keycode with modifiers on root, with the Lock and Num Lock variants. False when any of
// them is held by another client; then none of ours stays grabbed.
bool grab(xcb_connection_t *c, uint32_t root, uint8_t keycode, uint16_t modifiers);
void ungrab(xcb_connection_t *c, uint32_t root, uint8_t keycode, uint16_t modifiers);
// Whether a key press's state is modifiers, Lock and Num Lock aside.
bool sameModifiers(uint16_t state, uint16_t modifiers);

} // namespace hotkey

class THookHotKey : public QObject, public QAbstractNativeEventFilter {
public:
    explicit THookHotKey(QWidget *owner);
    ~THookHotKey() override;

    // Bring the owner window to the front before OnHotKey.
    bool Activate = true;
    std::function<void(int Index)> OnHotKey;

    enum class TFailure { None, NotX11, Taken, UnknownKey };
    // Registers key under id; false when it could not be (see LastFailure()).
    bool AddHotKey(int id, QKeyCombination key);
    TFailure LastFailure() const { return m_failure; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab {
        int id;
        uint8_t keycode;
        uint16_t modifiers;
    };
    QPointer<QWidget> m_owner;
    QList<Grab> m_grabs;
    TFailure m_failure = TFailure::None;
};
