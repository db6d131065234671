/*
 * Fills rectangles with two-colour linear gradients and moves a widget's window when the widget is
 * dragged. TWindowDrag takes the widget's mouse events through handle and notes the grab point on
 * a left press. Once the pointer has moved past the drag distance, it hands the move to the window
 * manager, or moves the window itself on each later move where the window manager refuses.
 */
#include "Gradient.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

void PaintGradient(QPainter &p, const QRect &r, TGradDirection direction, const QColor &from, const QColor &to)
{
    QLinearGradient g;
    switch (direction) {
    case TGradDirection::None:
        p.fillRect(r, to);
        return;
    case TGradDirection::BottomToTop:
        // The end point is bottom() + 1 because QRect's bottom() is the last row inside, so the
        // far colour lands on the rectangle's edge and not one row short.
        g = QLinearGradient(r.left(), r.bottom() + 1, r.left(), r.top());
        break;
    case TGradDirection::TopToBottom:
        g = QLinearGradient(r.left(), r.top(), r.left(), r.bottom() + 1);
        break;
    case TGradDirection::LeftToRight:
        g = QLinearGradient(r.left(), r.top(), r.right() + 1, r.top());
        break;
    case TGradDirection::RightToLeft:
        g = QLinearGradient(r.right() + 1, r.top(), r.left(), r.top());
        break;
    }
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(r, g);
}

void TWindowDrag::press(QWidget *w, QMouseEvent *event)
{
    m_state = State::Pressed;
    m_pressAt = event->globalPosition().toPoint();
    // The offset is the grabbed point measured from the frame's top-left, so moving the window to
    // the pointer less the offset keeps that point under the pointer.
    m_offset = m_pressAt - w->window()->frameGeometry().topLeft();
}

void TWindowDrag::handle(QWidget *w, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        press(w, static_cast<QMouseEvent *>(event));
    else if (type == QEvent::MouseMove)
        move(w, static_cast<QMouseEvent *>(event));
    else if (type == QEvent::MouseButtonRelease)
        release();
}

void TWindowDrag::move(QWidget *w, QMouseEvent *event)
{
    const QPoint at = event->globalPosition().toPoint();
    if (m_state == State::Pressed) {
        if (!(event->buttons() & Qt::LeftButton)) {
            m_state = State::Idle; // the release went elsewhere
            return;
        }
        if ((at - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Caught up with the pointer first: the window manager moves it from here on, and the
        // point the user grabbed stays under the pointer.
        w->window()->move(at - m_offset);
        QWindow *handle = w->window()->windowHandle();
        // In System, later moves are left to the window manager; in Manual, the window is moved at
        // each move event.
        m_state = handle && handle->startSystemMove() ? State::System : State::Manual;
    }
    if (m_state == State::Manual)
        w->window()->move(at - m_offset);
}
