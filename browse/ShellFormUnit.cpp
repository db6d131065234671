/*
 * Builds the fixed-size modal dialog that shows the current file's path and takes a destination
 * name, and lets the browse button fill that name from a save-style file picker. The constructor
 * lays out the labels, the edit with its tool button, and the OK/Cancel row. It then bolds every
 * push button and locks the size, and callers fill Label2, Label3 and the edit.
 */
#include "ShellFormUnit.h"

#include "DialogRow.h"
#include "Exceptions.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TShellForm::TShellForm(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("現在のﾌｧｲﾙ名"), this);
    Label2 = new QLabel(this);
    Label2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label2->setMaximumWidth(337);
    Label3 = new QLabel(this);
    FilenameEdit1 = new QLineEdit(this);
    BrowseButton = new QToolButton(this);
    BrowseButton->setText(QStringLiteral("..."));
    connect(BrowseButton, &QToolButton::clicked, this, Guarded([this] { browse(); }));
    auto *edit = new QHBoxLayout;
    edit->setSpacing(0);
    edit->addWidget(FilenameEdit1);
    edit->addWidget(BrowseButton);
    // The edit and the button together span 337 pixels, the same as Label2's maximum width, so the
    // row lines up with the path shown above it.
    FilenameEdit1->setFixedWidth(337 - BrowseButton->sizeHint().width());
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addSpacing(6);
    layout->addWidget(Label3);
    layout->addLayout(edit);
    FinishOkCancelDialog(this, layout);
    for (QPushButton *b : findChildren<QPushButton *>()) {
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
    }
    setFixedSize(std::max(width(), 364), std::max(height(), 147));
    FilenameEdit1->setFocus();
}

void TShellForm::browse()
{
    QFileDialog dlg(this, windowTitle());
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Replacing is asked once, when the operation runs.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    // The picker opens in the folder of whatever the edit holds and preselects its file name; a
    // relative text is resolved against the working directory.
    const QFileInfo current(FilenameEdit1->text());
    dlg.setDirectory(current.absolutePath());
    dlg.selectFile(current.fileName());
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        FilenameEdit1->setText(dlg.selectedFiles().first());
}
