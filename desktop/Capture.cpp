#include "Capture.h"

#include "Portal.h"
#include "X11.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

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

void CaptureThroughPortal(TCaptureKind kind, QObject *context, std::function<void(const QImage &, const QString &)> done,
                          int timeoutMs)
{
    QVariantMap options;
    options.insert(QStringLiteral("modal"), true);
    // Interactive lets the desktop offer a choice of window or area; the screen needs none.
    options.insert(QStringLiteral("interactive"), kind == TCaptureKind::FrontWindow);
    portal::request(
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()}, options, context,
        [done = std::move(done)](const portal::TAnswer &answer) {
            if (answer.outcome != portal::TOutcome::Done) {
                done({}, portal::problemText(answer));
                return;
            }
            // The desktop keeps the file where it chose to (the user's pictures, on some): it is
            // the user's now, and only read here.
            const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
            const QImage shot = uri.isLocalFile() ? QImage(uri.toLocalFile()) : QImage();
            done(shot, shot.isNull() ? QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟのｷｬﾌﾟﾁｬｰを読めませんでした。\n%1").arg(uri.toString())
                                     : QString());
        },
        timeoutMs);
}
