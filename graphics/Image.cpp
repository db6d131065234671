#include "Image.h"

#include "StartTrace.h"
#include "Workers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

TImage::TImage(QWidget *parent) : QWidget(parent)
{
    // Every pixel of the control is painted by the picture or by the parent's background.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_picture.OnChange = [this] { pictureChanged(); };
}

void TImage::setStretch(bool v)
{
    if (v != m_stretch) {
        m_stretch = v;
        update();
    }
}

void TImage::setAutoSize(bool v)
{
    m_autoSize = v;
    if (v)
        pictureChanged();
}

void TImage::setTransparent(bool v)
{
    m_transparent = v;
    if (m_picture.graphic())
        m_picture.graphic()->setTransparent(v);
    update();
}

void TImage::resizeToPixels(const QSize &pixels)
{
    m_pixels = pixels;
    const qreal dpr = devicePixelRatioF();
    resize(int(std::ceil(pixels.width() / dpr)), int(std::ceil(pixels.height() / dpr)));
    update();
}

void TImage::pictureChanged()
{
    // A picture that draws part by part says when a part it was making has come.
    m_shrunk = QImage();
    m_shrunkFor = QSize();
    if (TGraphic *g = m_picture.graphic())
        g->OnChange = [this](TGraphic &) {
            m_shrunk = QImage();
            m_shrunkFor = QSize();
            update();
        };
    if (m_picture.graphic() && m_transparent)
        m_picture.graphic()->setTransparent(true);
    if (m_autoSize && m_picture.graphic()) {
        m_pixels = QSize();
        resize(m_picture.width(), m_picture.height());
    }
    update();
}

void TImage::paintEvent(QPaintEvent *event)
{
    TGraphic *g = m_picture.graphic();
    if (!g || g->isEmpty())
        return;
    QPainter painter(this);
    QRect dest = m_stretch ? rect() : QRect(0, 0, g->width(), g->height());
    const qreal dpr = devicePixelRatioF();
    if (m_stretch && m_pixels.isValid() && dpr != 1) {
        // Drawn in device pixels: the picture's pixels land on the screen's one for one.
        painter.scale(1 / dpr, 1 / dpr);
        const QRectF exposed(QPointF(event->rect().topLeft()) * dpr, QSizeF(event->rect().size()) * dpr);
        painter.setClipRect(exposed.toAlignedRect());
        dest = QRect(QPoint(0, 0), m_pixels);
    } else {
        painter.setClipRect(event->rect());
    }
    try {
        preparePaint(*g);
        if (!drawShrunk(painter, *g, dest))
            g->draw(painter, dest);
        static bool first = true;
        if (first)
            StartMark("picture-drawn");
        first = false;
    } catch (const std::exception &e) {
        // A picture that cannot be drawn would fail on every repaint: drop it and say why once.
        const QString msg = QString::fromUtf8(e.what());
        painter.end();
        m_picture.assign(nullptr);
        PostToWindow([msg] { ReportError(msg); });
    }
}

bool TImage::drawShrunk(QPainter &painter, TGraphic &g, const QRect &dest)
{
    if (!m_stretch || m_transparent || dest.width() >= g.width() || dest.height() >= g.height())
        return false;
    if (m_shrunkFor != dest.size()) {
        m_shrunkFor = dest.size();
        m_shrunk = QImage(); // the old one goes before the new one takes its memory
        m_shrunk = g.shrunk(dest.size());
    }
    if (m_shrunk.isNull())
        return false;
    painter.drawImage(dest.topLeft(), m_shrunk);
    return true;
}

void TImage::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), int(event->position().x()), int(event->position().y()));
    else
        QWidget::mousePressEvent(event);
}

void TImage::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove)
        OnMouseMove(this, event->modifiers(), int(event->position().x()), int(event->position().y()));
    else
        QWidget::mouseMoveEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), int(event->position().x()), int(event->position().y()));
    else
        QWidget::mouseReleaseEvent(event);
}
