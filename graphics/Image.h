#pragma once
// TImage: the image control. Draws its picture at natural size or stretched to the control, and
// paints only the exposed part, straight from the picture's pixels; shrunk, from a copy averaged
// down to the control's size once (every pixel counts, as in a photo viewer), kept until the
// picture or the size changes.

#include "Color.h"
#include "Picture.h"

#include <QWidget>

class TImage : public QWidget {
public:
    explicit TImage(QWidget *parent = nullptr);

    TPicture &picture() { return m_picture; }
    bool stretch() const { return m_stretch; }
    void setStretch(bool v);
    // When on, the control takes the picture's natural size.
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool v);
    bool transparent() const { return m_transparent; }
    void setTransparent(bool v);
    // Sizes the control so the stretched picture covers `pixels` device pixels, whatever the
    // screen's scale: at a device pixel ratio of 2 a picture at 1:1 still shows one of its pixels
    // on each of the screen's.
    void resizeToPixels(const QSize &pixels);

    // Mouse events in the Delphi manner: button, modifiers, position relative to the control.
    std::function<void(QWidget *sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;
    std::function<void(QWidget *sender, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
    std::function<void(QWidget *sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Called before the picture is drawn; TSSImage sets its transparent colour here.
    virtual void preparePaint(TGraphic &) {}

private:
    void pictureChanged();
    // Draws from the averaged copy; false where the picture has none for dest.
    bool drawShrunk(QPainter &painter, TGraphic &g, const QRect &dest);
    TPicture m_picture;
    QImage m_shrunk;
    QSize m_shrunkFor; // the size m_shrunk was asked for (also when the picture gave none)
    QSize m_pixels; // what resizeToPixels() asked for; empty: logical pixels
    bool m_stretch = false;
    bool m_autoSize = false;
    bool m_transparent = false;
};
