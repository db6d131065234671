/*
 * Holds what became of the capture key and the one-shot capture arm. setHotKey, from the X
 * server's registration, and setPortalHotKey, from the portal's answer, each overwrite the
 * registered flag and the problem text, so the later call wins. keyName reads the route and the
 * bound key, while arm and fire pair up for a single press.
 */
#include "DesktopState.h"

void TDesktopState::setHotKey(THookHotKey::TFailure failure)
{
    // An X server registration names no bound key, so a name kept from an earlier portal answer is
    // dropped.
    m_boundKey.clear();
    m_hotKeyRegistered = failure == THookHotKey::TFailure::None;
    switch (failure) {
    case THookHotKey::TFailure::None:
        m_hotKeyProblem.clear();
        break;
    case THookHotKey::TFailure::NotX11:
    case THookHotKey::TFailure::UnknownKey:
        m_hotKeyProblem = QStringLiteral("この画面(X11 以外)では [ALT]+[F10] とｷｬﾌﾟﾁｬｰは使えません。");
        break;
    case THookHotKey::TFailure::Taken:
        m_hotKeyProblem = QStringLiteral("[ALT]+[F10] は他のﾌﾟﾛｸﾞﾗﾑが使っているため、ｷｬﾌﾟﾁｬｰできません。");
        break;
    }
}

void TDesktopState::setPortalHotKey(bool bound, const QString &text)
{
    m_hotKeyRegistered = bound;
    m_boundKey = bound ? text : QString();
    m_hotKeyProblem = bound ? QString() : text;
}

QString TDesktopState::keyName() const
{
    if (route == TRoute::X11)
        return QStringLiteral("[ALT]+[F10]");
    // The desktop may bind a key without naming it to us.
    return m_boundKey.isEmpty() ? QStringLiteral("ﾃﾞｽｸﾄｯﾌﾟで割り当てたｷｰ") : QStringLiteral("[%1]").arg(m_boundKey);
}

void TDesktopState::arm(Qt::WindowStates before)
{
    // The minimised bit is masked out so that coming back after the capture leaves the window
    // visible.
    m_stateBefore = before & ~Qt::WindowMinimized;
    m_armed = true;
}

bool TDesktopState::fire(int index)
{
    // Only index 1 fires, and firing disarms, so a second press gives false until arm is called
    // again.
    if (!m_armed || index != 1)
        return false;
    m_armed = false;
    return true;
}
