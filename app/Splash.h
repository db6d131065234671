#pragma once
// TSplash: the small window shown while the program loads. One at a time; it goes when the main
// window is first shown (close()), never staying on top of the first dialogs. It covers a start
// that takes longer than it should: a normal start is over before it would show, and the
// picture would wait behind it.

#include <QWidget>

class TSplash : public QWidget {
public:
    TSplash();
    ~TSplash() override;

    void setStatus(const QString &text);
    QString status() const { return m_status; }

    // The splash on show, or null.
    static TSplash *current();
    // Lets the splash on show go (after the event under way).
    static void closeCurrent();

    // The start begins (the clock the checks below read).
    static void startClock();
    // A step of the start: the splash on show says it; where none is on show yet and the start
    // has taken longer than slowMs, one comes up and says it. Either way it is painted at once.
    static void checkpoint(const QString &status, int slowMs = kSlowStartMs);
    static constexpr int kSlowStartMs = 300;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_status = QStringLiteral("プログラムをロード中です");
};
