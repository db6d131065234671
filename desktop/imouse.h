#pragma once
// TIntelliMouse: the wheel of the owner window as whole notches. Every wheel turn over the
// window (its pass-through widgets aside) is taken from the widget under the pointer and
// raised as Onwheel with the pointer in the owner's client coordinates and the signed count of
// notches (120 units a notch). Smaller deltas, as touchpads and fine wheels send them, add up
// until they make a notch; a turn the other way starts afresh. User-interface thread only.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class TIntelliMouse : public QObject {
public:
    explicit TIntelliMouse(QWidget *owner);
    ~TIntelliMouse() override;

    std::function<void(int x, int y, int direction)> Onwheel;
    // Widgets that keep their own wheel (lists and trees scroll themselves), with their children.
    QList<QPointer<QWidget>> PassThrough;
    // Other windows whose wheel counts as turned over the owner's picture.
    QList<QPointer<QWidget>> Companions;

    // One turn of delta units at a global position: raises Onwheel with the whole notches it
    // completes (0 when it completes none).
    void Roll(int delta, QPoint globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool passes(QWidget *w) const;

    QPointer<QWidget> m_owner;
    int m_rest = 0;
    // The event last let through: Qt hands it on to the parents when a list at its end ignores
    // it, and it must not turn into a step there.
    const QEvent *m_passed = nullptr;
    quint64 m_passedStamp = 0;
};
