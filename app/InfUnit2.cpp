/*
 * Builds the notice shown before an automatic slideshow: a sentence with the start picture placed
 * inside it, a "次回から表示しない" check box, and the OK and Cancel row that FinishOkCancelDialog adds.
 * SlideshowPicture paints the toolbar button's pictures, so the notice shows the same triangle as
 * the button it names.
 */
#include "InfUnit2.h"

#include "DialogRow.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

QIcon SlideshowPicture(int index)
{
    // Drawn, like the pane's buttons: no theme holds these, and Xvfb has no theme at all.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    // Any index other than 0 gives the stop square, not only 1.
    if (index == 0) {
        p.setBrush(QColor(60, 150, 60));
        const QPointF play[] = {{5.5, 3.5}, {16.5, 10}, {5.5, 16.5}};
        p.drawPolygon(play, 3);
    } else {
        p.setBrush(QColor(200, 60, 50));
        p.drawRect(QRectF(4.5, 4.5, 11, 11));
    }
    return QIcon(pixmap);
}

TInfForm2::TInfForm2(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("自動ｽﾗｲﾄﾞｼｮｰ"));
    // Title bar only, with no close or other system buttons; these flags replace any set before.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QHBoxLayout;
    text->addWidget(new QLabel(QStringLiteral("途中で止めるには、ﾂｰﾙﾊﾞｰの"), this));
    auto *picture = new QLabel(this);
    // Drawn at 20x20 and shown at that size, so the icon is not scaled.
    picture->setPixmap(SlideshowPicture(0).pixmap(20, 20));
    picture->setFixedSize(20, 20);
    text->addWidget(picture);
    text->addWidget(new QLabel(QStringLiteral("ﾎﾞﾀﾝを押してください。"), this));
    text->addStretch();
    layout->addLayout(text);
    CheckBox1 = new QCheckBox(QStringLiteral("次回から表示しない"), this);
    layout->addWidget(CheckBox1);
    FinishOkCancelDialog(this, layout);
}
