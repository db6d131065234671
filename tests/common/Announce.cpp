/*
 * Forks a child that runs args with the pipe's write end named in place of {fd}, then reads the
 * read end until a newline, the pipe's end, an error or the timeout. Only the text before the
 * first newline is kept.
 */
#include "Announce.h"

#include <QElapsedTimer>

#include <cerrno>

#include <poll.h>
#include <unistd.h>

TAnnounced StartAnnouncing(std::vector<std::string> args, int timeoutMs)
{
    TAnnounced started;
    int fds[2];
    if (args.empty() || ::pipe(fds) != 0)
        return started;
    for (std::string &a : args)
        if (const auto at = a.find("{fd}"); at != std::string::npos)
            a.replace(at, 4, std::to_string(fds[1]));
    started.pid = ::fork();
    if (started.pid == 0) {
        ::close(fds[0]);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The line ends with a newline once the server listens. A signal may cut a wait short:
    // closing the pipe before the server wrote would kill it.
    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    // A failed fork leaves pid -1 and skips the loop; each poll waits at most 100 ms so the
    // timeout is checked often.
    while (started.pid > 0 && !text.contains('\n') && clock.elapsed() < timeoutMs) {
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
    if (text.contains('\n'))
        started.line = text.left(text.indexOf('\n'));
    return started;
}
