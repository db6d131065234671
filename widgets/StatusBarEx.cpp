#include "StatusBarEx.h"

#include <QLabel>
#include <QProgressBar>

TStatusBarEx::TStatusBarEx(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    m_gauge = new QProgressBar(this);
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(false);
    m_gauge->setFixedWidth(100);
    m_gauge->setMaximumHeight(14);
    addWidget(m_gauge);
    m_panels[0] = nullptr;
    // The view's panel takes its width from the path's: the window is no wider than before.
    const int widths[kPanels] = {100, 150, 150, 150};
    for (int i = 1; i < kPanels; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setMinimumWidth(widths[i]);
        m_panels[i]->setFrameShape(QFrame::StyledPanel);
        m_panels[i]->setTextInteractionFlags(Qt::NoTextInteraction);
        if (i == kPanels - 1)
            addPermanentWidget(m_panels[i]);
        else
            addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
}

QString TStatusBarEx::panelText(int index) const
{
    return index > 0 && index < kPanels ? m_panels[index]->text() : QString();
}

void TStatusBarEx::setPanelText(int index, const QString &text)
{
    if (index > 0 && index < kPanels) {
        m_panels[index]->setText(text);
        // A narrow window cuts a long text short: the whole of it under the pointer.
        m_panels[index]->setToolTip(text);
    }
}

int TStatusBarEx::gauge() const
{
    return m_gauge->value();
}

void TStatusBarEx::setGauge(int percent)
{
    m_gauge->setValue(qBound(0, percent, 100));
}
