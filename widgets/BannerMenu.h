#pragma once
// A menu with a vertical banner down its left side, the way the view menu presents the
// program's name.

#include <QMenu>

class TBannerMenu : public QMenu {
public:
    explicit TBannerMenu(const QString &banner, QWidget *parent = nullptr);
    QString banner() const { return m_banner; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_banner;
};
