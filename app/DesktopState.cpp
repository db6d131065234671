#include "DesktopState.h"

void TDesktopState::setHotKey(THookHotKey::TFailure failure)
{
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

void TDesktopState::arm(Qt::WindowStates before)
{
    m_stateBefore = before & ~Qt::WindowMinimized;
    m_armed = true;
}

bool TDesktopState::fire(int index)
{
    if (!m_armed || index != 1)
        return false;
    m_armed = false;
    return true;
}
