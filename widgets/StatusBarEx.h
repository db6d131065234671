#pragma once
// The main window's status bar: panels of 100, 150 and 150 pixels (the third stretches), and a
// fourth of 150 at the right end; a progress gauge (0 to 100) fills panel 0, panels 1 to 3 hold texts.

#include <QStatusBar>

class QLabel;
class QProgressBar;

class TStatusBarEx : public QStatusBar {
public:
    explicit TStatusBarEx(QWidget *parent = nullptr);

    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);
    int gauge() const;
    void setGauge(int percent);

private:
    QProgressBar *m_gauge;
    static constexpr int kPanels = 4;
    QLabel *m_panels[kPanels];
};
