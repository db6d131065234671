#include "Splash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace {

QPointer<TSplash> g_current;
QElapsedTimer g_clock;
bool g_shownOnce = false; // the start has had its splash (or its window)

// 0xFF8080 as the colour value stores it: blue 255, green and red 128.
const QColor kFrame(128, 128, 255);
const QColor kSilver(192, 192, 192);

QFont serif(int pixels)
{
    QFont f(QStringLiteral("Times New Roman"));
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(pixels);
    f.setBold(true);
    return f;
}

} // namespace

TSplash::TSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Pictlane Type II"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(176, 106);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    g_current = this;
}

TSplash::~TSplash() = default;

TSplash *TSplash::current()
{
    return g_current;
}

void TSplash::closeCurrent()
{
    g_shownOnce = true; // the window is up: no splash after it
    if (g_current)
        g_current->close();
}

void TSplash::startClock()
{
    g_clock.start();
    g_shownOnce = false;
}

void TSplash::checkpoint(const QString &status, int slowMs)
{
    if (!g_current) {
        if (g_shownOnce || !g_clock.isValid() || g_clock.elapsed() < slowMs)
            return;
        g_shownOnce = true;
        (new TSplash)->show(); // deletes itself when closed
    }
    g_current->setStatus(status);
    QCoreApplication::processEvents(); // so that it shows, with its new text
}

void TSplash::setStatus(const QString &text)
{
    m_status = text;
    repaint();
}

void TSplash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kSilver);
    p.setPen(QPen(kFrame, 3));
    p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    p.setFont(serif(24));
    // The title and its shadow, two pixels right and down.
    p.setPen(kSilver);
    p.drawText(QRect(14, 10, 160, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Pictlane"));
    p.setPen(kFrame);
    p.drawText(QRect(12, 8, 160, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Pictlane"));
    p.setFont(serif(16));
    p.drawText(QRect(12, 40, 160, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" TypeII Edition"));
    QFont status = font();
    status.setBold(true);
    status.setPixelSize(12);
    p.setFont(status);
    p.drawText(QRect(6, 78, 164, 20), Qt::AlignCenter, m_status);
}
