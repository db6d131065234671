#pragma once
// What the window tests share: answers for message boxes and a catcher for files handed to the
// desktop, so no test blocks on a box or starts another program, and a wait for what events bring.

#include "MsgBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

// Answers every message box and remembers what it said.
// Lets events run until done() or the time is up; done() at the end.
inline bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct MessageRecorder {
    QList<TMsgRequest> seen;
    MessageRecorder() { listen(); }
    // Answers again after a test had a hook of its own.
    void listen()
    {
        SetMessageHook([this](const TMsgRequest &r) {
            seen.append(r);
            return QMessageBox::Ok;
        });
    }
    ~MessageRecorder() { SetMessageHook(nullptr); }
};

// Installed as the handler of file URLs: remembers what the desktop was asked to open.
class ShellOpenCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};
