#pragma once
// Starts a server that says where it listens by writing one line to a pipe it is given (Xvfb's
// -displayfd, dbus-daemon's --print-address) and reads that line. "{fd}" within an argument is
// replaced by the pipe's number. The child's pid (-1 when it could not be started) and the line
// without its newline (empty when none came within timeoutMs; the child may still be running).

#include <QByteArray>

#include <string>
#include <vector>

#include <sys/types.h>

struct TAnnounced {
    pid_t pid = -1;
    QByteArray line;
};
TAnnounced StartAnnouncing(std::vector<std::string> args, int timeoutMs = 10000);
