#pragma once
// TOnePoint: the tip of the day. Eleven fixed tips, the first picked at random, stepped with the
// two arrows (no wrap at either end); ﾍﾙﾌﾟ opens the help, 閉じる or Escape closes. Borderless:
// the top strip drags it.

#include "Gradient.h"

#include <QDialog>
#include <functional>

class QLabel;
class QToolButton;
class QPushButton;

class TOnePoint : public QDialog {
public:
    explicit TOnePoint(QWidget *owner = nullptr);

    static constexpr int TipCount = 11;
    // The lines of tip n (five, empty where the tip has fewer).
    static QStringList TipLines(int n);

    int Tip() const { return m_tip; }
    void ShowTip(int n);
    void Button1Click();
    void Button2Click();

    QToolButton *Button1 = nullptr, *Button2 = nullptr;
    QPushButton *HelpButton = nullptr, *CloseButton = nullptr;
    QLabel *Label[5] = {};
    std::function<void()> OnHelp;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateButtons();
    QWidget *m_strip = nullptr;
    int m_tip = 0;
    TWindowDrag m_drag;
};
