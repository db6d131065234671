/*
 * Builds the settings dialog: a borderless window with its own grey caption bar carrying OK and
 * Cancel, above six tabs. Each tab is made by its own build method, and the header exposes the
 * controls for the caller to fill and read. TFilenameEdit pairs a line edit with a browse button
 * that picks an existing file. eventFilter is installed on every child at the end of the
 * constructor. It turns Enter and Escape into OK and Cancel, lets the six editable key boxes take
 * only letters, and passes caption events to m_drag. accept refuses to close while the file mask
 * cannot match.
 */
#include "KeyUnit.h"

#include "Exceptions.h"
#include "FindFile.h"
#include "MailHP.h"
#include "MsgBox.h"
#include "SPIs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

#include "icons/main16.xpm"

// Every hint uses the same mid-grey, set on each label rather than on the page.
QLabel *note(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: #505050"));
    return l;
}

// QSpinBox starts at 0 clamped into the range. For example, (0, 1000, 1) starts at 0 and (1000,
// 10000, 200) starts at 1000.
QSpinBox *spin(int from, int to, int step, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setRange(from, to);
    s->setSingleStep(step);
    return s;
}

} // namespace

// The filter is kept because the browse dialog is built anew on each click.
TFilenameEdit::TFilenameEdit(const QString &filter, QWidget *parent) : QWidget(parent), m_filter(filter)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    Edit = new QLineEdit(this);
    auto *browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    row->addWidget(Edit);
    row->addWidget(browse);
    connect(browse, &QToolButton::clicked, this, Guarded([this] {
                // Opens in the folder of whatever is typed, uses Qt's own dialog rather than the
                // platform's, and allows only an existing file. The box changes only on OK with a
                // file selected.
                QFileDialog dlg(window(), QString(), QFileInfo(Edit->text()).absolutePath());
                dlg.setOption(QFileDialog::DontUseNativeDialog);
                dlg.setFileMode(QFileDialog::ExistingFile);
                dlg.setNameFilter(m_filter);
                if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
                    Edit->setText(dlg.selectedFiles().first());
            }));
}

QString TFilenameEdit::text() const
{
    return Edit->text();
}

void TFilenameEdit::setText(const QString &text)
{
    Edit->setText(text);
}

QString TKeyForm::KeyText(QChar typed)
{
    // Lower and upper case give the same result. 'q' (0x71) - 'a' (0x61) + 'A' (0x41) = 0x51,
    // giving "Shift + Q", and 'Q' stays "Shift + Q". Digits, punctuation and letters outside ASCII
    // give an empty string.
    const char16_t c = typed.unicode();
    if (c >= u'a' && c <= u'z')
        return QStringLiteral("Shift + ") + QChar(c - u'a' + u'A');
    if (c >= u'A' && c <= u'Z')
        return QStringLiteral("Shift + ") + typed;
    return {};
}

// Frameless, so the window manager draws no title bar; the grey caption built below stands in for
// it. The fixed size leaves nothing to resize.
TKeyForm::TKeyForm(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Pictlane Type II - Setting"));
    setFixedSize(451, 309);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    m_caption = new QWidget(this);
    m_caption->setFixedHeight(24);
    // Without auto-fill, the grey set in the palette would not be painted behind the caption.
    m_caption->setAutoFillBackground(true);
    QPalette pal = m_caption->palette();
    pal.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA0));
    m_caption->setPalette(pal);
    auto *caption = new QHBoxLayout(m_caption);
    caption->setContentsMargins(4, 0, 2, 0);
    auto *icon = new QLabel(m_caption);
    // The QImage is made from the XPM data included in the anonymous namespace at the top.
    icon->setPixmap(QPixmap::fromImage(QImage(main16)));
    // Reads the title just set, so the caption bar and the window title agree.
    auto *title = new QLabel(windowTitle(), m_caption);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *ok = new QPushButton(QStringLiteral("OK"), m_caption);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_caption);
    // Not auto-default, so focus never makes either one the default button; Enter is left to
    // eventFilter.
    for (QPushButton *b : {ok, cancel}) {
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setFixedHeight(20);
    }
    // The pointer to the virtual QDialog::accept still dispatches to TKeyForm::accept, so the mask
    // check runs here as well.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    caption->addWidget(icon);
    caption->addWidget(title);
    caption->addStretch();
    caption->addWidget(ok);
    caption->addWidget(cancel);
    for (QWidget *w : {m_caption, static_cast<QWidget *>(icon), static_cast<QWidget *>(title)})
        w->installEventFilter(this);
    layout->addWidget(m_caption);

    PageControl1 = new QTabWidget(this);
    // Tabs keep their text width instead of stretching across the bar.
    PageControl1->tabBar()->setExpanding(false);
    // All six tabs in the dialog's width, none behind a scroll arrow.
    PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; height: 16px; }"));
    // The addTab order must follow the Page enum, because accept switches to AdvancedPage by its
    // index.
    PageControl1->addTab(buildKeyPage(), QStringLiteral("ｼｮｰﾄｶｯﾄｷｰ"));
    PageControl1->addTab(buildBehaviourPage(), QStringLiteral(" 動作設定 "));
    PageControl1->addTab(buildEnvironmentPage(), QStringLiteral(" 環境設定 "));
    PageControl1->addTab(buildVersionPage(), QStringLiteral(" ﾊﾞｰｼﾞｮﾝ情報 "));
    PageControl1->addTab(buildUserPage(), QStringLiteral(" ﾕｰｻﾞｰ情報 "));
    PageControl1->addTab(buildAdvancedPage(), QStringLiteral(" ｱﾄﾞﾊﾞﾝｽ "));
    layout->addWidget(PageControl1);

    // The form sees every key first: Enter is OK and Escape Cancel wherever the focus is.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

QWidget *TKeyForm::buildKeyPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setVerticalSpacing(1);
    grid->setHorizontalSpacing(6);
    // Every key box, fixed or editable, is read-only and 96 pixels wide. The editable ones change
    // only through eventFilter, which writes KeyText into them.
    const auto fixed = [&](int row, int col, const QString &label, const QString &key) {
        grid->addWidget(new QLabel(label, page), row, col);
        auto *box = new QLineEdit(key, page);
        box->setReadOnly(true);
        box->setFixedWidth(96);
        grid->addWidget(box, row, col + 1);
        return box;
    };
    const struct {
        const char *label, *key;
    } fixedKeys[] = {
        {"画像拡大表示", "Insert"},        {"画像縮小表示", "Shift + Insert"}, {"ﾀｲﾄﾙﾊﾞｰOn/Off", "F5"},
        {"ﾌｧｲﾗｰ On/Off", "F6"},           {"ﾌｧｲﾗｰ - １つ上に", "BackSpace"}, {"ﾌｧｲﾙ削除", "Del"},
        {"ﾌｧｲﾙ -開く", "Ctrl + A"},        {"ﾌｧｲﾙ -閉じる", "Ctrl + E"},       {"ﾌｧｲﾙ -JPEG保存", "Ctrl + S"},
        {"ﾌｧｲﾙ -PNG保存", "Ctrl + P"},     {"ﾌｧｲﾙ -暗号化保存", "Ctrl + Z"},
    };
    // The eleven fixed keys fill rows 0 to 10 of columns 0 and 1.
    int row = 0;
    for (const auto &k : fixedKeys)
        fixed(row++, 0, QString::fromUtf8(k.label), QString::fromUtf8(k.key));
    // The two mouse notes take rows 0 and 1 on the right, beside the zoom keys, so the editable
    // boxes start at row 2.
    grid->addWidget(note(QStringLiteral("(ｷｬﾝﾊﾞｽで Shift + 右ｸﾘｯｸでも可）"), page), 0, 2, 1, 2);
    grid->addWidget(note(QStringLiteral("(ｷｬﾝﾊﾞｽで Shift + 左ｸﾘｯｸでも可）"), page), 1, 2, 1, 2);
    const struct {
        QLineEdit **box;
        const char *label;
    } editable[] = {
        {&Edit3, "画像右ｽｸﾛｰﾙ"}, {&Edit4, "画像左ｽｸﾛｰﾙ"},     {&Edit9, "画像上ｽｸﾛｰﾙ"},
        {&Edit10, "画像下ｽｸﾛｰﾙ"}, {&Edit11, "ｽﾗｲﾄﾞｼｮｰ 進む"}, {&Edit12, "ｽﾗｲﾄﾞｼｮｰ 戻る"},
    };
    row = 2;
    // Each box is created empty and stored through its member pointer: Edit3 lands at row 2 and
    // Edit12 at row 7, leaving row at 8.
    for (const auto &e : editable)
        *e.box = fixed(row++, 2, QString::fromUtf8(e.label), QString());
    grid->addWidget(new QLabel(QStringLiteral("ｽｸﾛｰﾙ単位(&C)"), page), row, 2);
    // The scroll step, 1 to 100, goes at row 8, under the six boxes.
    RxSpinEdit1 = spin(1, 100, 1, page);
    grid->addWidget(RxSpinEdit1, row, 3);
    // Row 11, one past the last fixed key, takes the spare height, so the rows stay packed at the
    // top.
    grid->setRowStretch(11, 1);
    return page;
}

QWidget *TKeyForm::buildBehaviourPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setVerticalSpacing(2);
    auto *slides = new QGroupBox(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ機能"), page);
    auto *sl = new QGridLayout(slides);
    // Laps run from 0 to 1000, where 0 means endless, as the note says. The interval runs from
    // 1000 to 10000 ms in steps of 200.
    AutoTimes = spin(0, 1000, 1, slides);
    AutoInterval = spin(1000, 10000, 200, slides);
    SlideSort = new QCheckBox(QStringLiteral("語順に表示 "), slides);
    sl->setVerticalSpacing(1);
    sl->addWidget(new QLabel(QStringLiteral("自動時の周回数"), slides), 0, 0);
    sl->addWidget(AutoTimes, 0, 1);
    sl->addWidget(new QLabel(QStringLiteral("回"), slides), 0, 2);
    sl->addWidget(note(QStringLiteral("( 回数が0の場合は無限 )"), slides), 1, 0, 1, 3);
    sl->addWidget(new QLabel(QStringLiteral("ｲﾝﾀｰﾊﾞﾙ時間(&T)"), slides), 2, 0);
    sl->addWidget(AutoInterval, 2, 1);
    sl->addWidget(new QLabel(QStringLiteral("ﾐﾘ秒"), slides), 2, 2);
    auto *jpeg = new QGroupBox(QStringLiteral("JPEG保存"), page);
    auto *jl = new QGridLayout(jpeg);
    Quality = spin(1, 100, 1, jpeg);
    CheckBox1 = new QCheckBox(QStringLiteral("ﾌﾟﾛｸﾞﾚｯｼﾌﾞ形式で保存する"), jpeg);
    // Nothing saves progressively yet: the box says so by being off and out of reach.
    CheckBox1->setEnabled(false);
    jl->setVerticalSpacing(1);
    jl->addWidget(new QLabel(QStringLiteral("品位 (&Q)"), jpeg), 0, 0);
    jl->addWidget(Quality, 0, 1);
    jl->addWidget(new QLabel(QStringLiteral("(1-100)"), jpeg), 0, 2);
    jl->addWidget(CheckBox1, 1, 0, 1, 3);
    grid->addWidget(slides, 0, 0);
    grid->addWidget(jpeg, 1, 0);

    auto *checks = new QVBoxLayout;
    checks->setSpacing(0);
    JPZSW = new QCheckBox(QStringLiteral("暗号化JPEGﾌｧｲﾙと関連付ける"), page);
    JpegFast = new QCheckBox(QStringLiteral("高速表示ﾓｰﾄﾞ "), page);
    FixedScale = new QCheckBox(QStringLiteral("表示倍率を固定する"), page);
    LinkDir = new QCheckBox(QStringLiteral("ﾀﾞｲｱﾛｸﾞとﾃﾞｨﾚｸﾄﾘを連動する "), page);
    FolderSync = new QCheckBox(QStringLiteral("ﾌｧｲﾗｰでﾌｫﾙﾀﾞ同期する"), page);
    LinkWorkDir = new QCheckBox(QStringLiteral("開いているﾌｧｲﾙのﾌｫﾙﾀﾞに移動"), page);
    HistoryActive = new QCheckBox(QStringLiteral("履歴を表示する"), page);
    ReverseRote = new QCheckBox(QStringLiteral("ｲﾝﾃﾘﾏｳｽの回転方向を反転"), page);
    // SlideSort is created with the slideshow group as parent, but this layout shows it in the
    // right-hand column of checks.
    for (QCheckBox *c :
         {SlideSort, JPZSW, JpegFast, FixedScale, LinkDir, FolderSync, LinkWorkDir, HistoryActive, ReverseRote})
        checks->addWidget(c);
    GradBox = new QGroupBox(QStringLiteral("ｱｸﾃｨﾌﾞ時のﾀｲﾄﾙﾊﾞｰのｸﾞﾗﾃﾞｰｼｮﾝ"), page);
    auto *gl = new QGridLayout(GradBox);
    gl->setVerticalSpacing(0);
    const struct {
        int tag;
        const char *caption;
    } grads[] = {{4, "上から下"}, {0, "下から上"}, {3, "右から左"}, {1, "左から右"}, {2, "ｸﾞﾗﾃﾞｰｼｮﾝ無し"}};
    auto *group = new QButtonGroup(GradBox);
    int i = 0;
    for (const auto &g : grads) {
        // Grad is indexed by tag, so each slot from 0 to 4 is filled exactly once.
        Grad[g.tag] = new QRadioButton(QString::fromUtf8(g.caption), GradBox);
        group->addButton(Grad[g.tag], g.tag);
        gl->addWidget(Grad[g.tag], i / 2, i % 2);
        ++i;
        // m_gradTag follows user clicks only. setChecked from code emits no clicked signal, which
        // is why setGradTag stores the tag itself.
        connect(Grad[g.tag], &QRadioButton::clicked, this, Guarded([this, tag = g.tag] { m_gradTag = tag; }));
    }
    checks->addStretch();
    grid->addWidget(GradBox, 2, 0);
    // The check column spans all three group rows, on the right.
    grid->addLayout(checks, 0, 1, 3, 1);
    grid->setContentsMargins(4, 4, 4, 4);
    for (QGroupBox *g : {slides, jpeg, GradBox})
        g->layout()->setContentsMargins(4, 2, 4, 2);
    return page;
}

void TKeyForm::setGradTag(int tag)
{
    // A tag outside 0..4 is ignored, and the stored tag and the checked button stay as they were.
    if (tag < 0 || tag > 4)
        return;
    m_gradTag = tag;
    // The button group is exclusive, so checking this button unchecks the previous one.
    Grad[tag]->setChecked(true);
}

QWidget *TKeyForm::buildEnvironmentPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // Each label sits above its field, so the long captions and the file boxes get the page's full
    // width.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(1);
    // One filter for all four boxes; its "*" pattern matches any file name.
    const QString programs = QStringLiteral("ﾌﾟﾛｸﾞﾗﾑ (*)");
    SendToExe = new TFilenameEdit(programs, page);
    FilenameEdit1 = new TFilenameEdit(programs, page);
    FilenameEdit2 = new TFilenameEdit(programs, page);
    FilenameEdit3 = new TFilenameEdit(programs, page);
    form->addRow(QStringLiteral("「送る」ﾒﾆｭｰの送り先ﾌﾟﾛｸﾞﾗﾑ(&T)"), SendToExe);
    form->addRow(QStringLiteral("PL Toolsの場所(&J)"), FilenameEdit1);
    form->addRow(QStringLiteral("PL Viewの場所(&M)"), FilenameEdit2);
    form->addRow(QStringLiteral("PL Shiftの場所(&V)"), FilenameEdit3);
    ListBox1 = new QListWidget(page);
    // The plug-in list is for display only: no item can be selected.
    ListBox1->setSelectionMode(QAbstractItemView::NoSelection);
    form->addRow(QStringLiteral("ｲﾝｽﾄｰﾙ済み Susieプラグイン"), ListBox1);
    return page;
}

QWidget *TKeyForm::buildVersionPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    auto *picture = new QLabel(page);
    // The 16-pixel icon scaled up to 48x48 for the heading.
    picture->setPixmap(QPixmap::fromImage(QImage(main16)).scaled(48, 48));
    // PICTLANE_VERSION is joined to the text as a string literal, so it must expand to one.
    auto *name = new QLabel(QStringLiteral("Pictlane Type II  Ver" PICTLANE_VERSION), page);
    QFont big = name->font();
    big.setBold(true);
    big.setPixelSize(18);
    name->setFont(big);
    top->addWidget(picture);
    top->addWidget(name);
    top->addStretch();
    layout->addLayout(top);
    // Where the picture plug-ins are looked for: the folders the search went through.
    const QStringList folders = TSPIs::ActiveSPIs() ? TSPIs::ActiveSPIs()->SearchFolders() : QStringList();
    // With no active plug-in manager, the folder list is empty and only the label's prefix shows.
    layout->addWidget(note(QStringLiteral("Susie プラグイン: ") + folders.join(QStringLiteral("\n")), page));
    MH = new TMailAndHP(this);
    MH->HomePageAddress = kMakerHomePage;
    MH->MailAddress = kMakerMail;
    // The buttons take their captions from the two addresses just stored in MH.
    TransparentButton1 = new QPushButton(MH->HomePageAddress, page);
    TransparentButton2 = new QPushButton(MH->MailAddress, page);
    for (QPushButton *b : {TransparentButton1, TransparentButton2}) {
        b->setFlat(true);
        b->setAutoDefault(false);
        layout->addWidget(b);
    }
    // Each address button asks first, and goes on only when the answer is Yes.
    connect(TransparentButton1, &QPushButton::clicked, this, Guarded([this] {
                if (MessageDlg(this,
                               QStringLiteral("Team Korvaneのホームページを表示しますか？\r\n"
                                              "(自動的にブラウザが呼び出され、インターネットに接続されます）"),
                               TMsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
                    MH->OpenHomePage();
            }));
    connect(TransparentButton2, &QPushButton::clicked, this, Guarded([this] {
                if (MessageDlg(this,
                               QStringLiteral("作者にメールを送信しますか？\r\n(自動的にメーラーが起動します。）"),
                               TMsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
                    MH->SendMail();
            }));
    layout->addStretch();
    return page;
}

QWidget *TKeyForm::buildUserPage()
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->addWidget(new QLabel(QStringLiteral("今までに開いた画像ﾌｧｲﾙ数"), page));
    // The counter label is created empty.
    GlobalCounter = new QLabel(page);
    row->addWidget(GlobalCounter);
    row->addStretch();
    return page;
}

QWidget *TKeyForm::buildAdvancedPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *slides = new QGroupBox(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), page);
    auto *sl = new QGridLayout(slides);
    sl->setVerticalSpacing(1);
    // The mask starts empty, and accept checks it with MaskCanMatch before the dialog may close.
    MaskEdit = new QLineEdit(slides);
    Douki = new QCheckBox(QStringLiteral("ｽﾗｲﾄﾞｼｮｰの現在位置をﾌｧｲﾗｰで選択表示する"), slides);
    sl->addWidget(new QLabel(QStringLiteral("検索するﾌｧｲﾙのﾏｽｸ"), slides), 0, 0);
    sl->addWidget(MaskEdit, 0, 1);
    sl->addWidget(note(QStringLiteral("(例: AAA*.JPG)"), slides), 0, 2);
    sl->addWidget(Douki, 1, 0, 1, 3);
    auto *controls = new QGroupBox(QStringLiteral("ｺﾝﾄﾛｰﾙ拡張"), page);
    auto *cl = new QVBoxLayout(controls);
    cl->setSpacing(0);
    RowSelectSW = new QCheckBox(QStringLiteral("ファイラー中においてファイルを行単位で選択する"), controls);
    GridSW = new QCheckBox(QStringLiteral("詳細表示時にグリッドを表示する"), controls);
    HottrackSW = new QCheckBox(QStringLiteral("ホットトラック機能を有効にする　（あまりオススメしないけど）"), controls);
    ThumbnailsSW = new QCheckBox(QStringLiteral("作ったサムネイルをデスクトップの共有キャッシュに保存する"), controls);
    for (QCheckBox *c : {RowSelectSW, GridSW, HottrackSW, ThumbnailsSW})
        cl->addWidget(c);
    layout->addWidget(slides);
    layout->addWidget(controls);
    layout->addStretch();
    return page;
}

void TKeyForm::accept()
{
    // On a failing mask, the dialog switches to the advanced tab, warns, and selects the whole
    // mask for retyping. It returns without closing.
    if (!MaskCanMatch(MaskEdit->text())) {
        PageControl1->setCurrentIndex(AdvancedPage);
        MessageDlg(this,
                   QStringLiteral("検索するﾌｧｲﾙのﾏｽｸに合うﾌｧｲﾙ名がありません。\n"
                                  "*.jpg;*.png のように、ﾊﾟﾀｰﾝを ; で区切って指定して下さい。"),
                   TMsgKind::Warning);
        MaskEdit->setFocus();
        MaskEdit->selectAll();
        return;
    }
    QDialog::accept();
}

bool TKeyForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Enter and Escape are caught before the child sees them, so no line edit or spin box can
    // swallow them.
    if (type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            accept();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        // The key boxes take a letter, and nothing else.
        for (QLineEdit *box : {Edit3, Edit4, Edit9, Edit10, Edit11, Edit12}) {
            if (watched == box && !key->text().isEmpty()) {
                // Only the first character counts, so typing "j" writes "Shift + J".
                const QString text = KeyText(key->text().front());
                if (!text.isEmpty())
                    box->setText(text);
                return true;
            }
        }
    }
    // Events on the caption or on one of its labels also go to m_drag. The QLabel cast leaves out
    // the OK and Cancel buttons, whose parent is also m_caption.
    if (watched == m_caption || (watched->parent() == m_caption && qobject_cast<QLabel *>(watched)))
        m_drag.handle(this, event);
    return QDialog::eventFilter(watched, event);
}
