/*
 * A passphrase dialog. Every edit in either field goes to Edit1Change, which asks whyNot for a
 * reason to refuse. OK is enabled only when there is no reason, and the reason is shown in Why
 * once something has been typed. whyNot measures the text in Shift-JIS bytes: "abcdefg" is 7 bytes
 * and is refused, while "パスワード" is 5 full-width characters, 10 bytes, and passes. setOffered
 * pre-fills the first field, and keyPressEvent makes Enter follow OK's state.
 */
#include "PassUnit1.h"

#include "Exceptions.h"
#include "ShiftJIS.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TPassForm::TPassForm(QWidget *parent, bool confirm) : QDialog(parent), m_confirm(confirm)
{
    setWindowTitle(QStringLiteral("パスフレーズを入力して下さい"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("パスフレーズを入力して下さい"), this));
    auto *fields = new QGridLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setMinimumWidth(371);
    Edit2 = new QLineEdit(this);
    for (QLineEdit *e : {Edit1, Edit2}) {
        e->setEchoMode(QLineEdit::Password);
        // Both fields feed the same check, so editing the confirmation re-evaluates OK just as
        // editing the passphrase does.
        connect(e, &QLineEdit::textChanged, this, Guarded([this] { Edit1Change(); }));
    }
    fields->addWidget(Edit1, 0, 1);
    // Edit2 exists even when hidden, so Edit1Change can always read it; with m_confirm false,
    // whyNot ignores it.
    if (confirm) {
        fields->addWidget(new QLabel(QStringLiteral("確認"), this), 1, 0);
        fields->addWidget(Edit2, 1, 1);
    } else {
        Edit2->hide();
    }
    layout->addLayout(fields);
    // One line kept for it, so the dialog's size never changes as it comes and goes.
    Why = new QLabel(this);
    // Reserved at one text line's height while still empty, before sizeHint is taken below.
    Why->setMinimumHeight(Why->fontMetrics().height());
    layout->addWidget(Why);
    auto *buttons = new QHBoxLayout;
    ShowBox = new QCheckBox(QStringLiteral("表示"), this);
    connect(ShowBox, &QCheckBox::toggled, this, Guarded([this] { ShowBoxClick(); }));
    buttons->addWidget(ShowBox);
    buttons->addStretch();
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    CancelButton = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    // Empty text is 0 bytes and fails the 8-byte minimum, so OK starts off.
    OKButton->setEnabled(false);
    // Enter is handled in keyPressEvent so that it does nothing while OK is disabled.
    OKButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Fixed at the hint computed with every widget in place.
    setFixedSize(sizeHint());
    // Centred on the primary screen; left where Qt puts it when there is none.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    Edit1->setFocus();
}

void TPassForm::setOffered(const QString &text)
{
    Edit1->setText(text);
    Edit1->selectAll();
    // Called directly because setText may emit no textChanged (for example when offering the text
    // already there), and OK and Why must still match it.
    Edit1Change();
}

bool TPassForm::acceptable(const QString &text)
{
    // With confirm false the second text is ignored, so only the encoding and length rules apply.
    return whyNot(text, text, false).isEmpty();
}

QString TPassForm::whyNot(const QString &text, const QString &again, bool confirm)
{
    QByteArray sjis;
    // A character with no Shift-JIS form fails here, before any length is counted.
    if (!ToShiftJIS(text, sjis))
        return QStringLiteral("使えない文字があります (Shift_JIS の文字だけが使えます)");
    // Bytes, not characters: four full-width characters make exactly 8 and pass.
    if (sjis.size() < 8)
        return QStringLiteral("8 ﾊﾞｲﾄ以上にして下さい (全角は 2 ﾊﾞｲﾄ)");
    if (sjis.size() > 56)
        return QStringLiteral("56 ﾊﾞｲﾄまでにして下さい (全角は 2 ﾊﾞｲﾄ)");
    // Checked last, so a length or encoding reason is shown before a mismatch.
    if (confirm && again != text)
        return QStringLiteral("確認が一致しません");
    return QString();
}

void TPassForm::Edit1Change()
{
    const QString why = whyNot(Edit1->text(), Edit2->text(), m_confirm);
    OKButton->setEnabled(why.isEmpty());
    // Nothing typed yet needs no reason.
    Why->setText(Edit1->text().isEmpty() ? QString() : why);
}

void TPassForm::ShowBoxClick()
{
    const QLineEdit::EchoMode mode = ShowBox->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    Edit1->setEchoMode(mode);
    Edit2->setEchoMode(mode);
}

void TPassForm::keyPressEvent(QKeyEvent *event)
{
    // Enter returns here whether or not it accepts, so the base dialog never handles it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OKButton->isEnabled())
            accept();
        return;
    }
    QDialog::keyPressEvent(event); // Escape rejects
}
