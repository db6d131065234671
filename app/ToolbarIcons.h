#pragma once
// The toolbar's pictures: the desktop's icon theme by freedesktop icon name, and a picture of our
// own (SVG, crisp at any scale) where the theme has none of that name.

#include <QIcon>

QIcon ToolbarIcon(const char *name);
