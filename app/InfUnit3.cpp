/*
 * Builds the question shown before the picture on show becomes the wallpaper: a statement, a boxed
 * caution about desktops that draw their own background, a tile check box, and the OK and Cancel
 * row that FinishOkCancelDialog adds.
 */
#include "InfUnit3.h"

#include "DialogRow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

TInfForm3::TInfForm3(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("現在表示している画像をﾃﾞｽｸﾄｯﾌﾟの壁紙にします。"), this));
    auto *note = new QGroupBox(QStringLiteral("注意"), this);
    auto *noteLayout = new QVBoxLayout(note);
    noteLayout->addWidget(
        new QLabel(QStringLiteral("GNOME、KDE Plasma、Xfce、MATE、Cinnamon では、その壁紙の設定を変えます。\n"
                                  "ほかの環境でﾃﾞｽｸﾄｯﾌﾟを自分で描くﾌﾟﾛｸﾞﾗﾑがあると、\n"
                                  "壁紙が見えないことがあります。その場合は、「ｷｬﾝｾﾙ」ボタンを押して下さい。"),
                   note));
    layout->addWidget(note);
    NvOS8Checkbox1 = new QCheckBox(QStringLiteral("タイル表示する"), this);
    // Tiling starts checked each time the dialog is built.
    NvOS8Checkbox1->setChecked(true);
    layout->addWidget(NvOS8Checkbox1);
    FinishOkCancelDialog(this, layout);
}
