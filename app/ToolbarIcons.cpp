#include "ToolbarIcons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace {

bool g_released = false;

// Nothing until released, then the theme's icon, looked up on its first use.
class TLaterIconEngine : public QIconEngine {
public:
    explicit TLaterIconEngine(QString name) : m_name(std::move(name)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (g_released)
            real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (g_released)
            return real().pixmap(size, mode, state);
        QPixmap blank(size);
        blank.fill(Qt::transparent);
        return blank;
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        if (g_released)
            return real().pixmap(size, scale, mode, state);
        QPixmap blank(size * scale);
        blank.setDevicePixelRatio(scale);
        blank.fill(Qt::transparent);
        return blank;
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return g_released ? real().actualSize(size, mode, state) : size;
    }
    QIconEngine *clone() const override { return new TLaterIconEngine(m_name); }
    QString key() const override { return QStringLiteral("TLaterIconEngine"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return false; }

private:
    QIcon &real()
    {
        if (m_real.isNull())
            m_real = ThemeIcon(m_name.toLatin1().constData());
        return m_real;
    }
    QString m_name;
    QIcon m_real;
};

} // namespace

QIcon ThemeIcon(const char *name)
{
    const QString n = QString::fromLatin1(name);
    return QIcon::fromTheme(n, QIcon(QStringLiteral(":/icons/") + n + QStringLiteral(".svg")));
}

QIcon ToolbarIcon(const char *name)
{
    if (g_released)
        return ThemeIcon(name);
    return QIcon(new TLaterIconEngine(QString::fromLatin1(name)));
}

void ReleaseToolbarIcons()
{
    if (g_released)
        return;
    g_released = true;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->update();
}

bool ToolbarIconsReleased()
{
    return g_released;
}
