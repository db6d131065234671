/*
 * Builds and runs the archive balloon window. The constructor draws the two entry icons in code,
 * cuts the fixed-size window to the Balloon outline and sets up the sorted list and the close
 * button; paintEvent strokes that same path, so the drawn edge matches the cut. Each entry stores
 * its image index in Qt::UserRole, and openSelected compares it with 0 for a click or keyboard
 * move and with 1 for a double click before calling OnOpenMember. placeAt records each position
 * the program sets, so moveEvent reports only the user's moves.
 */
#include "LZHPanelUnit1.h"

#include "Exceptions.h"
#include "ShellNamespace.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Balloon geometry in pixels: the tip's left edge, the band at the top the tip fills above the
// body, and the corner size, which Balloon halves into a radius.
const int TipIndent = 15;
const int TipHeight = 9;
const int Corner = 20;

// A page with a folded corner, as both icons start.
void drawPage(QPainter &p, qreal s)
{
    // Coordinates are sixteenths of s, so one drawing serves both sizes; at s = 32 the fold runs
    // from x = 20 to x = 28.
    QPainterPath page;
    page.moveTo(2 * s / 16, 1 * s / 16);
    page.lineTo(10 * s / 16, 1 * s / 16);
    page.lineTo(14 * s / 16, 5 * s / 16);
    page.lineTo(14 * s / 16, 15 * s / 16);
    page.lineTo(2 * s / 16, 15 * s / 16);
    page.closeSubpath();
    // The pen is one sixteenth of the icon wide: 1 px at 16, 2 px at 32.
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), s / 16));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(10 * s / 16, 1 * s / 16), QPointF(10 * s / 16, 5 * s / 16));
    p.drawLine(QPointF(10 * s / 16, 5 * s / 16), QPointF(14 * s / 16, 5 * s / 16));
}

QPixmap drawIcon(int index, int size)
{
    QPixmap pm(size, size);
    // Only the page is painted, so the corners around it must start out transparent rather than
    // with whatever the pixmap held.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    drawPage(p, s);
    // Index 0 draws the picture icon; any other index draws the program-window icon.
    if (index == 0) {
        // A small picture (sky, hill, sun) and a paintbrush across it.
        const QRectF pic(3.5 * s / 16, 6 * s / 16, 8 * s / 16, 6 * s / 16);
        p.setPen(Qt::NoPen);
        p.fillRect(pic, QColor(0x80, 0xC0, 0xFF));
        QPainterPath hill;
        hill.moveTo(pic.bottomLeft());
        // The control point sits one sixteenth above the picture's centre, so the hill bulges
        // upward.
        hill.quadTo(pic.center() + QPointF(0, -s / 16), pic.bottomRight());
        p.fillPath(hill, QColor(0x30, 0xA0, 0x40));
        p.setBrush(QColor(0xFF, 0xD0, 0x20));
        p.drawEllipse(QPointF(pic.right() - 1.5 * s / 16, pic.top() + 1.5 * s / 16), s / 16, s / 16);
        p.setPen(QPen(QColor(0xA0, 0x60, 0x20), 1.5 * s / 16, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15 * s / 16, 7 * s / 16), QPointF(9 * s / 16, 13 * s / 16));
        p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2 * s / 16, Qt::SolidLine, Qt::RoundCap));
        // A wide pen with a round cap turns this single point into a round dot at the brush's tip.
        p.drawPoint(QPointF(8.5 * s / 16, 13.5 * s / 16));
    } else {
        // A small program window: title bar and body.
        const QRectF win(3.5 * s / 16, 6 * s / 16, 8 * s / 16, 7 * s / 16);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), s / 16));
        p.setBrush(QColor(0xF0, 0xF0, 0xF0));
        p.drawRect(win);
        p.fillRect(QRectF(win.left(), win.top(), win.width(), 2 * s / 16), QColor(0x20, 0x40, 0xA0));
    }
    return pm;
}

} // namespace

namespace {

// The list; a selection moved by keyboard opens the picture as a click does.
class TEntryList : public QListWidget {
public:
    TEntryList(QWidget *parent, std::function<void()> moved) : QListWidget(parent), m_moved(std::move(moved)) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Only a key that changes the current item reports a move; a key pressed at the end of the
        // list, which moves nothing, opens nothing again.
        const QListWidgetItem *before = currentItem();
        QListWidget::keyPressEvent(event);
        if (currentItem() != before && m_moved)
            m_moved();
    }

private:
    std::function<void()> m_moved;
};

} // namespace

// Frameless, so the mask set below is the whole visible shape of the window.
TLZHPanel::TLZHPanel(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("LZHPanel"));
    // The mask is computed only once, from this size, so the size must not change afterwards.
    setFixedSize(270, 153);
    QFont f = QApplication::font();
    // The listed family comes first, and the application's own font serves as the fallback.
    f.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QApplication::font().family()});
    f.setPixelSize(12);
    setFont(f);
    // toFillPolygon flattens the curves and toPolygon rounds them to whole pixels, the form a
    // QRegion takes.
    setMask(QRegion(Balloon(size()).toFillPolygon().toPolygon()));

    for (int i = 0; i < 2; ++i) {
        LZHSmallList[i].addPixmap(drawIcon(i, 16));
        LZHSmallList[i].addPixmap(drawIcon(i, 32));
    }

    // Keyboard moves call ListViewClick directly, without the Guarded wrapper that the mouse
    // signals get.
    ListView = new TEntryList(this, [this] { ListViewClick(); });
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setGeometry(8, 18, 250, 111);
    ListView->setFrameShape(QFrame::NoFrame);
    ListView->setViewMode(QListView::ListMode);
    ListView->setIconSize(QSize(16, 16));
    ListView->setSortingEnabled(true);
    ListView->setToolTip(QStringLiteral("画像ファイルはシングルクリックで開きます。\nダブルクリックすると、拡張子に関連付けられた\n"
                                        "アプリケーションから開きます。"));
    // Pictures open only on index 0 and other entries only on index 1, so each item responds to
    // only one of these two signals.
    connect(ListView, &QListWidget::clicked, this, Guarded([this] { ListViewClick(); }));
    connect(ListView, &QListWidget::doubleClicked, this, Guarded([this] { ListViewDblClick(); }));

    GradBtn1 = new TGradBtn(this);
    GradBtn1->setObjectName(QStringLiteral("GradBtn1"));
    // The list covers y 18 to 129 and the button y 129 to 145, inside the 153-pixel height.
    GradBtn1->setGeometry(8, 129, 250, 16);
    GradBtn1->Caption = QStringLiteral("Close");
    GradBtn1->OnMouseEnter = [this] { GradBtn1MouseEnter(); };
    GradBtn1->OnMouseLeave = [this] { GradBtn1MouseLeave(); };
    GradBtn1->OnClick = [this] { GradBtn1Click(); };
}

QPainterPath TLZHPanel::Balloon(const QSize &size)
{
    QPainterPath body;
    // The body starts below the tip band; at 270×153 it is the rectangle (0, 9, 270, 144) with
    // 10-pixel corners.
    body.addRoundedRect(QRectF(0, TipHeight, size.width(), size.height() - TipHeight), Corner / 2.0, Corner / 2.0);
    QPainterPath tip;
    tip.moveTo(TipIndent, 0);
    // The tip's base lies at TipHeight + 1, one pixel inside the body, so the union has no seam;
    // it runs from x = 21 to x = 37.
    tip.lineTo(TipIndent + 6, TipHeight + 1);
    tip.lineTo(TipIndent + 22, TipHeight + 1);
    tip.closeSubpath();
    return body.united(tip);
}

namespace {

// Entries in the order a file manager shows names, the order the pages are stepped through
// (page2 before page10).
class TEntryItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem &other) const override
    {
        return CompareFileNames(text(), other.text()) < 0;
    }
};

} // namespace

void TLZHPanel::AddEntry(const QString &name, int imageIndex)
{
    // Any index other than 1 shows the picture icon, but the raw index is stored, so an entry
    // added with 2 opens on neither click.
    auto *item = new TEntryItem(LZHSmallList[imageIndex == 1 ? 1 : 0], name);
    item->setData(Qt::UserRole, imageIndex);
    ListView->addItem(item);
}

int TLZHPanel::ImageIndex(const QListWidgetItem *item)
{
    // A null item gives −1, which matches neither index that openSelected looks for.
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void TLZHPanel::GradBtn1MouseEnter()
{
    GradBtn1->setColors(QColor(0x80, 0x80, 0xFF), Qt::white); // $FF8080 in blue-green-red order
}

void TLZHPanel::GradBtn1MouseLeave()
{
    GradBtn1->setColors(Qt::white, Qt::white);
}

void TLZHPanel::openSelected(int wantedIndex)
{
    const QList<QListWidgetItem *> selected = ListView->selectedItems();
    // Only the first selected item counts, and the window title is passed as the archive.
    if (selected.isEmpty() || ImageIndex(selected.first()) != wantedIndex || !OnOpenMember)
        return;
    OnOpenMember(selected.first()->text(), windowTitle());
}

void TLZHPanel::SelectEntry(const QString &name)
{
    const QList<QListWidgetItem *> found = ListView->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty()) {
        // This does not go through keyPressEvent, so selecting an entry here opens nothing.
        ListView->setCurrentItem(found.first());
        ListView->scrollToItem(found.first());
    }
}

void TLZHPanel::placeAt(const QPoint &at)
{
    // Recorded before the move, so moveEvent finds pos() equal to m_placed and reports nothing.
    m_placed = at;
    move(at);
}

void TLZHPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Any other place it comes to while on screen is the user's (a drag, the window manager's keys).
    if (isVisible() && pos() != m_placed) {
        m_placed = pos();
        if (OnMovedByUser)
            OnMovedByUser(pos());
    }
}

void TLZHPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Also runs when the close button hides the window.
    if (OnHide)
        OnHide();
}

void TLZHPanel::ListViewClick()
{
    openSelected(0);
}

void TLZHPanel::ListViewDblClick()
{
    openSelected(1);
}

void TLZHPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = Balloon(size());
    p.fillPath(outline, palette().color(QPalette::Base));
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
    p.drawPath(outline);
}

void TLZHPanel::mousePressEvent(QMouseEvent *event)
{
    // Only a left press is forwarded; moves and releases are forwarded whatever the button.
    if (event->button() == Qt::LeftButton)
        m_drag.press(this, event);
}

void TLZHPanel::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(this, event);
}

void TLZHPanel::mouseReleaseEvent(QMouseEvent *)
{
    m_drag.release();
}
