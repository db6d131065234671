/*
 * Turns wheel turns in the owner's window into notches through an application-wide event filter.
 * eventFilter picks which events count, Roll adds up their deltas in m_rest and calls Onwheel.
 * m_passed and m_passedStamp follow one pass-through event as it propagates to its parents.
 */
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

// A delta against the stored remainder resets it. Deltas of 40, 40, 40 report 0, 0 and then 1
// notch, leaving a rest of 0. A delta of -130 gives -1 with a rest of -10, and a following +60
// starts from 0.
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
    if (!w)
        return false;
    // Other top-level windows count only when they are listed in Companions.
    const bool companion = w->window() != m_owner && Companions.contains(w->window());
    if (w->window() != m_owner && !companion)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (wheel->angleDelta().y() == 0)
        return false; // sideways: the widget's own
    // The same event at the same time is the one let through, now propagating to a parent, so it
    // is left alone.
    if (event == m_passed && wheel->timestamp() == m_passedStamp)
        return false;
    if (passes(w)) {
        m_passed = event;
        m_passedStamp = wheel->timestamp();
        return false;
    }
    // Over a companion it counts as over the owner's client area, where the wheel steps.
    Roll(wheel->angleDelta().y(), companion ? m_owner->mapToGlobal(QPoint(0, 0)) : wheel->globalPosition().toPoint());
    return true;
}
