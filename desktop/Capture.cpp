#include "Capture.h"

#include "X11.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QImage CaptureDesktop(TCaptureKind kind)
{
    xcb_connection_t *c = x11::appConnection();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!c || !screen)
        return {};
    if (kind == TCaptureKind::Screen)
        return screen->grabWindow(0).toImage();
    // What is on screen there, frame included, as Alt+Print Screen takes it.
    const QRect r = x11::frontWindowRect(c).intersected(screen->virtualGeometry());
    if (r.isEmpty())
        return {};
    const QPoint at = r.topLeft() - screen->geometry().topLeft();
    return screen->grabWindow(0, at.x(), at.y(), r.width(), r.height()).toImage();
}
