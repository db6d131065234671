#pragma once
// A stand-in for the desktop's portal (org.freedesktop.portal.Desktop) on the test's own session
// bus, following the published interfaces: Screenshot, Wallpaper, GlobalShortcuts (which Debian 12's
// portal lacks) and the requests they answer through. It answers as a test tells it to and records what
// it was asked. Create a TSessionBus first.

#include "Portal.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

class TStandInPortal : public QDBusVirtualObject {
    Q_OBJECT
public:
    // What the portal offers and how it answers. A response of kNever leaves the request open.
    static constexpr uint kNever = 99;
    struct TBehaviour {
        bool screenshot = true;
        bool shortcuts = true;
        bool wallpaper = true;
        uint wallpaperResponse = 0;
        uint screenshotResponse = 0;
        QString screenshotFile; // the picture a screenshot answers with
        uint createResponse = 0;
        uint bindResponse = 0;
        QString boundTrigger = QStringLiteral("Alt+F10"); // as the desktop names what it bound
        bool leaveShortcutsOut = false;                   // bound, but none of ours in the answer
    };

    explicit TStandInPortal(TBehaviour behaviour);
    ~TStandInPortal() override;
    // Whether it holds the portal's name on the bus.
    bool registered() const { return m_registered; }

    // What it was asked.
    QVariantMap screenshotOptions;
    QString wallpaperUri;
    QVariantMap wallpaperOptions;
    portal::TShortcuts boundShortcuts;
    QString session;
    QStringList closedRequests;

    // The desktop's news: a bound key was pressed; the user bound another key.
    void activate(const QString &shortcut);
    void changeTrigger(const QString &shortcut, const QString &trigger);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QString answerLater(const QDBusMessage &message, const QString &token, uint code, const QVariantMap &results);

    TBehaviour m_behaviour;
    QDBusConnection m_bus;
    bool m_registered = false;
};
