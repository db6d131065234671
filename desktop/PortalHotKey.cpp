/*
 * Registers global hot keys through the desktop's GlobalShortcuts portal. The first AddHotKey
 * opens a session with CreateSession, stores its path in m_session and subscribes to the Activated
 * and ShortcutsChanged signals. It then binds the key; later calls bind straight away. bind asks
 * the portal for one shortcut with a preferred trigger built by PortalTrigger. Only shortcuts the
 * desktop returns are recorded in m_ids, which maps id strings back to the caller's ints. Both
 * signal slots ignore other sessions and ids not in m_ids.
 */
#include "PortalHotKey.h"

#include "Exceptions.h"

#include "Portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QKeySequence>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// For example, id 3 becomes "hotkey3".
QString idOf(int id)
{
    return QStringLiteral("hotkey%1").arg(id);
}

// Accepts the session handle either as an object path or as a plain string.
QString pathOf(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    return v.toString();
}

// A nested list can arrive still marshalled; qdbus_cast decodes it with the registered operator>>.
portal::TShortcuts shortcutsOf(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<portal::TShortcuts>(v.value<QDBusArgument>());
    return v.value<portal::TShortcuts>();
}

QString triggerOf(const portal::TShortcut &s)
{
    return s.properties.value(QStringLiteral("trigger_description")).toString();
}

} // namespace

QString PortalTrigger(QKeyCombination key)
{
    // No key, or an unknown one, gives an empty trigger, which AddHotKey refuses.
    if (key.key() == Qt::Key_unknown || key.key() == 0)
        return {};
    // Ctrl+Shift+A: the name "A" becomes "CTRL+SHIFT+a"; Ctrl+F10 gives "CTRL+F10".
    const QString name = QKeySequence(key.key()).toString(QKeySequence::PortableText);
    if (name.isEmpty())
        return {};
    QString trigger;
    const Qt::KeyboardModifiers m = key.keyboardModifiers();
    // Prefixes always come in the order CTRL, ALT, SHIFT, LOGO, whatever order the user pressed
    // them in.
    if (m & Qt::ControlModifier)
        trigger += QStringLiteral("CTRL+");
    if (m & Qt::AltModifier)
        trigger += QStringLiteral("ALT+");
    if (m & Qt::ShiftModifier)
        trigger += QStringLiteral("SHIFT+");
    if (m & Qt::MetaModifier)
        trigger += QStringLiteral("LOGO+");
    // Letters as the key names them (lower case); named keys as Qt spells them (F10, Print).
    return trigger + (name.size() == 1 ? name.toLower() : name);
}

TPortalHotKey::TPortalHotKey(QObject *owner, int timeoutMs) : QObject(owner), m_timeoutMs(timeoutMs)
{
    // Registered before any call or connection carries TShortcuts.
    portal::registerTypes();
}

void TPortalHotKey::AddHotKey(int id, QKeyCombination key, const QString &description,
                              std::function<void(bool, const QString &)> done)
{
    // Refused before any bus traffic, with done called before AddHotKey returns.
    if (PortalTrigger(key).isEmpty()) {
        done(false, QStringLiteral("このｷｰはﾃﾞｽｸﾄｯﾌﾟに登録できません。"));
        return;
    }
    if (!m_session.isEmpty()) {
        bind(id, key, description, std::move(done));
        return;
    }
    QVariantMap options;
    // The token names the session object the portal creates for this caller.
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("pictlane"));
    portal::request(
        kShortcuts, QStringLiteral("CreateSession"), {}, options, this,
        [this, id, key, description, done](const portal::TAnswer &answer) {
            // A missing portal gets its own message instead of problemText's general one.
            if (answer.outcome == portal::TOutcome::NoPortal) {
                done(false, QStringLiteral("このﾃﾞｽｸﾄｯﾌﾟにはｸﾞﾛｰﾊﾞﾙ ｼｮｰﾄｶｯﾄ(GlobalShortcuts ﾎﾟｰﾀﾙ)がありません。"));
                return;
            }
            m_session = pathOf(answer.results.value(QStringLiteral("session_handle")));
            // A reply without a session path counts as failure even when the outcome is Done.
            if (answer.outcome != portal::TOutcome::Done || m_session.isEmpty()) {
                m_session.clear();
                done(false, portal::problemText(answer));
                return;
            }
            QDBusConnection bus = QDBusConnection::sessionBus();
            // Subscribed on the portal object itself, so signals for every session arrive and the
            // slots filter them by m_session.
            bus.connect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this,
                        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
            bus.connect(kService, kPath, kShortcuts, QStringLiteral("ShortcutsChanged"), this,
                        SLOT(shortcutsChanged(QDBusObjectPath, portal::TShortcuts)));
            bind(id, key, description, done);
        },
        m_timeoutMs);
}

void TPortalHotKey::bind(int id, QKeyCombination key, const QString &description,
                         std::function<void(bool, const QString &)> done)
{
    const QString shortcut = idOf(id);
    QVariantMap properties;
    properties.insert(QStringLiteral("description"), description);
    properties.insert(QStringLiteral("preferred_trigger"), PortalTrigger(key));
    // Exactly one shortcut goes in each BindShortcuts call.
    const portal::TShortcuts shortcuts{{shortcut, properties}};
    portal::request(
        kShortcuts, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString()}, {}, this,
        [this, id, shortcut, done = std::move(done)](const portal::TAnswer &answer) {
            if (answer.outcome != portal::TOutcome::Done) {
                done(false, portal::problemText(answer));
                return;
            }
            // The reply lists what the desktop actually bound; the id is stored only if this
            // shortcut is among them.
            for (const portal::TShortcut &s : shortcutsOf(answer.results.value(QStringLiteral("shortcuts"))))
                if (s.id == shortcut) {
                    m_ids.insert(shortcut, id);
                    // done gets the trigger text the desktop reports, which may differ from the
                    // preferred one.
                    done(true, triggerOf(s));
                    return;
                }
            // The desktop left it out: the user declined to give it a key.
            done(false, QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟがｷｰを割り当てませんでした。"));
        },
        m_timeoutMs);
}

void TPortalHotKey::activated(const QDBusObjectPath &session, const QString &shortcut, qulonglong, const QVariantMap &)
{
    // Only activations from this session for shortcuts bound here reach OnHotKey.
    if (session.path() != m_session || !m_ids.contains(shortcut) || !OnHotKey)
        return;
    // Called by the bus, outside any of our handlers.
    Guarded([&] { OnHotKey(m_ids.value(shortcut)); })();
}

void TPortalHotKey::shortcutsChanged(const QDBusObjectPath &session, const portal::TShortcuts &shortcuts)
{
    if (session.path() != m_session || !OnTriggerChanged)
        return;
    Guarded([&] {
        for (const portal::TShortcut &s : shortcuts)
            if (m_ids.contains(s.id))
                OnTriggerChanged(m_ids.value(s.id), triggerOf(s));
    })();
}
