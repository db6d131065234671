#pragma once
// The eight orientations of EXIF and TIFF (1 upright; 2 to 4 mirrored or half turned; 5 to 8 a
// quarter turn, width and height changing places), as plain arithmetic any reader can share.

// Where the pixel (x, y) of the upright picture lies in the w x h picture as stored.
inline void OrientedSource(int orientation, int w, int h, int x, int y, int &sx, int &sy)
{
    sx = x;
    sy = y;
    switch (orientation) {
    case 2: sx = w - 1 - x; break;
    case 3: sx = w - 1 - x; sy = h - 1 - y; break;
    case 4: sy = h - 1 - y; break;
    case 5: sx = y; sy = x; break;
    case 6: sx = y; sy = h - 1 - x; break;
    case 7: sx = w - 1 - y; sy = h - 1 - x; break;
    case 8: sx = w - 1 - y; sy = x; break;
    default: break;
    }
}
