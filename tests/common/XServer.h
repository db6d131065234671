#pragma once
// An X server of its own (Xvfb on a display it picks itself) for tests and benchmarks that need
// a real one: never the user's display. Empty display() where Xvfb is not installed.

#include <QByteArray>
#include <QSize>

#include <sys/types.h>

class TXServer {
public:
    explicit TXServer(QSize screen = {320, 240});
    ~TXServer();
    TXServer(const TXServer &) = delete;
    TXServer &operator=(const TXServer &) = delete;

    // ":N", or empty when no server could be started.
    QByteArray display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};
