#pragma once
// The colours the settings store: Windows-style values.

#include <QColor>

// A Windows-style colour value: 0x00BBGGRR, or 0x80000000 | n for system colour n.
using TColor = qint32;
constexpr TColor clBtnFace = TColor(0x8000000F);
// The colour a value stands for; system colours from the application's palette.
QColor ColorToQColor(TColor color);
