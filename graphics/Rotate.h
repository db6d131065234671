#pragma once
// Turning a picture by any whole number of degrees, clockwise, about its centre.

#include "Bitmap.h"

#include <functional>

// src (32 bits a pixel) turned: the result is large enough for all of it, the corners grey
// (0x808080). Extended precision and round-half-even sampling, so the size and every sampled
// pixel come out as they always have. beforeRow (row, rows), when given, runs before each row of
// the result; false stops there and leaves the rest grey.
TBitmap RotateBitmap(const TBitmap &src, int degrees, const std::function<bool(int, int)> &beforeRow);
