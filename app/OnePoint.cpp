/*
 * Builds a borderless tip-of-the-day dialog: a top strip with back and forward arrows, help and
 * close buttons, and below it a note with a heading and five text lines filled from a fixed table.
 * The constructor lays everything out and then shows a random tip through ShowTip. ShowTip clamps
 * the index, fills the labels from TipLines and updates which arrows are enabled, and the arrow
 * handlers step one tip at a time. The strip's events are passed to m_drag, and paintEvent draws
 * the outline, the rounded note and a bulb behind the child widgets.
 */
#include "OnePoint.h"

#include "Exceptions.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Tip by tip, its lines in order; fewer than five leave the rest empty.
const char *const kTips[TOnePoint::TipCount][5] = {
    {"画像を右クリックするとエクスプローラ", "ライクなファイラー表示されます。", "このファイラーで画像を選択する事が",
     "出来ます。", ""},
    {"ファイラーで開いているフォルダにある", "すべてのJPEG画像は左右矢印ボタンで", "順々に表示する事が出来ます。",
     "（マニュアルスライドショー機能）", ""},
    {"エクスプローラやフォルダ等からの", "ドラッグ＆ドロップでも画像を開く事が",
     "出来ます。　ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗからも", "直接画像をドラッグ＆ドロップで来ます。", ""},
    {"気に入った画像は、「お気に入りのﾌｧｲﾙ」", "に登録しておけば、いつでも簡単に表示", "できます。",
     "画像ランチャーみたいなものですね。(^^", ""},
    {"「お気に入りのﾌｫﾙﾀﾞ」にﾌｫﾙﾀﾞを登録する", "事も出来ます。一発でそのﾌｫﾙﾀﾞにﾌｧｲﾗｰを",
     "移動できます。と言う事は、ｽﾗｲﾄﾞｼｮｰﾎﾞﾀﾝで", "そのﾌｫﾙﾀﾞの画像を順番に見る事が出来ます。", ""},
    {"画像の表示倍率は、Shiftキーを押しながら", "画像をｸﾘｯｸすれば すばやく変更できます",
     "また、表示倍率を常に固定しておく事も", "出来ます。→設定", ""},
    {"ﾒﾆｭｰの「シェル」は、今見ているﾌｧｲﾙを", "別のﾌｫﾙﾀﾞにコピー・移動したり、名前の",
     "変更をしたり、ごみ箱に入れたり出来ます。", "設定で「送り先ﾌﾟﾛｸﾞﾗﾑ」を設定しておけば",
     "他のプログラムに送る事も出来ます。"},
    {"暗号化JPEGは、現在はPictlaneｼﾘｰｽﾞ", "すべてで読み書きできます。",
     "BlowFish 448bit可変長キーアルゴリズムという", "本格的な暗号化フォーマットですので、非常に",
     "強力な秘密保持性能があります。"},
    {"インテリマウスに対応しています。", "標準ではホイールはスライドショーボタンに",
     "割り当てられています。画像のスクロールに", "割り当てる事も出来ます。→設定", ""},
    {"実は、Pictlaneのｼｮｰﾄｶｯﾄを作成し", "それを SendToﾌｫﾙﾀﾞにｺﾋﾟｰしておけば、",
     "ｴｸｽﾌﾟﾛｰﾗ等からの「送る」メニューで", "画像ﾌｧｲﾙをPictlaneに送って表示", "させることが出来ます。"},
    {"と言うことは、拡張子の関連付けで ", "JPEGﾌｧｲﾙとPictlaneを関連付ける事", "も出来るわけです。貴方のお好みに合わ",
     "せて、設定してください。", ""},
};

// 0xD2FFFF as the colour value stores it: red and green 255, blue 210.
const QColor kNote(255, 255, 210);

} // namespace

// Clamping makes an out-of-range n show an end tip: -3 gives tip 0 and 20 gives tip 10. Every row
// of the table holds five pointers, so the list always has five entries, with empty strings where
// the tip is shorter.
QStringList TOnePoint::TipLines(int n)
{
    QStringList lines;
    for (const char *line : kTips[std::clamp(n, 0, TipCount - 1)])
        lines << QString::fromUtf8(line);
    return lines;
}

TOnePoint::TOnePoint(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Borderless, but the window manager's lists still name it.
    setWindowTitle(QStringLiteral("今日のワンポイント"));
    // The size is fixed because paintEvent's coordinates and the body margins assume it: with 351
    // by 188 the note spans x 6.5 to 344.5 and y 30.5 to 181.5.
    setFixedSize(351, 188);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_strip = new QWidget(this);
    m_strip->setFixedHeight(25);
    m_strip->setAutoFillBackground(true);
    // Routes the strip's events through eventFilter so they reach m_drag.
    m_strip->installEventFilter(this);
    auto *strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(2, 1, 2, 1);
    Button1 = new QToolButton(m_strip);
    Button1->setArrowType(Qt::LeftArrow);
    Button2 = new QToolButton(m_strip);
    Button2->setArrowType(Qt::RightArrow);
    HelpButton = new QPushButton(QStringLiteral("ﾍﾙﾌﾟ"), m_strip);
    CloseButton = new QPushButton(QStringLiteral("閉じる"), m_strip);
    for (QPushButton *b : {HelpButton, CloseButton}) {
        b->setFlat(true);
        // Inside a QDialog, push buttons default to auto-default, which would let Enter press help
        // or close.
        b->setAutoDefault(false);
    }
    strip->addWidget(Button1);
    strip->addWidget(Button2);
    strip->addStretch();
    strip->addWidget(HelpButton);
    strip->addWidget(CloseButton);
    connect(Button1, &QToolButton::clicked, this, Guarded([this] { Button1Click(); }));
    connect(Button2, &QToolButton::clicked, this, Guarded([this] { Button2Click(); }));
    connect(HelpButton, &QPushButton::clicked, this, Guarded([this] {
                // OnHelp may be left empty, in which case the help button does nothing.
                if (OnHelp)
                    OnHelp();
            }));
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(m_strip);

    auto *body = new QVBoxLayout;
    // The left margin of 58 keeps the text clear of the bulb, which is drawn from x 16 to 40.
    body->setContentsMargins(58, 12, 16, 14);
    body->setSpacing(1);
    auto *heading = new QLabel(QStringLiteral("今日のワンポイント..."), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    body->addWidget(heading);
    body->addSpacing(4);
    for (QLabel *&line : Label) {
        line = new QLabel(this);
        line->setFont(bold);
        // The colour is fixed to black rather than taken from the palette, because the text always
        // sits on the light note fill.
        line->setStyleSheet(QStringLiteral("color: black"));
        body->addWidget(line);
    }
    body->addStretch();
    layout->addLayout(body);

    // With no primary screen, the dialog keeps its default position. Otherwise its centre (175, 94
    // in local coordinates) is placed on the centre of the available area.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // bounded(TipCount) yields 0 to 10.
    ShowTip(QRandomGenerator::global()->bounded(TipCount));
}

void TOnePoint::ShowTip(int n)
{
    m_tip = std::clamp(n, 0, TipCount - 1);
    const QStringList lines = TipLines(m_tip);
    // TipLines always returns five entries, so indexing up to 4 stays in range.
    for (int i = 0; i < 5; ++i)
        Label[i]->setText(lines[i]);
    updateButtons();
}

void TOnePoint::updateButtons()
{
    // At tip 0 only the right arrow is enabled, and at tip 10 only the left one.
    Button1->setEnabled(m_tip > 0);
    Button2->setEnabled(m_tip < TipCount - 1);
}

void TOnePoint::Button1Click()
{
    // This check repeats the enabled state because the handler is public and can be called while
    // the button is disabled.
    if (m_tip > 0)
        ShowTip(m_tip - 1);
}

void TOnePoint::Button2Click()
{
    if (m_tip < TipCount - 1)
        ShowTip(m_tip + 1);
}

bool TOnePoint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_strip)
        m_drag.handle(this, event);
    // The event is never consumed here, so the strip and its buttons still receive it after m_drag
    // has seen it.
    return QDialog::eventFilter(watched, event);
}

void TOnePoint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Window));
    // No frame from the window manager: an outline of its own shows where it ends.
    p.setPen(QPen(QColor(100, 100, 100), 1));
    // The half-pixel inset puts the 1-pixel line on pixel centres, so it lands on the outermost
    // row and column: on a 351-pixel width it runs from x 0.5 to 350.5.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.setBrush(kNote);
    // Width minus 13 and height minus 37 leave a 6.5-pixel gap on three sides, and the top at 30.5
    // sits just below the 25-pixel strip.
    p.drawRoundedRect(QRectF(6.5, 30.5, width() - 13, height() - 37), 10, 10);
    // The icon: a light bulb, drawn.
    p.setBrush(QColor(255, 230, 90));
    p.setPen(QPen(QColor(120, 100, 20), 1.5));
    p.drawEllipse(QRectF(16, 44, 24, 24));
    p.setBrush(QColor(150, 150, 150));
    // The base starts at y 66, two pixels inside the bulb's bottom at 68, and is drawn second so
    // it covers that edge.
    p.drawRect(QRectF(22, 66, 12, 8));
}
