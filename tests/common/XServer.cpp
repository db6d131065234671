/*
 * Starts a private Xvfb that picks a free display itself and reports its number through
 * StartAnnouncing. The constructor stores the pid and ":N", and the destructor stops and reaps the
 * process. When Xvfb is not installed or reports nothing, the display stays empty.
 */
#include "XServer.h"

#include "Announce.h"

#include <QStandardPaths>

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

TXServer::TXServer(QSize screen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return;
    // -displayfd: the server picks a free display and writes its number there.
    const std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
    const TAnnounced started = StartAnnouncing({"Xvfb", "-displayfd", "{fd}", "-screen", "0", size, "-nolisten", "tcp"});
    m_pid = started.pid;
    if (!started.line.isEmpty())
        m_display = ":" + started.line.trimmed();
}

TXServer::~TXServer()
{
    // m_pid stays -1 when Xvfb was never started.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}
