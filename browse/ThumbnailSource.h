#pragma once
// What the file list asks of whoever makes thumbnails: the picture of a file when it is at hand,
// and word when one arrives. The list asks for the items it paints, so the ones in view come
// first. User-interface thread.

#include <QPixmap>
#include <QString>

#include <functional>

class TThumbnailSource {
public:
    virtual ~TThumbnailSource() = default;
    // The thumbnail of path when at hand, ready to draw (its device pixel ratio set for the
    // list's icon size); otherwise a null pixmap, and one is being made when the file is a picture
    // (onReady says when).
    virtual QPixmap thumbnail(const QString &path) = 0;
    // Another folder: what was asked for and not yet made is no longer wanted.
    virtual void forgetRequests() = 0;
    std::function<void(const QString &path)> onReady;
};
