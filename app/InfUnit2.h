#pragma once
// The notice before an automatic slideshow: how to stop it, and "次回から表示しない". OK goes on,
// Cancel (or Escape) does not start the show.

#include <QDialog>
#include <QIcon>

class QCheckBox;

// The slideshow button's pictures: 0 start, 1 stop.
QIcon SlideshowPicture(int index);

class TInfForm2 : public QDialog {
public:
    explicit TInfForm2(QWidget *parent = nullptr);

    QCheckBox *CheckBox1;
};
