/*
 * Switches the window to the view alone on the whole screen and back. enter saves the state,
 * geometry, margins, splitter sizes and view palette, and leave gives them back. While active,
 * pointerMoved restarts a single-shot timer whose timeout hides the pointer over every widget of
 * the view. showPointer restores each widget's own cursor or unsets the ones it did not set.
 */
#include "FullScreen.h"

#include "Exceptions.h"

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QSplitter>
#include <QToolBar>

TFullScreen::TFullScreen(QMainWindow *window, QWidget *view, QSplitter *splitter)
    : QObject(window), m_window(window), m_view(view), m_splitter(splitter)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(kPointerRestMs);
    connect(&m_rest, &QTimer::timeout, this, Guarded([this] { hidePointer(); }));
}

void TFullScreen::enter(const QList<QWidget *> &hide)
{
    // A second enter is ignored so that the saved state is not overwritten by the full-screen one.
    if (m_active)
        return;
    m_active = true;
    m_state = m_window->windowState();
    m_geometry = m_window->geometry();
    m_margins = m_window->contentsMargins();
    m_sizes = m_splitter->sizes();
    QList<QWidget *> going = hide;
    for (QToolBar *bar : m_window->findChildren<QToolBar *>())
        going.append(bar);
    m_hidden.clear();
    // Only widgets visible now are hidden and remembered, so leave shows exactly these.
    for (QWidget *w : going)
        if (w && !w->isHidden()) {
            m_hidden.append(w);
            w->hide();
        }
    QWidget *area = viewArea();
    m_viewPalette = area->palette();
    QPalette black = m_viewPalette;
    black.setColor(QPalette::Window, Qt::black);
    area->setPalette(black);
    m_window->setContentsMargins(0, 0, 0, 0);
    m_window->showFullScreen();
    // Shows the pointer and starts the rest timer, so the pointer hides after kPointerRestMs
    // without movement.
    pointerMoved();
}

void TFullScreen::leave()
{
    if (!m_active)
        return;
    m_active = false;
    // The timer is stopped first so that no timeout hides the pointer once the view is back to
    // normal.
    m_rest.stop();
    showPointer();
    viewArea()->setPalette(m_viewPalette);
    m_window->setContentsMargins(m_margins);
    m_window->setWindowState(m_state);
    // A maximised or full-screen state sets its own geometry, so the saved rectangle is applied
    // only to a window that was neither.
    if (!(m_state & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        m_window->setGeometry(m_geometry);
    // QPointer is null for a widget deleted meanwhile, which is skipped.
    for (const QPointer<QWidget> &w : m_hidden)
        if (w)
            w->show();
    m_hidden.clear();
    m_splitter->setSizes(m_sizes);
}

QWidget *TFullScreen::viewArea() const
{
    // A scroll area paints its background in its viewport.
    if (auto *scroll = qobject_cast<QAbstractScrollArea *>(m_view))
        return scroll->viewport();
    return m_view;
}

void TFullScreen::pointerMoved()
{
    if (!m_active)
        return;
    showPointer();
    m_rest.start();
}

void TFullScreen::hidePointer()
{
    if (!m_active || m_pointerHidden)
        return;
    // Every widget of the view that shows a pointer of its own (the picture has one) keeps it
    // for afterwards.
    QList<QWidget *> widgets{m_view};
    widgets += m_view->findChildren<QWidget *>();
    m_cursors.clear();
    for (QWidget *w : widgets) {
        // WA_SetCursor records whether the widget set a cursor itself, so showPointer can restore
        // that one or else unset it to inherit again.
        m_cursors.append({w, w->testAttribute(Qt::WA_SetCursor), w->cursor()});
        w->setCursor(Qt::BlankCursor);
    }
    m_pointerHidden = true;
}

void TFullScreen::showPointer()
{
    if (!m_pointerHidden)
        return;
    for (const TCursor &c : m_cursors) {
        if (!c.widget)
            continue;
        if (c.own)
            c.widget->setCursor(c.cursor);
        else
            c.widget->unsetCursor();
    }
    m_cursors.clear();
    m_pointerHidden = false;
}
