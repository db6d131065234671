/*
 * Defers icon work: ToolbarIcon() returns icons whose engine draws nothing until
 * ReleaseToolbarIcons() sets a process-wide flag, and LaterIconStyle() wraps the platform style so
 * its standard icons are built on first use. The engine holds a maker function, runs it once on
 * the first access allowed and keeps the result. While it waits it reports the requested size, no
 * available sizes and transparent pixmaps, so layouts keep their size. Release repaints every
 * visible top-level window, which pulls the real icons in.
 */
#include "ToolbarIcons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace {

// Set once by ReleaseToolbarIcons() and never cleared.
bool g_released = false;

// An icon made when first drawn or measured: by then, with waitRelease, only after the
// release (nothing is drawn before it).
class TLaterIconEngine : public QIconEngine {
public:
    TLaterIconEngine(std::function<QIcon()> make, bool waitRelease)
        : m_make(std::move(make)), m_waitRelease(waitRelease)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (ready())
            real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return ready() ? real().pixmap(size, mode, state) : blank(size, 1);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return ready() ? real().pixmap(size, scale, mode, state) : blank(size, scale);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return ready() ? real().actualSize(size, mode, state) : size;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return ready() ? real().availableSizes(mode, state) : QList<QSize>();
    }
    QIconEngine *clone() const override
    {
        // The copy shares an icon already made; if none is made yet, each copy runs the maker on
        // its own.
        auto *copy = new TLaterIconEngine(m_make, m_waitRelease);
        copy->m_real = m_real;
        return copy;
    }
    QString key() const override { return QStringLiteral("TLaterIconEngine"); }
    QString iconName() override { return ready() ? real().name() : QString(); }
    // A waiting icon is not null, so Qt still sizes and draws its blank placeholder.
    bool isNull() override { return ready() && real().isNull(); }

private:
    bool ready() const { return !m_waitRelease || g_released; }
    static QPixmap blank(const QSize &size, qreal scale)
    {
        QPixmap nothing(size * scale);
        nothing.setDevicePixelRatio(scale);
        nothing.fill(Qt::transparent);
        return nothing;
    }
    QIcon &real()
    {
        // The maker runs once; clearing it marks the icon made, even when the result is a null
        // icon.
        if (m_make) {
            m_real = m_make();
            m_make = nullptr;
        }
        return m_real;
    }
    std::function<QIcon()> m_make;
    bool m_waitRelease;
    QIcon m_real;
};

// The style's own pictures (a toolbar's overflow arrow, the tree's folders) are made when first
// drawn: the first one loads every image plug-in Qt has, to tell a PNG from the rest.
class TLaterIconStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        // The lambda runs later, when the widget or option may be gone: the widget is held by a
        // QPointer, which turns null on deletion, and the option is copied.
        const QPointer<const QWidget> on(widget);
        std::optional<QStyleOption> copy;
        if (option)
            copy.emplace(*option);
        // No wait for the release here: these are made at their first draw.
        return QIcon(new TLaterIconEngine(
            [base = baseStyle(), icon, copy, on] {
                return base->standardIcon(icon, copy ? &*copy : nullptr, on.data());
            },
            false));
    }
};

} // namespace

QIcon ThemeIcon(const char *name)
{
    const QString n = QString::fromLatin1(name);
    // The theme's icon of that name, else the bundled SVG under :/icons/.
    return QIcon::fromTheme(n, QIcon(QStringLiteral(":/icons/") + n + QStringLiteral(".svg")));
}

QIcon ToolbarIcon(const char *name)
{
    if (g_released)
        return ThemeIcon(name);
    // The name is copied into a QByteArray, since the caller's pointer need not outlive the icon.
    return QIcon(new TLaterIconEngine([n = QByteArray(name)] { return ThemeIcon(n.constData()); }, true));
}

void ReleaseToolbarIcons()
{
    // Later calls do nothing, so the windows are repainted once.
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

QStyle *LaterIconStyle()
{
    return new TLaterIconStyle;
}
