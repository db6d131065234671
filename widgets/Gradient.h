#pragma once
// Gradient painting and window dragging shared by the borderless windows' widgets.

#include <QColor>
#include <QPoint>
#include <QRect>

class QEvent;
class QMouseEvent;
class QPainter;
class QWidget;

enum class TGradDirection { BottomToTop, LeftToRight, None, RightToLeft, TopToBottom };

// Fills r from `from` to `to` in the direction given; None fills with `to`.
void PaintGradient(QPainter &p, const QRect &r, TGradDirection direction, const QColor &from, const QColor &to);

// Moves a widget's window with the pointer: through the window manager when it takes the move,
// by hand otherwise. The move starts only once the pointer has gone the drag distance with the
// button held: a plain click stays a click (it focuses the window, and a double click reaches
// the widget), and the window manager does not swallow the keys that follow it.
class TWindowDrag {
public:
    void press(QWidget *w, QMouseEvent *event);
    void move(QWidget *w, QMouseEvent *event);
    void release() { m_state = State::Idle; }
    // The three above for an event given to an event filter: a left press, a move, a release.
    void handle(QWidget *w, QEvent *event);

private:
    enum class State { Idle, Pressed, System, Manual };
    State m_state = State::Idle;
    QPoint m_pressAt;
    QPoint m_offset;
};
