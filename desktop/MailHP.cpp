/*
 * Both launchers build a URL, check it with Launchable and store in m_succeeded whether the
 * desktop took it; a refused URL is never passed on.
 */
#include "MailHP.h"

#include <QDesktopServices>
#include <QUrl>

TMailAndHP::TMailAndHP(QObject *owner) : QObject(owner) {}

bool TMailAndHP::Launchable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return true;
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void TMailAndHP::launch(const QUrl &url)
{
    m_succeeded = Launchable(url) && QDesktopServices::openUrl(url);
}

void TMailAndHP::SendMail()
{
    launch(QUrl(QStringLiteral("mailto:") + MailAddress));
}

void TMailAndHP::OpenHomePage()
{
    // Strict parsing makes malformed addresses invalid rather than guessed at.
    launch(QUrl(HomePageAddress, QUrl::StrictMode));
}
