/*
 * Hit-tests the window's own edges and computes a resize by hand. beginResize records the held
 * edges, the start point and the starting rectangle. Each resizedTo call then moves those edges by
 * the pointer's offset from that start.
 */
#include "Frame.h"

#include <algorithm>

Qt::Edges TFrameState::edgesAt(QPoint pos, QSize size)
{
    constexpr int band = 6;
    Qt::Edges e;
    if (pos.x() < band)
        e |= Qt::LeftEdge;
    // The tests are independent, so a corner gives two edges, and a window narrower than twice the
    // band gives Left and Right together.
    if (pos.x() >= size.width() - band)
        e |= Qt::RightEdge;
    if (pos.y() < band)
        e |= Qt::TopEdge;
    if (pos.y() >= size.height() - band)
        e |= Qt::BottomEdge;
    return e;
}

void TFrameState::beginResize(Qt::Edges edges, QPoint from, const QRect &start)
{
    m_edges = edges;
    m_from = from;
    m_start = start;
}

QRect TFrameState::resizedTo(QPoint at, QSize least) const
{
    // The offset is measured from the start each time, so errors do not add up. For example, with
    // the left edge held, a start at 100 to 500 and a least width of 200, a move of +250 clamps
    // the left edge to 300.
    const QPoint d = at - m_from;
    QRect g = m_start;
    if (m_edges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + d.x(), g.right() - least.width()));
    if (m_edges & Qt::RightEdge)
        g.setRight(std::max(g.right() + d.x(), g.left() + least.width()));
    if (m_edges & Qt::TopEdge)
        g.setTop(std::min(g.top() + d.y(), g.bottom() - least.height()));
    if (m_edges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + d.y(), g.top() + least.height()));
    return g;
}
