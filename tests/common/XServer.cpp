#include "XServer.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <cerrno>

#include <csignal>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

TXServer::TXServer(QSize screen)
{
    int fds[2];
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || ::pipe(fds) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        // -displayfd: the server picks a free display and writes its number here.
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The number ends with a newline once the server listens. A signal may cut a wait short:
    // closing the pipe before the server wrote would kill it.
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (m_pid > 0 && !number.contains('\n') && clock.elapsed() < 10000) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n > 0)
            number.append(buf, n);
    }
    ::close(fds[0]);
    if (number.contains('\n'))
        m_display = ":" + number.trimmed();
}

TXServer::~TXServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}
