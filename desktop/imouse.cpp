#include "imouse.h"

#include <QApplication>
#include <QWheelEvent>

TIntelliMouse::TIntelliMouse(QWidget *owner) : QObject(owner), m_owner(owner)
{
    qApp->installEventFilter(this);
}

TIntelliMouse::~TIntelliMouse()
{
    qApp->removeEventFilter(this);
}

void TIntelliMouse::Roll(int delta, QPoint globalPos)
{
    if ((delta > 0 && m_rest < 0) || (delta < 0 && m_rest > 0))
        m_rest = 0;
    m_rest += delta;
    const int notches = m_rest / 120; // toward zero
    m_rest -= notches * 120;
    if (Onwheel && m_owner) {
        const QPoint at = m_owner->mapFromGlobal(globalPos);
        Onwheel(at.x(), at.y(), notches);
    }
}

bool TIntelliMouse::passes(QWidget *w) const
{
    for (const QPointer<QWidget> &p : PassThrough)
        if (p && (p == w || p->isAncestorOf(w)))
            return true;
    return false;
}

bool TIntelliMouse::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || !m_owner)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != m_owner)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (wheel->angleDelta().y() == 0)
        return false; // sideways: the widget's own
    if (event == m_passed && wheel->timestamp() == m_passedStamp)
        return false;
    if (passes(w)) {
        m_passed = event;
        m_passedStamp = wheel->timestamp();
        return false;
    }
    Roll(wheel->angleDelta().y(), wheel->globalPosition().toPoint());
    return true;
}
