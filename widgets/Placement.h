#pragma once
// Where a window goes so that all of it can be seen.

#include <QRect>

#include <optional>

// r moved (not resized) into the available area of the screen holding its top-left corner, or
// of the primary screen when no screen does.
QRect KeepOnScreen(const QRect &r);
// r moved into area, and first made no larger than area.
QRect FitInto(const QRect &r, const QRect &area);
// Where a window of width goes beside frame (another window) within area, its top at top: on
// the right where area has room for it, else on the left; none where neither side has.
std::optional<QPoint> BesideWindow(const QRect &frame, const QRect &area, int width, int top);
