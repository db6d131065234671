#pragma once
// TSplash: the small window shown while the program loads. One at a time; it goes when the main
// window is first shown (close()), never staying on top of the first dialogs.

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_status = QStringLiteral("プログラムをロード中です");
};
