#pragma once
// Where a window goes so that all of it can be seen.

#include <QRect>

// r moved (not resized) into the available area of the screen holding its top-left corner, or
// of the primary screen when no screen does.
QRect KeepOnScreen(const QRect &r);
// r moved into area, and first made no larger than area.
QRect FitInto(const QRect &r, const QRect &area);
