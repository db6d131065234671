#pragma once
// The toolbar's pictures: the desktop's icon theme by freedesktop icon name, and a picture of our
// own (SVG, crisp at any scale) where the theme has none of that name.
//
// Finding them in the theme and drawing them cost a start more than anything else the window
// shows, so they wait for the window's first paint: until ReleaseToolbarIcons() an icon of
// ToolbarIcon() draws nothing (buttons keep their size), then the theme's picture.

#include <QIcon>

QIcon ToolbarIcon(const char *name);
// The theme's (or our) picture at once.
QIcon ThemeIcon(const char *name);
// The pictures come; the windows on show are painted again. Once per process; later icons draw
// at once.
void ReleaseToolbarIcons();
bool ToolbarIconsReleased();

class QStyle;
// The platform's style, whose own pictures are made when first drawn (for QApplication::setStyle).
QStyle *LaterIconStyle();
