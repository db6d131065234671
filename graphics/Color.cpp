/*
 * Turns a stored colour into a QColor. A value with the top bit set picks a colour of the
 * application's current palette by its low byte; any other value has red in its lowest byte, then
 * green, then blue.
 */
#include "Color.h"

#include <QGuiApplication>
#include <QPalette>

QColor ColorToQColor(TColor color)
{
    if (quint32(color) & 0x80000000u) {
        const QPalette pal = QGuiApplication::palette();
        // Any low byte not listed gives Button: clBtnFace's low byte is 15, so it maps to Button.
        switch (quint32(color) & 0xFF) {
        case 5:
            return pal.color(QPalette::Base);
        case 8:
            return pal.color(QPalette::Text);
        case 13:
            return pal.color(QPalette::Highlight);
        case 14:
            return pal.color(QPalette::HighlightedText);
        case 16:
            return pal.color(QPalette::Dark);
        case 18:
            return pal.color(QPalette::ButtonText);
        case 20:
            return pal.color(QPalette::Light);
        case 12:
            return pal.color(QPalette::Mid);
        default:
            return pal.color(QPalette::Button);
        }
    }
    // 0x00FF8000 gives red 0, green 0x80, blue 0xFF.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
