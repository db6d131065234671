#pragma once
// The arithmetic of the picture view: a picture fitted into the view, and where the view scrolls
// to when the zoom changes so that the point under the pointer (or the view's centre) stays put.
// A picture smaller than the view is centred in it.

#include <QSize>

// picture scaled down, aspect kept, to fit within view; never enlarged, never below 1x1.
QSize FitSize(const QSize &picture, const QSize &view);

// The zoom step (0..8, the scales of the zoom menu) one step above (delta +1) or below (-1) the
// scale a fitted picture is shown at, within the nine.
int ZoomStepFrom(double scale, int delta);

// One axis: the scroll position after the picture went from oldSize to newSize, keeping the
// picture's point under anchor (a position in the view, 0..view) where it was. A picture
// smaller than the view is centred and does not scroll.
int ScrollAfterZoom(int anchor, int scroll, int oldSize, int newSize, int view);
