/*
 * Builds the dialog that asks for a rotation angle: a caption, a spin box and its range note on
 * one row, closed by the shared OK and Cancel buttons.
 */
#include "RotateUnit.h"

#include "DialogRow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

TRotateForm::TRotateForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("任意の角度で回転"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("回転角"), this));
    SpinEdit = new QSpinBox(this);
    // Whole degrees only; 0 and 360 would leave the picture unturned.
    SpinEdit->setRange(1, 359);
    SpinEdit->setSingleStep(1);
    row->addWidget(SpinEdit);
    row->addWidget(new QLabel(QStringLiteral("(1-359)"), this));
    layout->addLayout(row);
    FinishOkCancelDialog(this, layout);
}
