// Animated pictures: the frames replace the picture on show as they come, so saving, copying,
// printing and the wallpaper take the frame on show.
#include "MainUnit.h"

#include "Animation.h"
#include "ColorManage.h"
#include "Preloader.h"
#include "StatusBarEx.h"

namespace {

QString pausedText(const TAnimationPlayer &player)
{
    const int frame = player.index() + 1, frames = player.frames();
    return frames > 0 ? QStringLiteral("一時停止 %1/%2 ｺﾏ").arg(frame).arg(frames)
                      : QStringLiteral("一時停止 %1 ｺﾏ目").arg(frame);
}

} // namespace

void TMainForm::startAnimation(std::unique_ptr<TFrameSource> source, const QByteArray &icc)
{
    // Each frame is made ready for the display's colours on the decoding thread.
    std::function<void(TBitmap &)> prepare;
    if (m_settings.ColorManage && !icc.isEmpty())
        prepare = [icc](TBitmap &frame) { ConvertToDisplay(frame, icc); };
    auto *player = new TAnimationPlayer(
        this, [this](const TBitmap &frame, int index) { showFrame(frame, index); }, std::move(prepare));
    delete std::exchange(m_animation, player);
    m_animation->start(std::move(source));
    refreshInfo();
}

void TMainForm::stopAnimation()
{
    if (m_animation && m_animation->active()) {
        m_animation->stop();
        StatusBar->setPanelText(1, QString());
    }
}

void TMainForm::showFrame(const TBitmap &frame, int)
{
    auto picture = std::make_unique<TJPEGImage>();
    picture->assign(frame);
    std::unique_ptr<TJPEGImage> old = std::exchange(m_shown.CurrentJpeg, std::move(picture));
    Image1->picture().assign(m_shown.CurrentJpeg.get());
    LetGo(std::move(old));
    if (m_animation->paused())
        StatusBar->setPanelText(1, pausedText(*m_animation));
}

void TMainForm::runAnimationKey(TViewKey command)
{
    if (!m_animation || !m_animation->active())
        return;
    if (command == TViewKey::PauseAnimation) {
        m_animation->setPaused(!m_animation->paused());
        StatusBar->setPanelText(1, m_animation->paused() ? pausedText(*m_animation) : QString());
        return;
    }
    m_animation->step(command == TViewKey::NextFrame ? +1 : -1);
}
