#pragma once
// TPortalHotKey: system-wide hot keys through the desktop's GlobalShortcuts portal, where the
// screen is not ours to grab keys from (Wayland). We propose a key; the desktop binds it, or lets
// the user choose another, and says which one it bound. Asynchronous; user-interface thread only.

#include "Portal.h"

#include <QKeyCombination>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QDBusObjectPath;

// A key combination as the portal's preferred_trigger spells it ("ALT+F10", "CTRL+SHIFT+p");
// empty for a key it cannot name.
QString PortalTrigger(QKeyCombination key);

class TPortalHotKey : public QObject {
    Q_OBJECT
public:
    explicit TPortalHotKey(QObject *owner, int timeoutMs = 30000);

    std::function<void(int Index)> OnHotKey;
    // The desktop bound another key for index (the user changed it in the desktop's settings).
    std::function<void(int Index, const QString &trigger)> OnTriggerChanged;

    // Proposes key for id (described to the user as description). done(true, the trigger the
    // desktop bound, as it names it) or done(false, why not, in the program's language).
    void AddHotKey(int id, QKeyCombination key, const QString &description,
                   std::function<void(bool bound, const QString &text)> done);

private Q_SLOTS:
    void activated(const QDBusObjectPath &session, const QString &shortcut, qulonglong timestamp,
                   const QVariantMap &options);
    void shortcutsChanged(const QDBusObjectPath &session, const portal::TShortcuts &shortcuts);

private:
    void bind(int id, QKeyCombination key, const QString &description, std::function<void(bool, const QString &)> done);

    int m_timeoutMs;
    QString m_session;
    QMap<QString, int> m_ids;
};
