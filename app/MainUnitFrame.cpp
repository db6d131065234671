/*
 * Gives the frameless main window its own frame and caption: edge resizing by mouse, a window menu
 * opened from the caption icon or by a right click on the bar, drawn caption buttons with a
 * roll-up mode, and an active or inactive caption colour. It also builds the view and settings
 * menu with its bar and hint toggles, and opens the help and tip windows. A resize is handed to
 * the window manager through startSystemResize and falls back to m_frame, which later mouse moves
 * then drive. The roll-up state is RollUpButton's checked state, and RollUpButtonClick,
 * resizeEvent, changeEvent and both menus read it. While it is checked the height is pinned and
 * maximising is refused.
 */
#include "MainUnit.h"

#include "Exceptions.h"
#include "Frame.h"
#include "HelpWindow.h"
#include "KeyUnit.h"
#include "MsgBox.h"
#include "OnePoint.h"
#include "Placement.h"
#include "SSImage.h"
#include "StatusBarEx.h"
#include "TitleBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QLabel>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

// ---- window frame -------------------------------------------------------------------------

void TMainForm::mousePressEvent(QMouseEvent *event)
{
    // The whole screen has no edges to pull.
    const Qt::Edges edges = isFullScreen() ? Qt::Edges() : TFrameState::edgesAt(event->position().toPoint(), size());
    // Through the window manager; where it will not, by hand.
    if (event->button() == Qt::LeftButton && edges && !(windowHandle() && windowHandle()->startSystemResize(edges)))
        m_frame.beginResize(edges, event->globalPosition().toPoint(), geometry());
    // The press is passed on whether or not a resize began, so the base class still sees it.
    QMainWindow::mousePressEvent(event);
}

void TMainForm::mouseReleaseEvent(QMouseEvent *event)
{
    // Every release ends the resize by hand that a press may have begun, whichever button is let
    // go.
    m_frame.endResize();
    QMainWindow::mouseReleaseEvent(event);
}

void TMainForm::mouseMoveEvent(QMouseEvent *event)
{
    // Only while a resize by hand runs and the left button is still held. The geometry comes from
    // m_frame and is bounded by the larger of the layout's size hint and the set minimum size.
    // Returning here skips the cursor logic and the base handler for the whole drag.
    if (m_frame.resizing() && (event->buttons() & Qt::LeftButton)) {
        setGeometry(m_frame.resizedTo(event->globalPosition().toPoint(), minimumSizeHint().expandedTo(minimumSize())));
        return;
    }
    // This is the same edge test as the press, so the cursor shows the resize that a press at this
    // point would start. In the whole screen no edge is found and the cursor is reset.
    const Qt::Edges e = isFullScreen() ? Qt::Edges() : TFrameState::edgesAt(event->position().toPoint(), size());
    // Corners are tested before single edges: a corner sets two flags and would otherwise take the
    // horizontal or vertical cursor.
    if ((e & Qt::LeftEdge && e & Qt::TopEdge) || (e & Qt::RightEdge && e & Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if ((e & Qt::RightEdge && e & Qt::TopEdge) || (e & Qt::LeftEdge && e & Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (e & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (e & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QMainWindow::mouseMoveEvent(event);
}

// ---- the title bar's window menu and icon ---------------------------------------------------

void TMainForm::buildWindowMenu()
{
    // Parented to this form, so the menu lives and dies with it.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // NormalizeMenu and MaximizeMenu both run the same toggle. PopupMenu1Popup enables only the
    // entry that fits the current state, so each does what its caption says.
    NormalizeMenu =
        PopupMenu1->addAction(QStringLiteral("元のｻｲｽﾞに戻す(&R)"), this, Guarded([this] { MaximizeMenuClick(); }));
    PopupMenu1->addAction(QStringLiteral("最小化(&N)"), this, Guarded([this] { MiniMizeButtonClick(); }));
    MaximizeMenu = PopupMenu1->addAction(QStringLiteral("最大化(&X)"), this, Guarded([this] { MaximizeMenuClick(); }));
    PopupMenu1->addSeparator();
    QAction *help = PopupMenu1->addAction(QStringLiteral("ﾍﾙﾌﾟ(&H)"), this, Guarded([this] { HelpMenuClick(); }));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    PopupMenu1->addAction(QStringLiteral("閉じる(&C)"), this, Guarded([this] { N15Click(); }));
    // Entry states are set afresh each time the menu is about to open rather than kept in step as
    // the window changes.
    connect(PopupMenu1, &QMenu::aboutToShow, this, Guarded([this] { PopupMenu1Popup(); }));
    // These filters let this form see clicks on the icon, clicks that reach the open menu, and the
    // bar's right click; frameEventFilter acts on them.
    Image2->installEventFilter(this);
    PopupMenu1->installEventFilter(this);
    Bar1->installEventFilter(this);
}

void TMainForm::Image2Click()
{
    // The time of the click is kept because the second click of a double click lands on the open
    // menu, not the icon; frameEventFilter compares against this timer.
    m_iconClicked.start();
    // Opens at the icon's bottom-left corner, just below it.
    PopupMenu1->popup(Image2->mapToGlobal(QPoint(0, Image2->height())));
}

void TMainForm::PopupMenu1Popup()
{
    // Maximise stays off while rolled up, in line with WinStateButtonClick refusing it then.
    const bool rolled = RollUpButton && RollUpButton->isChecked();
    MaximizeMenu->setEnabled(!isMaximized() && !rolled);
    NormalizeMenu->setEnabled(isMaximized());
}

void TMainForm::WinStateButtonClick()
{
    // Never while rolled up: the height is pinned then.
    if (RollUpButton && RollUpButton->isChecked())
        return;
    // A toggle: a maximised window is restored, any other is maximised.
    isMaximized() ? showNormal() : showMaximized();
}

void TMainForm::MaximizeMenuClick()
{
    WinStateButtonClick();
}

void TMainForm::MiniMizeButtonClick()
{
    showMinimized();
}

void TMainForm::ExitButtonClick()
{
    close();
}

void TMainForm::N15Click()
{
    close();
}

// Returns true only when it consumed the event; all other cases go on to the watched object.
bool TMainForm::frameEventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == Image2 && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        // Only left presses and left double clicks are taken on the icon; other buttons reach the
        // icon as usual.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        // The icon's own: a double click there closes, it never maximises as the bar's would.
        if (type == QEvent::MouseButtonDblClick)
            ExitButtonClick();
        else
            Image2Click();
        return true;
    }
    if (watched == PopupMenu1 && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        // The menu took the mouse with the first click on the icon, so the second click of a
        // double click comes here, outside the menu.
        const auto *me = static_cast<QMouseEvent *>(event);
        // The icon's rectangle is built in global coordinates to compare with the menu event's
        // global position.
        const QRect icon(Image2->mapToGlobal(QPoint(0, 0)), Image2->size());
        // With a 400 ms double-click interval, a second click on the icon 250 ms after the first
        // closes the window. At 600 ms, or outside the icon, the click falls through to the menu's
        // own handling.
        if (me->button() == Qt::LeftButton && icon.contains(me->globalPosition().toPoint()) &&
            m_iconClicked.isValid() && m_iconClicked.elapsed() <= QApplication::doubleClickInterval()) {
            // The menu is hidden before closing so it is not left open over a closing window.
            PopupMenu1->hide();
            ExitButtonClick();
            return true;
        }
    }
    // A double click on the buttons' strip toggles maximise, as a double click on the caption
    // does.
    if (watched == Panel10 && type == QEvent::MouseButtonDblClick) {
        WinStateButtonClick();
        return true;
    }
    // A right press anywhere on the bar opens the window menu at the pointer rather than at the
    // icon.
    if (watched == Bar1 && type == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        PopupMenu1->popup(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    }
    return false;
}

// ---- the title bar's buttons, roll-up, activation --------------------------------------------

namespace {

// The kinds of picture titlePicture can draw for the caption buttons.
enum class TitlePicture { Help, RollUp, RollDown, Minimize, Maximize, Restore, Exit };

// Drawn: no icon theme is there to ask on a bare X server.
QIcon titlePicture(TitlePicture kind)
{
    // Every picture is drawn in this 16 by 14 space on a transparent ground, in black with a 1.5
    // pixel pen.
    QPixmap pixmap(16, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1.5));
    switch (kind) {
    case TitlePicture::Help: {
        // Bold by drawing twice a pixel apart: the window's own face, where a bold one would be
        // loaded for this alone at start.
        QFont f = p.font();
        f.setPixelSize(12);
        p.setFont(f);
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("?"));
        p.drawText(pixmap.rect().translated(1, 0), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case TitlePicture::RollUp:
    case TitlePicture::RollDown: {
        p.setBrush(Qt::black);
        const bool up = kind == TitlePicture::RollUp;
        // RollUp puts the base at y 10 and the apex at y 4, so it points up. RollDown swaps them
        // (base 4, apex 10), so it points down.
        const QPointF tri[] = {{3.5, up ? 10.0 : 4.0}, {12.5, up ? 10.0 : 4.0}, {8.0, up ? 4.0 : 10.0}};
        p.drawPolygon(tri, 3);
        break;
    }
    case TitlePicture::Minimize:
        // A single line near the bottom, at y 11.
        p.drawLine(QPointF(3.5, 11), QPointF(12.5, 11));
        break;
    case TitlePicture::Maximize:
        // A 9 by 9 box with a second line one pixel under its top edge, which thickens the top.
        p.drawRect(QRectF(3.5, 2.5, 9, 9));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 3.5));
        break;
    case TitlePicture::Restore:
        // Two 7 by 6 boxes, the second moved 2 left and 3 down, overlapping.
        p.drawRect(QRectF(5.5, 2.5, 7, 6));
        p.drawRect(QRectF(3.5, 5.5, 7, 6));
        break;
    case TitlePicture::Exit:
        // Two diagonals crossing at (8, 7).
        p.drawLine(QPointF(4, 3), QPointF(12, 11));
        p.drawLine(QPointF(12, 3), QPointF(4, 11));
        break;
    }
    return QIcon(pixmap);
}

} // namespace

QWidget *TMainForm::buildTitleButtons()
{
    // The strip is a child of Bar1 and holds the caption buttons in one row.
    Panel10 = new QWidget(Bar1);
    Panel10->setFixedWidth(108);
    auto *row = new QHBoxLayout(Panel10);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    // Each button gets a drawn icon, a tooltip, auto-raise, a 20 by 18 size, and a Guarded call to
    // the given member on click. Buttons are appended in call order, so the calls below set the
    // left-to-right order.
    const auto button = [&](TitlePicture picture, const QString &hint, void (TMainForm::*click)()) {
        auto *b = new QToolButton(Panel10);
        b->setIcon(titlePicture(picture));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setFixedSize(20, 18);
        // The member pointer is captured by value, so it stays valid after the helper returns.
        connect(b, &QToolButton::clicked, this, Guarded([this, click] { (this->*click)(); }));
        row->addWidget(b);
        return b;
    };
    PopupMenu2 = new QMenu(this);
    PopupMenu2->addAction(QStringLiteral("ﾍﾙﾌﾟの目次(&C)"), this, Guarded([this] { HelpMenuClick(); }));
    // The version entry calls SettingMenuClick with true; the settings entry uses its default
    // argument.
    PopupMenu2->addAction(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"), this, Guarded([this] { SettingMenuClick(true); }));
    PopupMenu2->addAction(QStringLiteral("設定(&S)"), this, Guarded([this] { SettingMenuClick(); }));
    ToolbarButton972 = button(TitlePicture::Help, QStringLiteral("ﾍﾙﾌﾟ"), &TMainForm::HelpMenuClick);
    ToolbarButton972->setMenu(PopupMenu2);
    // The button's main part runs HelpMenuClick and its arrow opens PopupMenu2.
    ToolbarButton972->setPopupMode(QToolButton::MenuButtonPopup);
    ToolbarButton972->setFixedWidth(28);
    RollUpButton = button(TitlePicture::RollUp, QStringLiteral("ウインドウ・ロールアップ"), &TMainForm::RollUpButtonClick);
    // Its checked state is the roll-up state that the rest of this file reads.
    RollUpButton->setCheckable(true);
    MiniMizeButton = button(TitlePicture::Minimize, QStringLiteral("最小化"), &TMainForm::MiniMizeButtonClick);
    WinStateButton = button(TitlePicture::Maximize, QStringLiteral("最大化"), &TMainForm::WinStateButtonClick);
    ExitButton = button(TitlePicture::Exit, QStringLiteral("終了"), &TMainForm::ExitButtonClick);
    // The double click on the buttons' strip is the caption's.
    Panel10->installEventFilter(this);
    return Panel10;
}

void TMainForm::Panel11DblClick()
{
    // WinStateButton is disabled while rolled up, so a double click then does nothing.
    if (WinStateButton->isEnabled())
        WinStateButtonClick();
}

void TMainForm::RollUpButtonClick()
{
    // The button has already flipped its check when clicked fires, so checked here means roll up
    // now.
    if (RollUpButton->isChecked()) {
        // A maximised window has no height of its own to roll: it is restored first.
        if (isMaximized())
            WinStateButtonClick();
        // The status bar's visibility and the height are kept in m_frame so unrolling can put both
        // back.
        m_frame.RolledStatusBar = !StatusBar->isHidden();
        StatusBar->hide();
        m_frame.RolledHeight = height();
        // Minimise and maximise are refused while rolled up; unrolling enables them again.
        MiniMizeButton->setEnabled(false);
        WinStateButton->setEnabled(false);
        RollUpButton->setIcon(titlePicture(TitlePicture::RollDown));
        // The bars and the view below the title would hold the window taller: they are cut.
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
        setMinimumSize(0, 0);
        resize(width(), TFrameState::kRolledHeight);
    } else {
        MiniMizeButton->setEnabled(true);
        WinStateButton->setEnabled(true);
        RollUpButton->setIcon(titlePicture(TitlePicture::RollUp));
        // The default constraint is restored so the minimum size follows the layout again.
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        resize(width(), m_frame.RolledHeight);
        StatusBar->setVisible(m_frame.RolledStatusBar);
    }
    // Lets the pending resize and show or hide take effect before the click handler returns.
    QApplication::processEvents();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // While rolled up, any other height from the user or the window manager is forced back to
    // kRolledHeight; the width may still change.
    if (RollUpButton && RollUpButton->isChecked() && height() != TFrameState::kRolledHeight)
        resize(width(), TFrameState::kRolledHeight);
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Bar1 is null until the caption is built. Change events arriving before that are ignored,
    // since the code below uses Bar1, WinStateButton and RollUpButton.
    if (!Bar1)
        return;
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            AppEvents1Activate();
        else
            AppEvents1Deactivate();
    } else if (event->type() == QEvent::WindowStateChange) {
        // However the state changed (the button, the menu, the window manager), the button says
        // what it will do next.
        WinStateButton->setIcon(titlePicture(isMaximized() ? TitlePicture::Restore : TitlePicture::Maximize));
        WinStateButton->setToolTip(isMaximized() ? QStringLiteral("元のｳｲﾝﾄﾞｳｻｲｽﾞに戻す") : QStringLiteral("最大化"));
        // Maximised by the window manager while rolled up: unroll, so the height is not pinned.
        if (isMaximized() && RollUpButton->isChecked()) {
            // Unchecked first, because RollUpButtonClick reads the checked state to choose the
            // unroll branch.
            RollUpButton->setChecked(false);
            RollUpButtonClick();
        }
    }
}

void TMainForm::AppEvents1Activate()
{
    // The active caption gets a fixed mid grey (0xA0 in each channel).
    static_cast<TTitleBar *>(Bar1)->setTopColor(QColor(0xA0, 0xA0, 0xA0));
}

void TMainForm::AppEvents1Deactivate()
{
    // The inactive caption takes the palette's button colour.
    static_cast<TTitleBar *>(Bar1)->setTopColor(palette().color(QPalette::Button));
}

// ---- the view and settings menu, bars and hints ----------------------------------------------

void TMainForm::buildModeMenu()
{
    // Each entry is a checkable action calling the given member. Its tick is set in ModeMenuPopup
    // from the real state, not toggled here.
    const auto check = [this](QMenu *menu, const QString &caption, void (TMainForm::*click)()) {
        QAction *a = menu->addAction(caption, this, Guarded([this, click] { (this->*click)(); }));
        a->setCheckable(true);
        return a;
    };
    SBarVisible = check(ModeMenu, QStringLiteral("ｽﾃｰﾀｽﾊﾞｰ(&B)"), &TMainForm::SBarVisibleClick);
    QMenu *bars = ModeMenu->addMenu(QStringLiteral("ﾂｰﾙﾊﾞｰ"));
    ToolBarMenu = check(bars, QStringLiteral("ﾀｲﾄﾙﾊﾞｰ(&T)"), &TMainForm::ToolBarMenuClick);
    ToolBarMenu->setShortcut(QKeySequence(Qt::Key_F5));
    // The title bar may be hidden: F5 must still reach the window to bring it back.
    addAction(ToolBarMenu);
    Toolbar975Menu = check(bars, QStringLiteral("ｼｮｰﾄｶｯﾄﾊﾞｰ(&O)"), &TMainForm::Toolbar975MenuClick);
    Toolbar974Menu = check(bars, QStringLiteral("ｲﾌｪｸﾄﾊﾞｰ(&E)"), &TMainForm::Toolbar974MenuClick);
    Toolbar971Menu = check(bars, QStringLiteral("ｽﾗｲﾄﾞｼｮｰﾊﾞｰ(&X)"), &TMainForm::Toolbar971MenuClick);
    Toolbar972Menu = check(bars, QStringLiteral("ｷｬﾌﾟﾁｬｰﾊﾞｰ(&C)"), &TMainForm::Toolbar972MenuClick);
    Toolbar976Menu = check(bars, QStringLiteral("ｼｪﾙﾊﾞｰ(&S)"), &TMainForm::Toolbar976MenuClick);
    ChipHintMenu = check(ModeMenu, QStringLiteral("ﾁｯﾌﾟﾋﾝﾄ表示(&P)"), &TMainForm::ChipHintMenuClick);
    FileCountMenu = check(ModeMenu, QStringLiteral("ﾌｧｲﾙｶｳﾝﾄ表示(&K)"), &TMainForm::FileCountMenuClick);
    ModeMenu->addSeparator();
    AutoRotateMenu = check(ModeMenu, QStringLiteral("撮影時の向きで表示(&R)"), &TMainForm::AutoRotateMenuClick);
    ColorManageMenu = check(ModeMenu, QStringLiteral("ｶﾗｰﾌﾟﾛﾌｧｲﾙを使う(&M)"), &TMainForm::ColorManageMenuClick);
    RightToLeftMenu = check(ModeMenu, QStringLiteral("書庫は右から左へめくる(&L)"), &TMainForm::RightToLeftMenuClick);
    ModeMenu->addSeparator();
    ModeMenu->addAction(QStringLiteral("設定(&S)"), this, Guarded([this] { SettingMenuClick(); }));
    // The settings dialog counts as accepted only when exec returns Accepted.
    m_prompts.ExecuteSettings = [](TKeyForm &dialog) { return dialog.exec() == QDialog::Accepted; };
    QMenu *clear = ModeMenu->addMenu(QStringLiteral("履歴ﾒﾆｭｰのｸﾘｱ"));
    N36 = clear->addAction(QStringLiteral("「開き直す」"), this, Guarded([this] { N36Click(); }));
    N37 = clear->addAction(QStringLiteral("「お気に入りのﾌｧｲﾙ」"), this, Guarded([this] { N37Click(); }));
    N38 = clear->addAction(QStringLiteral("「お気に入りのﾌｫﾙﾀﾞ」"), this, Guarded([this] { N38Click(); }));
    ModeMenu->addSeparator();
    TeamKorvane1 =
        ModeMenu->addAction(QStringLiteral("&Pictlane HomePage"), this, Guarded([this] { TeamKorvane1Click(); }));
    QAction *contents =
        ModeMenu->addAction(QStringLiteral("ﾍﾙﾌﾟの目次(&C)"), this, Guarded([this] { HelpMenuClick(); }));
    contents->setShortcut(QKeySequence(Qt::Key_F1));
    // Added to the window too, so F1 works without the menu open.
    addAction(contents);
    TechMenu = ModeMenu->addAction(QStringLiteral("今日のﾜﾝﾎﾟｲﾝﾄ(&Q)..."), this, Guarded([this] { TechMenuClick(); }));
    connect(ModeMenu, &QMenu::aboutToShow, this, Guarded([this] { ModeMenuPopup(); }));
    // The file bar holds both menus: hiding it would leave no way back to them.
    Toolbar973->toggleViewAction()->setEnabled(false);
    // Hints are asked for widget by widget: the switch has to see them all.
    qApp->installEventFilter(this);
}

void TMainForm::ModeMenuPopup()
{
    // Ticks are read from widget visibility and m_settings each time the menu opens, so changes
    // made elsewhere show up.
    SBarVisible->setChecked(!StatusBar->isHidden());
    ToolBarMenu->setChecked(!Bar1->isHidden());
    Toolbar971Menu->setChecked(!Toolbar971->isHidden());
    Toolbar972Menu->setChecked(!Toolbar972->isHidden());
    Toolbar974Menu->setChecked(!Toolbar974->isHidden());
    Toolbar975Menu->setChecked(!Toolbar975->isHidden());
    Toolbar976Menu->setChecked(!Toolbar976->isHidden());
    ChipHintMenu->setChecked(m_settings.ShowHint);
    FileCountMenu->setChecked(!Label1->isHidden());
    AutoRotateMenu->setChecked(m_settings.AutoRotate);
    ColorManageMenu->setChecked(m_settings.ColorManage);
    RightToLeftMenu->setChecked(m_settings.ArchiveRightToLeft);
}

void TMainForm::toggleBar(QToolBar *bar)
{
    // Toolbar973 is never toggled here, matching its disabled toggle action.
    if (bar != Toolbar973)
        bar->setVisible(bar->isHidden());
}

void TMainForm::ToolBarMenuClick()
{
    Bar1->setVisible(Bar1->isHidden());
}

void TMainForm::SBarVisibleClick()
{
    StatusBar->setVisible(StatusBar->isHidden());
}

void TMainForm::ChipHintMenuClick()
{
    // Only the flag flips; nothing is redrawn here.
    m_settings.ShowHint = !m_settings.ShowHint;
}

void TMainForm::FileCountMenuClick()
{
    Label1->setVisible(Label1->isHidden());
    // FileCount is stored from the label's new visibility, so the setting and the label cannot
    // disagree.
    m_settings.FileCount = !Label1->isHidden();
}

void TMainForm::AutoRotateMenuClick()
{
    m_settings.AutoRotate = !m_settings.AutoRotate;
    // The current picture is shown again so the new rotation setting takes effect at once.
    reshowCurrent();
}

void TMainForm::ColorManageMenuClick()
{
    m_settings.ColorManage = !m_settings.ColorManage;
    // JpegDefaults is set before reshowing, so the picture is decoded again with the new colour
    // setting.
    JpegDefaults.ColorManage = m_settings.ColorManage;
    reshowCurrent();
}

// ---- help and the tip of the day --------------------------------------------------------------

void TMainForm::HelpMenuClick()
{
    // A window of its own, so the modal tip window (whose ﾍﾙﾌﾟ opens it) does not block it.
    if (!m_help)
        m_help = new THelpWindow(nullptr);
    // When the help file cannot be shown, a message names it and the window stays hidden. m_help
    // is kept for the next try.
    if (!m_help->showContents(m_helpFile)) {
        MessageDlg(this, QStringLiteral("ﾍﾙﾌﾟﾌｧｲﾙが見つかりません\n") + m_helpFile, TMsgKind::Information);
        return;
    }
    // Show, raise and activate bring the window to the front even when it is already open.
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void TMainForm::TechMenuClick()
{
    // Lives on the stack; exec blocks until the tips are closed.
    TOnePoint tips(this);
    tips.OnHelp = [this] { HelpMenuClick(); };
    // Centred on the main window, but never off the screen.
    tips.move(KeepOnScreen(QRect(x() + (width() - 350) / 2, y() + (height() - 188) / 2, tips.width(), tips.height()))
                  .topLeft());
    // Blocks input to this main window only, while the tips are open.
    tips.setWindowModality(Qt::WindowModal);
    tips.exec();
}
