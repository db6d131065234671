#include "MainUnit.h"
#include "StatusBarEx.h"
#include "Zoom.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>

// ---- zoom and scrolling -------------------------------------------------------------------

QSize TMainForm::ZoomSize(int pos, int w, int h)
{
    switch (pos) {
    case 0:
        return {w / 4, h / 4};
    case 1:
        return {w / 3, h / 3};
    case 2:
        return {w / 2, h / 2};
    case 3:
        return {(w / 4) * 3, (h / 4) * 3};
    case 5:
        return {(3 * w) / 2, (3 * h) / 2};
    case 6:
        return {2 * w, 2 * h};
    case 7:
        return {3 * w, 3 * h};
    case 8:
        return {4 * w, 4 * h};
    default:
        return {w, h};
    }
}

void TMainForm::TrackBar1Change()
{
    const int w = m_shown.CurrentJpeg ? m_shown.CurrentJpeg->width() : 0;
    const int h = m_shown.CurrentJpeg ? m_shown.CurrentJpeg->height() : 0;
    const QSize size = fitting() ? FitSize({w, h}, viewPixels()) : ZoomSize(ViewRate->value(), w, h);
    // The same picture keeps the point under the pointer, or the view's centre, in place; another
    // one starts where the view stands.
    QScrollBar *hBar = ScrollBox1->horizontalScrollBar(), *vBar = ScrollBox1->verticalScrollBar();
    const QSize before = Image1->size();
    const QPoint scroll(hBar->value(), vBar->value());
    const QPoint anchor = m_zoomAnchor.value_or(ScrollBox1->viewport()->rect().center());
    const bool samePicture = m_zoomSerial == m_shown.serial;
    m_zoomAnchor.reset();
    m_zoomSerial = m_shown.serial;
    Image1->setStretch(false);
    Image1->setAutoSize(true);
    Image1->setAutoSize(false);
    Image1->resizeToPixels(size);
    Image1->setStretch(true);
    // The zoom as shown and the picture's own size.
    StatusBar->setPanelText(3, w > 0 && h > 0 ? QStringLiteral("%1%  %2 × %3")
                                                    .arg(qRound(100.0 * size.width() / w))
                                                    .arg(w)
                                                    .arg(h)
                                              : QString());
    if (samePicture && before != Image1->size()) {
        const QSize view = ScrollBox1->viewport()->size();
        hBar->setValue(ScrollAfterZoom(anchor.x(), scroll.x(), before.width(), Image1->width(), view.width()));
        vBar->setValue(ScrollAfterZoom(anchor.y(), scroll.y(), before.height(), Image1->height(), view.height()));
    }
}

QSize TMainForm::viewPixels() const
{
    // The whole area, without scroll bars: a fitted picture needs none.
    return ScrollBox1->maximumViewportSize() * ScrollBox1->devicePixelRatioF();
}

void TMainForm::setFit(bool on)
{
    m_settings.FitToWindow = on;
    m_fitAction->setChecked(on);
    // The slider shows no position while the view, not a zoom step, decides the size.
    const QString sheet = on ? QStringLiteral("QSlider::groove:horizontal { height: 4px; background: palette(mid);"
                                              " border-radius: 2px; }"
                                              "QSlider::handle:horizontal { width: 0px; background: transparent; }")
                             : QString();
    if (ViewRate->styleSheet() != sheet) // every zoom step comes here
        ViewRate->setStyleSheet(sheet);
    if (on)
        for (QAction *a : Z)
            a->setChecked(false);
}

void TMainForm::FitMenuClick()
{
    setFit(!m_settings.FitToWindow);
    TrackBar1Change();
}

void TMainForm::zoomStep(int delta)
{
    // From a fitted view, the next step from the scale on show, not from the slider's.
    const int w = m_shown.CurrentJpeg ? m_shown.CurrentJpeg->width() : 0;
    zoomTo(fitting() && w > 0 ? ZoomStepFrom(double(Image1->width()) * devicePixelRatioF() / w, delta)
                              : std::clamp(ViewRate->value() + delta, 0, 8));
}

void TMainForm::zoomTo(int pos)
{
    const bool wasFitting = leaveFit();
    if (pos != ViewRate->value())
        ViewRate->setValue(pos); // redraws through valueChanged
    else if (wasFitting)
        TrackBar1Change();
    m_zoomAnchor.reset();
}

bool TMainForm::leaveFit()
{
    const bool was = fitting();
    setFit(false);
    m_fullScreenFits = false;
    return was;
}

void TMainForm::Z1Click(QAction *item)
{
    leaveFit();
    item->setChecked(true);
    ViewRate->setValue(item->data().toInt());
    TrackBar1Change();
}

void TMainForm::k1Click()
{
    m_fitAction->setChecked(m_settings.FitToWindow);
    for (QAction *a : Z)
        a->setChecked(!m_settings.FitToWindow && a->data().toInt() == ViewRate->value());
}

void TMainForm::ViewRateEnter()
{
    ScrollBox1->setFocus();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // ﾁｯﾌﾟﾋﾝﾄ表示 off: no hint in this window.
    if (event->type() == QEvent::ToolTip && !m_settings.ShowHint && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this)
        return true;
    if (frameEventFilter(watched, event) || viewEventFilter(watched, event))
        return true;
    if (watched == ViewRate && event->type() == QEvent::FocusIn) {
        ViewRateEnter();
    } else if (ScrollBox1 && watched == ScrollBox1->viewport() && event->type() == QEvent::Resize) {
        if (fitting())
            TrackBar1Change();
    } else if (ScrollBox1 && watched == ScrollBox1->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        ScrollBox1MouseDown(ScrollBox1, me->buttons(), me->modifiers(), int(me->position().x()),
                            int(me->position().y()));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::ScrollBox1MouseDown(QWidget *sender, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x,
                                    int y)
{
    // Buttons and modifiers are compared as a whole: nothing else may be held.
    const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (buttons == Qt::LeftButton && mods == Qt::NoModifier) {
        if (sender == Image1) {
            QApplication::setOverrideCursor(m_cursors[3]);
            Dragging = true;
            DragX = x;
            DragY = y;
        }
    } else if (buttons == Qt::RightButton && mods == Qt::NoModifier) {
        Explorer->setChecked(!Explorer->isChecked());
        ExplorerClick();
    } else if (buttons == Qt::LeftButton && mods == Qt::ShiftModifier) {
        m_zoomAnchor = zoomAnchor(sender, x, y);
        zoomStep(-1);
    } else if (buttons == Qt::RightButton && mods == Qt::ShiftModifier) {
        m_zoomAnchor = zoomAnchor(sender, x, y);
        zoomStep(+1);
    }
    // The title bar is the window's menu widget, first among the top bars at all times, so
    // there is nothing to move back to the top here.
}

QPoint TMainForm::zoomAnchor(QWidget *sender, int x, int y) const
{
    return sender && sender != ScrollBox1 ? sender->mapTo(ScrollBox1->viewport(), QPoint(x, y)) : QPoint(x, y);
}

void TMainForm::Image1MouseMove(Qt::KeyboardModifiers, int x, int y)
{
    if (!Dragging)
        return;
    // DragX/DragY stay put: x and y are measured on the image, which moves with the scrolling,
    // so the grabbed point stays under the pointer.
    ScrollBox1->horizontalScrollBar()->setValue(ScrollBox1->horizontalScrollBar()->value() + DragX - x);
    ScrollBox1->verticalScrollBar()->setValue(ScrollBox1->verticalScrollBar()->value() + DragY - y);
    Image1->repaint();
}

void TMainForm::Image1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    if (!Dragging)
        return;
    QApplication::restoreOverrideCursor();
    Dragging = false;
}

void TMainForm::RScrollClick()
{
    ScrollBox1->horizontalScrollBar()->setValue(ScrollBox1->horizontalScrollBar()->value() + m_settings.Scroll);
}

void TMainForm::LScrollClick()
{
    ScrollBox1->horizontalScrollBar()->setValue(ScrollBox1->horizontalScrollBar()->value() - m_settings.Scroll);
}

void TMainForm::DScrollClick()
{
    ScrollBox1->verticalScrollBar()->setValue(ScrollBox1->verticalScrollBar()->value() + m_settings.Scroll);
}

void TMainForm::UScrollClick()
{
    ScrollBox1->verticalScrollBar()->setValue(ScrollBox1->verticalScrollBar()->value() - m_settings.Scroll);
}

void TMainForm::ExplorerClick()
{
    const int total = Panel13->height();
    // A closed pane is hidden too: its lists and tree are not laid out, polished or painted.
    Panel1->setVisible(Explorer->isChecked());
    if (!Explorer->isChecked())
        Panel13->setSizes({0, total});
    else
        Panel13->setSizes({m_settings.PanelHeight, qMax(0, total - m_settings.PanelHeight)});
}
