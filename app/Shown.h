#pragma once
// The picture on show: its file and pixels, the JPEG file behind it for a save without a second
// compression, and the serial that tells one showing from the next (a long command that let
// events run sees whether its picture is still the one on show); the open road's state.

#include "JPEG.h"

#include <QString>

#include <memory>

class TShownPicture {
public:
    QString CurrentFile;
    std::unique_ptr<TJPEGImage> CurrentJpeg;
    // The same name opens again only after this is set (a step, a reopen).
    bool FirstOpen = true;
    // An archive's entry is being opened: it keeps the archive's place in the steps.
    bool ArchiveOpening = false;
    // While one opens, what the user knows it by ("comic.cbz – 3.jpg"), not the private copy.
    QString ArchiveEntry;

    // The JPEG file behind the picture on show and the way from its stored picture to what is
    // shown; it applies while serial is the one it was kept at.
    struct TLossless {
        std::unique_ptr<TJPEGImage> source;
        int orientation = 1;
        quint64 serial = 0;
    } lossless;
    // Counts the pictures put on show (opened, or turned).
    quint64 serial = 0;

    // Another picture is on show (or the one on show changed).
    void changed() { ++serial; }
    // The file behind the picture now on show, shown in orientation.
    void keepLossless(std::unique_ptr<TJPEGImage> source, int orientation);
    bool losslessApplies() const { return lossless.source && lossless.serial == serial; }
    // The picture on show turned: by quarters it can still be saved from its file.
    void turnedBy(int degrees);
};
