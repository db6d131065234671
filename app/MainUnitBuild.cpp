/*
 * Builds the main window in one pass: the custom title bar, the file, tools and rotate menus, the
 * window-level key actions, the toolbars, the splitter holding the browser pane above the
 * scrolling image view, the status bar, the cipher, and the prompt and dialog callbacks that the
 * rest of the form calls to ask the user something. Order matters inside buildWindow: each menu
 * exists before the toolbar button that opens it, the zoom submenu and m_fitAction exist before
 * the effects bar takes them, and the view and settings menu is filled last by buildModeMenu.
 * loadCursors fills m_cursors separately: slot 0 holds the system arrow and slots 1 to 4 the
 * compiled-in cursors.
 */
#include "MainUnit.h"
#include "ToolbarIcons.h"

#include "BannerMenu.h"
#include "Blowunit.h"
#include "Exceptions.h"
#include "PassUnit1.h"
#include "PictureDialogs.h"
#include "SSImage.h"
#include "StatusBarEx.h"
#include "TitleBar.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

namespace {

// One caption per zoom stop, indexed 0 to 8, which is the same range as ViewRate and as the data
// on each Z action; index 4 is x1.0, the stop showCapture sets with ViewRate->setValue(4).
const char *const kZoomCaptions[9] = {" x0.25", " x0.33", " x0.5", " x0.75", " x1.0",
                                      " x1.5",  " x2.0",  " x3.0", " x4.0"};

// The cursors and the title icon are compiled in: no file to lose, no image reader to start.
#include "cursors/CUR1.xpm"
#include "cursors/CUR2.xpm"
#include "cursors/CUR3.xpm"
#include "cursors/CUR4.xpm"
#include "icons/main16.xpm"

// Takes n from 1 to 4 only, as loadCursors passes; slot 0 of both tables is a placeholder so the
// indices match the m_cursors slots.
QCursor loadCursor(int n)
{
    // Index 0 is empty because m_cursors[0] is the system arrow, not a compiled-in image.
    static const char *const *const xpm[5] = {nullptr, cur1, cur2, cur3, cur4};
    // Hot spots: the arrow's tip, the magnifier's lens, the hand's palm, the hourglass centre.
    static const QPoint hot[5] = {{0, 0}, {0, 0}, {4, 4}, {8, 8}, {8, 8}};
    // The hot spot for the same index is given in pixels from the cursor image's top-left corner.
    return QCursor(QPixmap::fromImage(QImage(xpm[n])), hot[n].x(), hot[n].y());
}

// A toolbar button that opens a menu.
QToolButton *menuButton(QWidget *parent, const QString &text, const QString &hint, QMenu *menu, const char *icon)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(ToolbarIcon(icon));
    button->setToolTip(hint);
    button->setMenu(menu);
    // InstantPopup makes a press open the menu at once; the button has no default action of its
    // own.
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

} // namespace

void TMainForm::buildWindow()
{
    // Title bar.
    auto *bar = new TTitleBar(this);
    // Bar1 is kept as a plain widget pointer, while the typed pointer bar is still needed at the
    // end of this block to set OnDoubleClick.
    Bar1 = bar;
    Bar1->setObjectName(QStringLiteral("Bar1"));
    auto *barLayout = new QHBoxLayout(Bar1);
    barLayout->setContentsMargins(3, 0, 2, 0);
    barLayout->setSpacing(4);
    Image2 = new TSSImage(Bar1);
    Image2->setFixedSize(16, 16);
    // Pixels of this colour in the icon are drawn see-through once setTransparent is on.
    Image2->setTransparentColor(13026246);
    Image2->setTransparent(true);
    {
        TBitmap icon = TBitmap::fromImage(QImage(main16));
        // If the compiled-in XPM cannot be read the bitmap is empty and the icon is left unset, so
        // no blank picture is assigned.
        if (!icon.isEmpty())
            Image2->picture().assign(&icon);
    }
    DRLabel1 = new QLabel(QStringLiteral("Pictlane Type II"), Bar1);
    Panel15 = new QLabel(Bar1);
    barLayout->addWidget(Image2);
    barLayout->addWidget(DRLabel1);
    barLayout->addSpacing(12);
    barLayout->addWidget(Panel15);
    barLayout->addStretch();
    bar->OnDoubleClick = [this] { Panel11DblClick(); };
    // The custom bar takes the place a menu bar would have at the top of the main window.
    setMenuWidget(Bar1);
    buildWindowMenu();
    // Added after the stretch, so the title buttons sit at the right end of the bar.
    barLayout->addWidget(buildTitleButtons());

    // Menus. The view and settings menu is filled once everything it switches exists.
    ModeMenu = new TBannerMenu(QStringLiteral(" Pictlane Type II"), this);
    FileMenu = new QMenu(this);
    Open1 = FileMenu->addAction(QStringLiteral("開く(&O)..."), this, Guarded([this] { Open1Click(); }));
    Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // Added to the window as well as to the menu, so Ctrl+A works while the file menu is closed;
    // the same holds for every addAction and addActions call on the window below.
    addAction(Open1);
    // Called between Open and the save items, so anything it appends to FileMenu lands after Open.
    buildHistory();
    auto *saveJpeg =
        FileMenu->addAction(QStringLiteral("JPEGﾌｧｲﾙに保存(&A)..."), this, Guarded([this] { SaveAsMenuClick(); }));
    saveJpeg->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    auto *savePng =
        FileMenu->addAction(QStringLiteral("PNGﾌｧｲﾙに保存(&S)"), this, Guarded([this] { SaveOverMenuClick(); }));
    savePng->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    addActions({saveJpeg, savePng});
    CryptSaveMenu =
        FileMenu->addAction(QStringLiteral("暗号化JPEGに保存(&E)"), this, Guarded([this] { CryptSaveMenuClick(); }));
    CryptSaveMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addAction(CryptSaveMenu);
    FileMenu->addAction(QStringLiteral("印刷(&P)..."), this, Guarded([this] { PrintMenuClick(); }));
    FileMenu->addAction(QStringLiteral("ｺﾋﾟｰ to ｸﾘｯﾌﾟﾎﾞｰﾄﾞ(&C)"), this, Guarded([this] { Copy1Click(); }));
    auto *tools = FileMenu->addMenu(QStringLiteral("ﾂｰﾙ(&T)"));
    k1 = tools->addMenu(QStringLiteral("ｽﾞｰﾑ(&Z)"));
    // The group keeps at most one zoom stop checked, so the menu agrees with the slider.
    m_zoomGroup = new QActionGroup(this);
    // None checked while the picture is fitted to the view.
    m_zoomGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int i = 0; i < 9; ++i) {
        Z[i] = k1->addAction(QString::fromLatin1(kZoomCaptions[i]));
        Z[i]->setCheckable(true);
        // The data is the zoom index, the same number ViewRate uses, so a handler can move between
        // action and slider stop.
        Z[i]->setData(i);
        // Object names run from Z1 to Z9, one more than the index.
        Z[i]->setObjectName(QStringLiteral("Z%1").arg(i + 1));
        m_zoomGroup->addAction(Z[i]);
        // i is captured by value, so each lambda hands Z1Click the action it belongs to.
        connect(Z[i], &QAction::triggered, this, Guarded([this, i] { Z1Click(Z[i]); }));
    }
    k1->addSeparator();
    m_fitAction = k1->addAction(QStringLiteral("画面に合わせる"), this, Guarded([this] { FitMenuClick(); }));
    m_fitAction->setCheckable(true);
    m_fitAction->setIconText(QStringLiteral("合わせる"));
    m_fitAction->setIcon(ToolbarIcon("zoom-fit-best"));
    m_fitAction->setIconVisibleInMenu(false); // a check mark there, as its neighbours have
    // k1Click runs each time the zoom submenu is about to open, before its checks are shown.
    connect(k1, &QMenu::aboutToShow, this, Guarded([this] { k1Click(); }));
    auto *rotMenu = tools->addMenu(QStringLiteral("回転(&R)"));
    rotMenu->addAction(QStringLiteral("90度"), this, Guarded([this] { Rotate1Click(); }));
    rotMenu->addAction(QStringLiteral("180度"), this, Guarded([this] { Rotate2Click(); }));
    rotMenu->addAction(QStringLiteral("270度"), this, Guarded([this] { Rotate3Click(); }));
    rotMenu->addAction(QStringLiteral("任意の角度"), this, Guarded([this] { Rotate4Click(); }));
    m_slideMenu = FileMenu->addMenu(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ(&D)"));
    FileMenu->addSeparator();
    // Wired straight to close, without Guarded around it as the other items have.
    FileMenu->addAction(QStringLiteral("終了(&X)"), this, &QWidget::close);

    ExtMenu = new QMenu(this);
    ExtMenu->addAction(QStringLiteral("90度回転"), this, Guarded([this] { Rotate1Click(); }));
    ExtMenu->addAction(QStringLiteral("180度回転"), this, Guarded([this] { Rotate2Click(); }));
    ExtMenu->addAction(QStringLiteral("270度回転"), this, Guarded([this] { Rotate3Click(); }));
    ExtMenu->addAction(QStringLiteral("指定角度で回転"), this, Guarded([this] { Rotate4Click(); }));
    ExtMenu->addSeparator();
    ExtMenu->addAction(QStringLiteral("JPG保存"), this, Guarded([this] { SaveAsMenuClick(); }))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ExtMenu->addAction(QStringLiteral("PNG保存"), this, Guarded([this] { SaveOverMenuClick(); }))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    N28 = ExtMenu->addAction(QStringLiteral("暗号化保存"), this, Guarded([this] { CryptSaveMenuClick(); }));
    N28->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The window's own actions take these keys; the menu only shows them.
    for (QAction *a : ExtMenu->actions())
        a->setShortcutContext(Qt::WidgetShortcut);
    // Keys of the hidden shortcut menu: the file browser on and off, and close.
    auto *fileBrowserKey = new QAction(QStringLiteral("ﾌｧｲﾗｰ(&F)"), this);
    fileBrowserKey->setShortcut(QKeySequence(Qt::Key_F6));
    connect(fileBrowserKey, &QAction::triggered, this, Guarded([this] { Explorer->click(); }));
    auto *closeKey = new QAction(QStringLiteral("閉じる(&C)"), this);
    closeKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(closeKey, &QAction::triggered, this, Guarded([this] { N15Click(); }));
    addActions({fileBrowserKey, closeKey});

    // Hidden scroll commands; their keys follow SKey1.
    RScroll = new QAction(this);
    LScroll = new QAction(this);
    UScroll = new QAction(this);
    DScroll = new QAction(this);
    connect(RScroll, &QAction::triggered, this, Guarded([this] { RScrollClick(); }));
    connect(LScroll, &QAction::triggered, this, Guarded([this] { LScrollClick(); }));
    connect(UScroll, &QAction::triggered, this, Guarded([this] { UScrollClick(); }));
    connect(DScroll, &QAction::triggered, this, Guarded([this] { DScrollClick(); }));
    addActions({RScroll, LScroll, UScroll, DScroll});
    // Insert and Shift+Insert, as the settings dialog's key page lists them.
    BigMenu = new QAction(QStringLiteral("拡大"), this);
    BigMenu->setShortcut(QKeySequence(Qt::Key_Insert));
    N8 = new QAction(QStringLiteral("縮小"), this);
    N8->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    // BigMenu and N8 step the zoom one stop up or down through zoomStep.
    connect(BigMenu, &QAction::triggered, this, Guarded([this] { zoomStep(+1); }));
    connect(N8, &QAction::triggered, this, Guarded([this] { zoomStep(-1); }));
    addActions({BigMenu, N8});
    ArrowMenu1 = new QAction(QStringLiteral("スライド左"), this);
    ArrowMenu2 = new QAction(QStringLiteral("スライド右"), this);
    ArrowMenu1B = new QAction(QStringLiteral("戻る"), this);
    ArrowMenu2B = new QAction(QStringLiteral("進む"), this);
    // Only the hidden pair takes the keys on the window; the menu items show them.
    addActions({ArrowMenu1, ArrowMenu2});

    // Toolbars.
    Toolbar971 = addToolBar(QStringLiteral("ｽﾗｲﾄﾞｼｮｰﾊﾞｰ"));
    Toolbar971->setObjectName(QStringLiteral("Toolbar971"));
    Toolbar973 = addToolBar(QStringLiteral("ﾌｧｲﾙﾊﾞｰ"));
    Toolbar973->setObjectName(QStringLiteral("Toolbar973"));
    Toolbar973->addWidget(
        menuButton(this, QStringLiteral("ﾌｧｲﾙ"), QStringLiteral("ファイルメニュー"), FileMenu, "folder"));
    Explorer = new QToolButton(this);
    Explorer->setText(QStringLiteral("ﾌｧｲﾗｰ"));
    Explorer->setIcon(ToolbarIcon("system-file-manager"));
    Explorer->setToolTip(QStringLiteral("ファイラー"));
    Explorer->setCheckable(true);
    connect(Explorer, &QToolButton::clicked, this, Guarded([this] { ExplorerClick(); }));
    Toolbar973->addWidget(Explorer);
    Toolbar973->addWidget(
        menuButton(this, QStringLiteral("表示"), QStringLiteral("表示・設定メニュー"), ModeMenu, "preferences-system"));

    Toolbar974 = addToolBar(QStringLiteral("ｲﾌｪｸﾄﾊﾞｰ"));
    Toolbar974->setObjectName(QStringLiteral("Toolbar974"));
    ViewRate = new QSlider(Qt::Horizontal, this);
    // Nine stops from 0 to 8, one per entry in kZoomCaptions; a page step of 1 makes a click on
    // the groove move a single stop.
    ViewRate->setRange(0, 8);
    ViewRate->setPageStep(1);
    ViewRate->setTickPosition(QSlider::TicksBelow);
    ViewRate->setTickInterval(1);
    ViewRate->setFixedWidth(120);
    ViewRate->setToolTip(QStringLiteral("表示倍率"));
    ViewRate->installEventFilter(this);
    // valueChanged also fires when code calls setValue, as showCapture does with setValue(4),
    // whereas actionTriggered below fires only on a user's drag, click or key.
    connect(ViewRate, &QSlider::valueChanged, this, Guarded([this] { TrackBar1Change(); }));
    // A hand on the slider leaves fitting, also where it lands on the value it had.
    connect(ViewRate, &QSlider::actionTriggered, this, Guarded([this] {
                if (leaveFit())
                    TrackBar1Change();
            }));
    Toolbar974->addWidget(ViewRate);
    Toolbar974->addAction(m_fitAction);
    RotateButton = menuButton(this, QStringLiteral("回転"), QStringLiteral("回転表示"), ExtMenu, "object-rotate-right");
    Toolbar974->addWidget(RotateButton);

    Toolbar975 = new QToolBar(QStringLiteral("ｼｮｰﾄｶｯﾄﾊﾞｰ"), this);
    Toolbar975->setObjectName(QStringLiteral("Toolbar975"));
    // Unlike the bars above, this one is docked on the right edge of the window.
    addToolBar(Qt::RightToolBarArea, Toolbar975);
    auto *openButton = Toolbar975->addAction(QStringLiteral("開く"), this, Guarded([this] { Open1Click(); }));
    openButton->setToolTip(QStringLiteral("開く"));
    openButton->setIcon(ToolbarIcon("document-open"));
    Toolbar975->addWidget(menuButton(this, QStringLiteral("お気に入り"), QStringLiteral("お気に入り"),
                                     FavoritePopupMenu, "emblem-favorite"));
    QAction *saveButton = Toolbar975->addAction(QStringLiteral("保存"), this, Guarded([this] { SaveAsMenuClick(); }));
    saveButton->setToolTip(QStringLiteral("名前をつけて保存"));
    saveButton->setIcon(ToolbarIcon("document-save"));
    auto *cryptButton = Toolbar975->addAction(QStringLiteral("暗号"), this, Guarded([this] { CryptSaveMenuClick(); }));
    cryptButton->setObjectName(QStringLiteral("ToolbarButton978"));
    cryptButton->setToolTip(QStringLiteral("暗号化して保存"));
    cryptButton->setIcon(ToolbarIcon("dialog-password"));
    QAction *printButton = Toolbar975->addAction(QStringLiteral("印刷"), this, Guarded([this] { PrintMenuClick(); }));
    printButton->setToolTip(QStringLiteral("印刷"));
    printButton->setIcon(ToolbarIcon("document-print"));

    // Work area: the browser pane above the image view.
    Panel13 = new QSplitter(Qt::Vertical, this);
    Panel13->setHandleWidth(2);
    // Collapsible children let the browser pane be dragged shut entirely.
    Panel13->setChildrenCollapsible(true);
    Panel1 = new QWidget(Panel13);
    ScrollBox1 = new QScrollArea(Panel13);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // Image1 keeps its own size instead of being stretched, so scroll bars appear once the picture
    // is larger than the view, and AlignCenter centres a smaller one.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignCenter);
    // StrongFocus lets the view take keyboard focus by both click and Tab.
    ScrollBox1->setFocusPolicy(Qt::StrongFocus);
    Image1 = new TImage;
    ScrollBox1->setWidget(Image1);
    // The filter sits on the viewport, so the window also sees events in the area around the
    // picture.
    ScrollBox1->viewport()->installEventFilter(this);
    Panel13->addWidget(Panel1);
    Panel13->addWidget(ScrollBox1);
    // Index 1 is ScrollBox1: spare height goes to the image view, not the pane.
    Panel13->setStretchFactor(1, 1);
    setCentralWidget(Panel13);
    // The search and the monitor first: the pane reports its first folder to them.
    buildNavigation();
    buildPane();
    // buildShell and buildDesktop receive the Tools submenu and append their own entries to it;
    // buildDesktop adds a separator, the wallpaper item and the capture submenu.
    buildShell(tools);
    buildDesktop(tools);
    // Last, after every action the view and settings menu switches has been made.
    buildModeMenu();
    // Small enough that the bars on the right still hold every button in the first window size.
    for (QToolBar *bar : findChildren<QToolBar *>())
        bar->setIconSize(QSize(18, 18));

    Image1->OnMouseDown = [this](QWidget *sender, Qt::MouseButton, Qt::KeyboardModifiers m, int x, int y) {
        // The button passed in is ignored; QGuiApplication::mouseButtons gives every button held
        // at that moment, so a press while another button is down is seen as both.
        ScrollBox1MouseDown(sender, QGuiApplication::mouseButtons(), m, x, y);
    };
    Image1->OnMouseMove = [this](QWidget *, Qt::KeyboardModifiers m, int x, int y) { Image1MouseMove(m, x, y); };
    Image1->OnMouseUp = [this](QWidget *, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        Image1MouseUp(b, m, x, y);
    };

    StatusBar = new TStatusBarEx(this);
    setStatusBar(StatusBar);
    buildViewKeys();

    // The cipher and its progress bar, which sits hidden in the view.
    ProgressBar1 = new QProgressBar(ScrollBox1);
    // A fixed rectangle in ScrollBox1's coordinates; it does not move when the window is resized.
    ProgressBar1->setGeometry(336, 8, 150, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    // These are only starting values: CryptSaveMenuClick and decipherJpeg set input type, key,
    // mode and vector again before every use.
    BF1 = new TBlowFish(this);
    BF1->ProgressBar = ProgressBar1;
    BF1->InputType = TSourceType::SourceFile;
    BF1->InputLength = 0;
    BF1->CipherMode = TCipherMode::CFBMode;
    // offered is the passphrase used last; confirm is true when saving and false when opening. A
    // cancel returns nullopt, which each caller treats as giving up.
    m_prompts.AskPassphrase = [this](const QString &offered, bool confirm) -> std::optional<QString> {
        TPassForm dlg(this, confirm);
        dlg.setOffered(offered);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.Edit1->text();
    };
    // again is set after a wrong password, which puts a first line saying so above the request.
    m_prompts.AskArchivePassword = [this](const QString &archive, const QString &entry,
                                          bool again) -> std::optional<QString> {
        QInputDialog dlg(this);
        dlg.setWindowTitle(QStringLiteral("書庫のパスワード"));
        dlg.setLabelText((again ? QStringLiteral("パスワードが違います。\n") : QString()) +
                         QStringLiteral("%1 の %2 はパスワードで保護されています。\nパスワードを入力してください。")
                             .arg(QFileInfo(archive).fileName(), entry));
        dlg.setTextEchoMode(QLineEdit::Password);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.textValue();
    };
    // Filters are written as description|pattern pairs; QtNameFilters turns them into Qt's form
    // when the dialog runs.
    SaveDialog = {TFileDialog::Kind::SavePicture, QStringLiteral("JPEGﾌｧｲﾙに保存"),
                  QStringLiteral("JPEGﾌｧｲﾙ(*.jpg;*.jpeg)|*.jpg;*.jpeg"), QStringLiteral("jpg"), {}, {}};
    SavePNGDialog = {TFileDialog::Kind::SavePicture, QStringLiteral("PNG形式で保存"),
                     QStringLiteral("Portable Network Graphics (*.png)|*.png"), QStringLiteral("png"), {}, {}};
    SaveCryptDialog = {TFileDialog::Kind::Save, QStringLiteral("暗号化JPEGﾌｧｲﾙに保存"),
                       QStringLiteral("暗号化JPEG(*.jpz)|*.jpz"), QStringLiteral("jpz"), {}, {}};
    // Only the title is set here; the open dialog's filter is built by extendOpenFilter.
    OpenDialog1.Title = QStringLiteral("ﾌｧｲﾙを開く");
    extendOpenFilter();
    m_prompts.ExecuteDialog = [this](TFileDialog &d) {
        std::unique_ptr<QFileDialog> dlg;
        // A SavePicture request gets TSavePictureDialog, any other kind a plain QFileDialog.
        if (d.kind == TFileDialog::Kind::SavePicture)
            dlg = std::make_unique<TSavePictureDialog>(this);
        else
            dlg = std::make_unique<QFileDialog>(this);
        dlg->setWindowTitle(d.Title);
        dlg->setOption(QFileDialog::DontUseNativeDialog);
        dlg->setOption(QFileDialog::HideNameFilterDetails);
        // Only the Open kind accepts an existing file; both save kinds use save mode.
        dlg->setAcceptMode(d.kind == TFileDialog::Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        if (d.kind == TFileDialog::Kind::Open)
            dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setDirectory(d.InitialDir);
        dlg->setNameFilters(QtNameFilters(d.Filter));
        dlg->setDefaultSuffix(d.DefaultExt);
        if (!d.FileName.isEmpty())
            dlg->selectFile(d.FileName); // a name offered
        // Cleared before the dialog runs, so after a cancel or an empty selection the caller finds
        // FileName empty and the function returns false.
        d.FileName.clear();
        if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
            return false;
        // Of several selected files only the first is kept.
        d.FileName = dlg->selectedFiles().first();
        return true;
    };
    // The dialog sets up the printer passed in; the call returns true only when the user accepts.
    PrintDialog1 = [this](QPrinter &printer) {
        QPrintDialog dlg(&printer, this);
        return dlg.exec() == QDialog::Accepted;
    };
}

// Slot 4 is the busy cursor that CryptSaveMenuClick puts on while it encrypts.
void TMainForm::loadCursors()
{
    for (int i = 1; i <= 4; ++i)
        m_cursors[i] = loadCursor(i);
    // The plain arrow comes from the system, not from an XPM.
    m_cursors[0] = QCursor(Qt::ArrowCursor);
}
