#pragma once
// The state of the window's own frame (it draws its title bar and edges): a resize by hand where
// the window manager takes none, and what a roll-up put away.

#include <QPoint>
#include <QRect>

class TFrameState {
public:
    // The height of a window rolled up to its title.
    static constexpr int kRolledHeight = 28;
    // The edges a point of a window of that size lies on (a band of 6 pixels along each).
    static Qt::Edges edgesAt(QPoint pos, QSize size);

    // A resize by hand: the edges held, from where (global), the geometry it started from.
    void beginResize(Qt::Edges edges, QPoint from, const QRect &start);
    void endResize() { m_edges = {}; }
    bool resizing() const { return bool(m_edges); }
    // The geometry with the held edges moved to the pointer at (global), never below least.
    QRect resizedTo(QPoint at, QSize least) const;

    // The height and status bar a roll-up put away, given back when it rolls down.
    int RolledHeight = 0;
    bool RolledStatusBar = true;

private:
    Qt::Edges m_edges;
    QPoint m_from;
    QRect m_start;
};
