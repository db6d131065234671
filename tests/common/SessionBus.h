#pragma once
// A session bus of its own (dbus-daemon) for tests that talk to desktop services: never the
// user's bus. Starting one sets DBUS_SESSION_BUS_ADDRESS for this process, so it must come
// before the first use of QDBusConnection::sessionBus(). Empty address() when dbus-daemon could
// not be started. Services are started on demand only from servicesDir, when one is given.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class TSessionBus {
public:
    explicit TSessionBus(const QString &servicesDir = {});
    ~TSessionBus();
    TSessionBus(const TSessionBus &) = delete;
    TSessionBus &operator=(const TSessionBus &) = delete;

    QByteArray address() const { return m_address; }

private:
    pid_t m_pid = -1;
    QByteArray m_address;
};
