#pragma once
// The help window: "PL2.hlp" beside the program, an HTML document, shown from its contents.
// One window, raised again when asked again.

#include <QDialog>

class QTextBrowser;

class THelpWindow : public QDialog {
public:
    explicit THelpWindow(QWidget *parent = nullptr);
    // Shows file from its start; false when it cannot be read.
    bool showContents(const QString &file);
    QTextBrowser *Browser = nullptr;
};
