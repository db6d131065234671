/*
 * Starts a private dbus-daemon for the test process and points DBUS_SESSION_BUS_ADDRESS at it. The
 * constructor writes a temporary bus configuration, checks that dbus-daemon is installed and
 * starts it through StartAnnouncing. The pid and announced line it returns become m_pid and
 * m_address. The destructor stops and reaps that process. If any step fails, m_pid stays -1 and
 * the address stays empty.
 */
#include "SessionBus.h"

#include "Announce.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <csignal>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

TSessionBus::TSessionBus(const QString &servicesDir)
{
    // A bus of our own rules: no service directories of the machine's, so nothing of it (a real
    // portal among them) is started behind the test's back.
    const QByteArray tmp = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    // The configuration file exists only while the constructor runs, because QTemporaryFile
    // removes it when `config` goes out of scope.
    QTemporaryFile config(QString::fromLocal8Bit(tmp) + QStringLiteral("/bus-XXXXXX.conf"));
    if (!config.open())
        return;
    config.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=" +
        tmp + "</listen>" +
        (servicesDir.isEmpty() ? QByteArray() : "<servicedir>" + QFile::encodeName(servicesDir) + "</servicedir>") +
        "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n");
    // Flushed before dbus-daemon starts, so the daemon reads the whole configuration from disk and
    // not a partly buffered file.
    config.flush();
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return;
    const TAnnounced started = StartAnnouncing({"dbus-daemon", "--config-file=" + config.fileName().toStdString(),
                                                "--nofork", "--nopidfile", "--print-address={fd}"});
    m_pid = started.pid;
    m_address = started.line;
    // The environment is changed only on success; otherwise the process keeps whatever bus address
    // it had before.
    if (!m_address.isEmpty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.constData(), 1);
}

TSessionBus::~TSessionBus()
{
    // m_pid is still -1 when the constructor returned early, so nothing is signalled.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}
