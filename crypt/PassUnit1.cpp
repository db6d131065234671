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
        connect(e, &QLineEdit::textChanged, this, Guarded([this] { Edit1Change(); }));
    }
    fields->addWidget(Edit1, 0, 1);
    if (confirm) {
        fields->addWidget(new QLabel(QStringLiteral("確認"), this), 1, 0);
        fields->addWidget(Edit2, 1, 1);
    } else {
        Edit2->hide();
    }
    layout->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    ShowBox = new QCheckBox(QStringLiteral("表示"), this);
    connect(ShowBox, &QCheckBox::toggled, this, Guarded([this] { ShowBoxClick(); }));
    buttons->addWidget(ShowBox);
    buttons->addStretch();
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    CancelButton = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    OKButton->setEnabled(false);
    // Enter is handled in keyPressEvent so that it does nothing while OK is disabled.
    OKButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(sizeHint());
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    Edit1->setFocus();
}

void TPassForm::setOffered(const QString &text)
{
    Edit1->setText(text);
    Edit1->selectAll();
    Edit1Change();
}

bool TPassForm::acceptable(const QString &text)
{
    QByteArray sjis;
    return ToShiftJIS(text, sjis) && sjis.size() >= 8 && sjis.size() <= 56;
}

void TPassForm::Edit1Change()
{
    OKButton->setEnabled(acceptable(Edit1->text()) && (!m_confirm || Edit2->text() == Edit1->text()));
}

void TPassForm::ShowBoxClick()
{
    const QLineEdit::EchoMode mode = ShowBox->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    Edit1->setEchoMode(mode);
    Edit2->setEchoMode(mode);
}

void TPassForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OKButton->isEnabled())
            accept();
        return;
    }
    QDialog::keyPressEvent(event); // Escape rejects
}
