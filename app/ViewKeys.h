#pragma once
// The keys of the picture view that every desktop viewer shares, on top of the program's own
// (which keep their meaning): what a key pressed with the view focused asks for. The arrows
// scroll a picture larger than the view, as the view always did, and step otherwise.

#include <Qt>

enum class TViewKey {
    None,  // not the view's: the scroll box or the window has it
    Right, // the arrows: a step as the program's own left and right keys take it
    Left,
    Next, // forward and back through the list, whichever way a comic reads
    Previous,
    First,
    Last,
    ZoomIn,
    ZoomOut,
    ActualSize,
    ToggleFit,
    Trash,
    LeaveFullScreen,
    Info,
    PauseAnimation, // P; with the animation paused, "," and "." step by frames
    PreviousFrame,
    NextFrame,
};

// key with mods, while the picture scrolls sideways (scrollsH); up and down always scroll.
TViewKey ViewKeyCommand(int key, Qt::KeyboardModifiers mods, bool scrollsH);
