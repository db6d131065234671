#pragma once
// The picture alone on the whole screen: everything but the view hidden, black behind it, and the
// window as it was before (state, place, margins, bars, panes) to come back to. The pointer hides
// over the view after a while without movement. User-interface thread only.

#include <QCursor>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QMainWindow;
class QSplitter;
class QWidget;

class TFullScreen : public QObject {
public:
    // How long the pointer stays without movement.
    static constexpr int kPointerRestMs = 2000;

    // view: what stays (its viewport turns black); splitter: the one whose sizes come back.
    TFullScreen(QMainWindow *window, QWidget *view, QSplitter *splitter);

    bool active() const { return m_active; }
    // hide: the widgets that go (those already hidden stay so afterwards); every toolbar of the
    // window goes too.
    void enter(const QList<QWidget *> &hide);
    void leave();
    // The pointer moved over the view: shown again, hidden after kPointerRestMs of rest.
    void pointerMoved();
    bool pointerHidden() const { return m_pointerHidden; }
    void setPointerRest(int ms) { m_rest.setInterval(ms); }

private:
    void hidePointer();
    void showPointer();
    QWidget *viewArea() const;
    struct TCursor {
        QPointer<QWidget> widget;
        bool own;
        QCursor cursor;
    };

    QMainWindow *m_window;
    QWidget *m_view;
    QSplitter *m_splitter;
    bool m_active = false;
    bool m_pointerHidden = false;
    Qt::WindowStates m_state;
    QRect m_geometry;
    QMargins m_margins;
    QPalette m_viewPalette;
    QList<int> m_sizes;
    QList<QPointer<QWidget>> m_hidden;
    QList<TCursor> m_cursors;
    QTimer m_rest;
};
