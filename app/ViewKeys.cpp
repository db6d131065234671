/*
 * Maps a key and its modifiers to a view command, or to None, which leaves the key to the scroll
 * box or the window.
 */
#include "ViewKeys.h"

TViewKey ViewKeyCommand(int key, Qt::KeyboardModifiers mods, bool scrollsH)
{
    // The keypad sends its own modifier; it changes nothing here.
    mods &= ~Qt::KeypadModifier;
    // Shift+Space and + are the only keys taken with a modifier, so they are checked before the
    // rule below turns every modified key away.
    if (mods == Qt::ShiftModifier && key == Qt::Key_Space)
        return TViewKey::Previous;
    // "+" takes Shift on most layouts (and is "=" without it on some).
    if (key == Qt::Key_Plus && (mods == Qt::NoModifier || mods == Qt::ShiftModifier))
        return TViewKey::ZoomIn;
    // Ctrl, Alt or any other modifier leaves the key to others.
    if (mods != Qt::NoModifier)
        return TViewKey::None;
    switch (key) {
    case Qt::Key_Right:
        // While the picture scrolls sideways the arrows go to the scroll box.
        return scrollsH ? TViewKey::None : TViewKey::Right;
    case Qt::Key_Left:
        return scrollsH ? TViewKey::None : TViewKey::Left;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        return TViewKey::Next;
    case Qt::Key_PageUp:
        return TViewKey::Previous;
    case Qt::Key_Home:
        return TViewKey::First;
    case Qt::Key_End:
        return TViewKey::Last;
    // = zooms in as well, for layouts where + needs Shift.
    case Qt::Key_Equal:
        return TViewKey::ZoomIn;
    case Qt::Key_Minus:
        return TViewKey::ZoomOut;
    case Qt::Key_0:
        return TViewKey::ActualSize;
    case Qt::Key_F:
        return TViewKey::ToggleFit;
    case Qt::Key_Delete:
        return TViewKey::Trash;
    case Qt::Key_Escape:
        return TViewKey::LeaveFullScreen;
    case Qt::Key_I:
        return TViewKey::Info;
    case Qt::Key_P:
        return TViewKey::PauseAnimation;
    case Qt::Key_Comma:
        return TViewKey::PreviousFrame;
    case Qt::Key_Period:
        return TViewKey::NextFrame;
    default:
        break;
    }
    return TViewKey::None;
}
