#include "Placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QRect KeepOnScreen(const QRect &r)
{
    const QScreen *s = QGuiApplication::screenAt(r.topLeft());
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return r;
    const QRect avail = s->availableGeometry();
    QRect out = r;
    out.moveLeft(std::clamp(r.left(), avail.left(), std::max(avail.left(), avail.right() - r.width() + 1)));
    out.moveTop(std::clamp(r.top(), avail.top(), std::max(avail.top(), avail.bottom() - r.height() + 1)));
    return out;
}

QRect FitInto(const QRect &r, const QRect &area)
{
    QRect out(r.topLeft(), r.size().boundedTo(area.size()));
    out.moveLeft(std::clamp(out.left(), area.left(), area.right() - out.width() + 1));
    out.moveTop(std::clamp(out.top(), area.top(), area.bottom() - out.height() + 1));
    return out;
}
