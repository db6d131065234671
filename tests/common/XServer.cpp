#include "XServer.h"

#include <QStandardPaths>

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
    char buf[16] = {};
    pollfd p{fds[0], POLLIN, 0};
    if (m_pid > 0 && ::poll(&p, 1, 10000) == 1 && ::read(fds[0], buf, sizeof buf - 1) > 0)
        m_display = ":" + QByteArray(buf).trimmed();
    ::close(fds[0]);
}

TXServer::~TXServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}
