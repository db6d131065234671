#pragma once
// Calls to the desktop's portals (org.freedesktop.portal.Desktop on the session bus), the way a
// sandboxed or Wayland program reaches the screen, the wallpaper and global keys. A portal answers
// a call at once with a request object and later, often after asking the user, with that
// request's Response signal. Everything here is asynchronous: the answer comes to a callback on
// the user-interface thread, and a portal that has not answered within the time limit ends the
// request (closing it on the portal's side). User-interface thread only.

#include <QDBusArgument>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace portal {

enum class TOutcome {
    Done,      // the portal did it
    Cancelled, // the user said no
    Failed,    // the portal or the desktop behind it could not
    NoPortal,  // nobody offers the interface
    TimedOut,  // no answer within the time limit
};

struct TAnswer {
    TOutcome outcome = TOutcome::Failed;
    QVariantMap results;
    // The bus's error text for Failed and NoPortal, else empty.
    QString error;
};
using TAnswerFn = std::function<void(const TAnswer &)>;

// How long a request may wait for its Response; the desktop may be asking the user meanwhile.
constexpr int kDefaultTimeoutMs = 30000;

// The path the portal gives a request made by connection with token (the frontend's rule: the
// unique name without its colon, dots as underscores).
QString requestPath(const QString &uniqueName, const QString &token);

// Calls interface.method(args..., options) on the portal, adding a fresh handle_token to options,
// and passes its Response on to done, once, unless context is gone by then. Works the same with
// portals that answer with another request path than the expected one (older frontends).
void request(const QString &interface, const QString &method, const QVariantList &args, QVariantMap options,
             QObject *context, TAnswerFn done, int timeoutMs = kDefaultTimeoutMs);

// Whether the portal offers interface: done(true, version) once the portal says so, done(false, 0)
// when it has no such interface, is not running, or does not answer in time.
void probe(const QString &interface, QObject *context, std::function<void(bool offered, uint version)> done,
           int timeoutMs = 5000);

// The text of a failure for a message box, in the program's language.
QString problemText(const TAnswer &answer);

// One shortcut as GlobalShortcuts carries it: an id and its properties ("description",
// "preferred_trigger" going in; "description", "trigger_description" coming back).
struct TShortcut {
    QString id;
    QVariantMap properties;
};
using TShortcuts = QList<TShortcut>;
// Registers TShortcut and TShortcuts with Qt's D-Bus type system (once).
void registerTypes();

} // namespace portal

QDBusArgument &operator<<(QDBusArgument &arg, const portal::TShortcut &s);
const QDBusArgument &operator>>(const QDBusArgument &arg, portal::TShortcut &s);
Q_DECLARE_METATYPE(portal::TShortcut)
Q_DECLARE_METATYPE(portal::TShortcuts)
