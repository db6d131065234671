#include "SessionBus.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

TSessionBus::TSessionBus()
{
    // A bus of our own rules: no service directories, so nothing of the machine's (a real
    // portal among them) is started behind the test's back.
    const QByteArray tmp = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    QTemporaryFile config(QString::fromLocal8Bit(tmp) + QStringLiteral("/bus-XXXXXX.conf"));
    if (!config.open())
        return;
    config.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=" +
        tmp +
        "</listen>"
        "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n");
    config.flush();
    int fds[2];
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || ::pipe(fds) != 0)
        return;
    const std::string configArg = "--config-file=" + config.fileName().toStdString();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(fds[0]);
        const std::string print = "--print-address=" + std::to_string(fds[1]);
        ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", print.c_str(),
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The address ends with a newline once the daemon listens.
    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    while (!text.contains('\n') && clock.elapsed() < 10000) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n > 0)
            text.append(buf, n);
    }
    ::close(fds[0]);
    if (text.contains('\n')) {
        m_address = text.left(text.indexOf('\n'));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.constData(), 1);
    }
}

TSessionBus::~TSessionBus()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}
