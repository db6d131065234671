/*
 * Paints a menu with a banner strip on its left: the constructor's left margin keeps the items
 * clear of the strip, and each paint draws the gradient and the turned text over it after QMenu's
 * own drawing.
 */
#include "BannerMenu.h"

#include "Gradient.h"

#include <QPainter>

namespace {
constexpr int kBannerWidth = 22;
}

TBannerMenu::TBannerMenu(const QString &banner, QWidget *parent) : QMenu(parent), m_banner(banner)
{
    setContentsMargins(kBannerWidth, 0, 0, 0);
}

void TBannerMenu::paintEvent(QPaintEvent *event)
{
    QMenu::paintEvent(event);
    QPainter p(this);
    const QRect strip(0, 0, kBannerWidth, height());
    PaintGradient(p, strip, TGradDirection::BottomToTop, QColor(0, 0, 128), QColor(90, 120, 200));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::white);
    // Read from the bottom up, as such banners are.
    p.translate(0, height());
    p.rotate(-90);
    // After the turn, x runs up from the bottom edge, so the text box is the menu's height less 4
    // pixels at each end.
    p.drawText(QRect(4, 0, height() - 8, kBannerWidth), Qt::AlignLeft | Qt::AlignVCenter, m_banner);
}
