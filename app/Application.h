#pragma once
// The application object: its error handler shows what escaped an event handler in a message
// box and lets the program run on.

#include <QApplication>
#include <QByteArray>

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    // Shows an error in a message box titled with the program's name.
    static void ShowException(const QString &message);
};

// The platform to ask Qt for before the application exists (as QT_QPA_PLATFORM would), given that
// variable, XDG_SESSION_TYPE and WAYLAND_DISPLAY: natively Wayland in a Wayland session, with X11
// as the fallback; empty where Qt's own choice stands (the user's, an X11 session). Qt on its own
// runs a GNOME Wayland session through XWayland, where the screen reads back black and global
// keys reach us only over our own windows.
QByteArray PreferredPlatform(const QByteArray &qpaPlatform, const QByteArray &sessionType,
                             const QByteArray &waylandDisplay);
