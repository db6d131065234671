#pragma once
// TShellForm: asks where the current file is to go (copy, move, rename): its path, a prompt,
// and an edit with a browse button holding the destination. Modal, on the stack.

#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;

class TShellForm : public QDialog {
public:
    explicit TShellForm(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr; // "現在のﾌｧｲﾙ名"
    QLabel *Label2 = nullptr; // the current file's path
    QLabel *Label3 = nullptr; // the prompt
    QLineEdit *FilenameEdit1 = nullptr;
    QToolButton *BrowseButton = nullptr;

private:
    void browse();
};
