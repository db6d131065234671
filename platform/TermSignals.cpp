/*
 * Turns SIGTERM, SIGINT and SIGHUP into event-loop calls. The handler writes the signal number as
 * one byte into a socket pair. A socket notifier on the other end wakes the event loop, and
 * readSignal drains the bytes and calls the callback in the object's thread. The write end is a
 * single global, so a later instance takes over from an earlier one.
 */
#include "TermSignals.h"

#include "Exceptions.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// -1 until a pair exists, so a write made before then simply fails.
int g_writeFd = -1;
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onSignal(int sig)
{
    // Only async-signal-safe work here: one byte down the pipe to the event loop.
    const unsigned char b = static_cast<unsigned char>(sig);
    // errno is restored so the interrupted code sees its own value.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &b, 1);
    errno = saved;
}

} // namespace

TTermSignals::TTermSignals(std::function<void(int)> callback, QObject *parent)
    : QObject(parent), m_onSignal(std::move(callback))
{
    // Non-blocking, so the handler never blocks on a full buffer and the read loop ends once the
    // socket is empty. If socketpair fails, no handlers are installed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        return;
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, Guarded([this] { readSignal(); }));
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes slow system calls that the signal interrupted.
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

TTermSignals::~TTermSignals()
{
    // Default handling comes back before the write end is cleared and closed.
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    g_writeFd = -1;
    delete m_notifier;
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void TTermSignals::readSignal()
{
    unsigned char b = 0;
    // Loops until read fails on the empty socket, so several queued signals are all delivered.
    while (::read(m_fds[1], &b, 1) == 1)
        if (m_onSignal)
            m_onSignal(b);
}
