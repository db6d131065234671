/*
 * Puts a portal on its own named bus connection as a QDBusVirtualObject, which owns the portal's
 * service name and receives every call at or below the portal path. handleMessage sorts each call
 * by interface and member. Properties.Get answers version 1 for offered interfaces. Request.Close
 * is recorded. Screenshot, SetWallpaperURI, CreateSession and BindShortcuts record their arguments
 * into the public fields and answer through answerLater. answerLater replies with a request path
 * at once and sends Request.Response 20 ms later, which needs a running event loop. CreateSession
 * stores the session path that activate and changeTrigger later use in their GlobalShortcuts
 * signals.
 */
#include "StandInPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kWallpaper = QStringLiteral("org.freedesktop.portal.Wallpaper");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

// connectToBus reads the session bus address when it runs, so the test's TSessionBus has to exist
// first. The named connection is separate from QDBusConnection::sessionBus(), which the code under
// test uses.
TStandInPortal::TStandInPortal(TBehaviour behaviour)
    : m_behaviour(std::move(behaviour)),
      m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in portal")))
{
    portal::registerTypes();
    // The name is claimed only after the object is in place, so no caller can reach the name
    // without a handler behind it. SubPath also routes calls on request paths below kPath here,
    // which is how Close arrives.
    m_registered = m_bus.isConnected() && m_bus.registerVirtualObject(kPath, this, QDBusConnection::SubPath) &&
                   m_bus.registerService(kService);
}

TStandInPortal::~TStandInPortal()
{
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
    // The connection is dropped under the same name it was opened with.
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in portal"));
}

void TStandInPortal::activate(const QString &shortcut)
{
    // The signal comes from kPath and carries the session path as its first argument. It is
    // followed by the shortcut id, a fixed timestamp and empty options.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << shortcut << qulonglong(1234) << QVariantMap();
    m_bus.send(signal);
}

void TStandInPortal::changeTrigger(const QString &shortcut, const QString &trigger)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("trigger_description"), trigger);
    // The whole ShortcutsChanged list holds just this one shortcut, with trigger_description set
    // to the new trigger.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("ShortcutsChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(session))
           << QVariant::fromValue(portal::TShortcuts{{shortcut, properties}});
    m_bus.send(signal);
}

// Gives no introspection data; callers must know the interfaces.
QString TStandInPortal::introspect(const QString &) const
{
    return {};
}

// The request path comes from the caller's bus name and the handle_token; an empty token still
// gives a path. The method reply goes out first, so the caller learns the path before any Response
// can arrive. The timer lambda captures copies, so `message` need not outlive this call.
QString TStandInPortal::answerLater(const QDBusMessage &message, const QString &token, uint code,
                                    const QVariantMap &results)
{
    const QString path = portal::requestPath(message.service(), token);
    m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    // kNever skips the Response, which leaves the request open so a test can watch the client
    // Close it.
    if (code != kNever)
        QTimer::singleShot(20, this, [this, path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(path, kRequest, QStringLiteral("Response"));
            response << code << results;
            m_bus.send(response);
        });
    return path;
}

bool TStandInPortal::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    const QString interface = message.interface(), member = message.member();
    const QVariantList args = message.arguments();
    auto offered = [this](const QString &name) {
        return (name == kScreenshot && m_behaviour.screenshot) || (name == kShortcuts && m_behaviour.shortcuts) ||
               (name == kWallpaper && m_behaviour.wallpaper);
    };
    // A missing argument reads as an empty map, so its handle_token becomes an empty string
    // instead of an out-of-range access.
    auto optionsAt = [&args](int i) { return i < args.size() ? qdbus_cast<QVariantMap>(args.at(i)) : QVariantMap(); };

    // Get takes (interface, property). Only "version" of an offered interface is answered, as a
    // variant holding uint 1. Any other Get, including one on Request, gets UnknownInterface.
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
        if (args.size() == 2 && offered(args.at(0).toString()) && args.at(1).toString() == QLatin1String("version"))
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        else
            m_bus.send(message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("not offered")));
        return true;
    }
    // An interface switched off in TBehaviour answers UnknownMethod to every member. Request is
    // always reachable, so open requests can still be closed.
    if (!offered(interface) && interface != kRequest) {
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not offered")));
        return true;
    }
    // The recorded path is the request object that was called. Any other Request member falls
    // through to the final UnknownMethod.
    if (interface == kRequest && member == QLatin1String("Close")) {
        closedRequests << message.path();
        m_bus.send(message.createReply());
        return true;
    }
    if (interface == kScreenshot && member == QLatin1String("Screenshot")) {
        screenshotOptions = optionsAt(1);
        QVariantMap results;
        results.insert(QStringLiteral("uri"), QStringLiteral("file://") + m_behaviour.screenshotFile);
        answerLater(message, screenshotOptions.value(QStringLiteral("handle_token")).toString(),
                    m_behaviour.screenshotResponse, results);
        return true;
    }
    // A SetWallpaperURI call without exactly three arguments falls through to UnknownMethod.
    if (interface == kWallpaper && member == QLatin1String("SetWallpaperURI") && args.size() == 3) {
        wallpaperUri = args.at(1).toString();
        wallpaperOptions = optionsAt(2);
        answerLater(message, wallpaperOptions.value(QStringLiteral("handle_token")).toString(),
                    m_behaviour.wallpaperResponse, {});
        return true;
    }
    // CreateSession(options) derives the session path from the caller's unique name without its
    // leading colon and with dots turned into underscores. For example, sender ":1.42" with token
    // "s" gives .../session/1_42/s. Each call overwrites `session`.
    if (interface == kShortcuts && member == QLatin1String("CreateSession")) {
        const QVariantMap options = optionsAt(0);
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                      .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
        QVariantMap results;
        results.insert(QStringLiteral("session_handle"), session);
        answerLater(message, options.value(QStringLiteral("handle_token")).toString(), m_behaviour.createResponse,
                    results);
        return true;
    }
    // BindShortcuts(session, shortcuts, parent_window, options) records the requested list. The
    // answer keeps each description but reports boundTrigger as its trigger. With
    // leaveShortcutsOut the answer's list is empty.
    if (interface == kShortcuts && member == QLatin1String("BindShortcuts") && args.size() == 4) {
        boundShortcuts = qdbus_cast<portal::TShortcuts>(args.at(1));
        portal::TShortcuts bound;
        if (!m_behaviour.leaveShortcutsOut)
            for (const portal::TShortcut &s : boundShortcuts) {
                QVariantMap properties;
                properties.insert(QStringLiteral("description"), s.properties.value(QStringLiteral("description")));
                properties.insert(QStringLiteral("trigger_description"), m_behaviour.boundTrigger);
                bound.append({s.id, properties});
            }
        QVariantMap results;
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        answerLater(message, optionsAt(3).value(QStringLiteral("handle_token")).toString(), m_behaviour.bindResponse,
                    results);
        return true;
    }
    // Every message counts as handled, so nothing reaches Qt's default handling. Unknown members
    // get an error naming the member.
    m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    return true;
}
