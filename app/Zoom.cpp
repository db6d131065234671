/*
 * Implements the view's fit, zoom-step and scroll-anchor arithmetic.
 */
#include "Zoom.h"

#include <algorithm>
#include <cmath>

QSize FitSize(const QSize &picture, const QSize &view)
{
    if (picture.isEmpty() || view.isEmpty())
        return picture;
    if (picture.width() <= view.width() && picture.height() <= view.height())
        return picture;
    // The smaller ratio limits both sides: 4000x3000 into 800x800 gives 0.2, so 800x600.
    const double scale = std::min(double(view.width()) / picture.width(), double(view.height()) / picture.height());
    return {std::max(1, int(std::lround(picture.width() * scale))),
            std::max(1, int(std::lround(picture.height() * scale)))};
}

int ZoomStepFrom(double scale, int delta)
{
    static constexpr double kScales[] = {0.25, 1.0 / 3, 0.5, 0.75, 1, 1.5, 2, 3, 4};
    constexpr double near = 1e-3; // a fit that lands on a step is at that step
    // Up takes the first scale above the current one, down the last below it: a fit at 0.6 goes up
    // to index 3 (0.75) or down to 2 (0.5); past either end it stays at 8 or 0.
    if (delta > 0) {
        for (int i = 0; i < 9; ++i)
            if (kScales[i] > scale + near)
                return i;
        return 8;
    }
    for (int i = 8; i >= 0; --i)
        if (kScales[i] < scale - near)
            return i;
    return 0;
}

int ScrollAfterZoom(int anchor, int scroll, int oldSize, int newSize, int view)
{
    if (newSize <= view || oldSize <= 0)
        return 0;
    // Where the picture started in the view: centred when it was smaller, else scrolled.
    const double left = oldSize < view ? (view - oldSize) / 2.0 : -double(scroll);
    // The anchor's fraction along the old picture, clamped so a point in the margin maps to an
    // edge.
    const double at = std::clamp((anchor - left) / oldSize, 0.0, 1.0);
    // E.g. anchor 100, scroll 0, old 400, new 800, view 200: at 0.25, so 0.25 * 800 - 100 = 100,
    // within 0..600.
    return std::clamp(int(std::lround(at * newSize - anchor)), 0, newSize - view);
}
