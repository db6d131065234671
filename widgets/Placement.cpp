/*
 * Moves window rectangles so they lie inside a screen's available area or a given area, and finds
 * room beside another window; both fitting functions end in the clamp helper.
 */
#include "Placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

// r moved into area as far as it fits; one larger than area keeps to its top left corner.
QRect moveInto(const QRect &r, const QRect &area)
{
    QRect out = r;
    // The std::max keeps the upper bound no less than the lower, as clamp needs. E.g. area 0..99
    // and width 30 give a bound of 70, so left 90 becomes 70.
    out.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)));
    out.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
    return out;
}

} // namespace

QRect KeepOnScreen(const QRect &r)
{
    const QScreen *s = QGuiApplication::screenAt(r.topLeft());
    if (!s)
        s = QGuiApplication::primaryScreen();
    // With no screen at all, r comes back unchanged.
    if (!s)
        return r;
    return moveInto(r, s->availableGeometry());
}

QRect FitInto(const QRect &r, const QRect &area)
{
    return moveInto(QRect(r.topLeft(), r.size().boundedTo(area.size())), area);
}

std::optional<QPoint> BesideWindow(const QRect &frame, const QRect &area, int width, int top)
{
    // Right of 1599 in an area ending at 1919 leaves 320 free columns.
    if (area.right() - frame.right() >= width)
        return QPoint(frame.right() + 1, top);
    if (frame.left() - area.left() >= width)
        return QPoint(frame.left() - width, top);
    return std::nullopt;
}
