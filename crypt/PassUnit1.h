#pragma once
// TPassForm: asks for the passphrase of an encrypted JPEG. The text shows as dots unless "表示"
// is checked. OK is enabled exactly when the text is 8 to 56 bytes long in Shift-JIS (a
// double-byte character counts twice; a character with no Shift-JIS form keeps it disabled)
// and, when the dialog asks for a confirmation (saving), the "確認" field holds the same text.
// Enter is OK only while OK is enabled; Escape cancels.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TPassForm : public QDialog {
public:
    // confirm: a second field must repeat the passphrase (a typing slip when saving would make
    // the file unreadable for ever).
    explicit TPassForm(QWidget *parent = nullptr, bool confirm = false);

    QLineEdit *Edit1;
    QLineEdit *Edit2;   // "確認", shown only when confirming
    QCheckBox *ShowBox; // "表示"
    QLabel *Why;        // why OK is off, while it is
    QPushButton *OKButton;
    QPushButton *CancelButton;

    // The text offered at first, selected so that typing replaces it.
    void setOffered(const QString &text);
    static bool acceptable(const QString &text);
    // What keeps text from being a passphrase (empty when nothing does), and, confirming, what
    // keeps again from confirming it.
    static QString whyNot(const QString &text, const QString &again, bool confirm);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Edit1Change();
    void ShowBoxClick();

    bool m_confirm;
};
