#pragma once
// The question before the picture on show becomes the wallpaper, with "タイル表示する". The
// caller sets the caption and reads the result and the check box.

#include <QDialog>

class QCheckBox;

class TInfForm3 : public QDialog {
public:
    explicit TInfForm3(QWidget *parent = nullptr);

    QCheckBox *NvOS8Checkbox1;
};
