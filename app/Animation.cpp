#include "Animation.h"

#include "Workers.h"

#include <QMetaObject>

namespace {
constexpr qint64 kJitterMs = 2;
} // namespace

int FrameDelay(int fileDelay)
{
    return fileDelay <= 10 ? 100 : fileDelay;
}

TAnimationPlayer::TAnimationPlayer(QObject *parent, std::function<void(const TBitmap &, int)> show,
                                   std::function<void(TBitmap &)> prepare)
    : QObject(parent), m_show(std::move(show)), m_prepare(std::move(prepare))
{
    m_pool.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, Guarded([this] { showDue(); }));
    m_clock.start();
}

TAnimationPlayer::~TAnimationPlayer()
{
    // The thread may be inside the plug-in with a frame: let it finish before the source goes.
    m_pool.clear();
    WaitForDone(m_pool);
}

void TAnimationPlayer::start(std::unique_ptr<TFrameSource> source)
{
    stop();
    if (!source)
        return;
    m_frames = source->frames();
    m_plays = source->plays();
    m_source = std::move(source);
    m_position = std::make_shared<int>(-1);
    m_due = m_clock.elapsed();
    request(0);
}

void TAnimationPlayer::stop()
{
    ++m_generation; // what the thread brings back now is for nobody
    m_timer.stop();
    m_source.reset();
    m_position.reset();
    m_pending.reset();
    m_wanted.reset();
    m_busy = m_paused = m_finished = m_stepping = false;
    m_index = -1;
    m_frames = m_played = m_plays = m_shownCount = 0;
}

void TAnimationPlayer::setPaused(bool paused)
{
    if (!m_source || paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        m_timer.stop();
        return;
    }
    m_due = m_clock.elapsed();
    if (std::exchange(m_finished, false)) { // played out: from the start again
        m_played = 0;
        request(0);
    } else if (m_pending)
        showDue();
    else if (!m_busy)
        request(m_index + 1);
}

void TAnimationPlayer::step(int delta)
{
    if (!m_source || !m_paused)
        return;
    int target = m_index + delta;
    if (target < 0) {
        if (m_frames == 0)
            return; // the last frame is not known yet
        target = m_frames - 1;
    }
    if (m_frames > 0 && target >= m_frames)
        target = 0;
    if (m_pending && m_pending->index == target) { // decoded already, before the pause
        Decoded d = std::move(*m_pending);
        m_pending.reset();
        show(d);
        return;
    }
    m_pending.reset();
    m_stepping = true;
    request(target);
}

void TAnimationPlayer::request(int target)
{
    if (m_busy) {
        m_wanted = target;
        return;
    }
    m_busy = true;
    RunOnWorker(
        m_pool, this,
        [source = m_source, position = m_position, target, prepare = m_prepare] {
            Decoded d;
            d.index = target;
            if (target <= *position) {
                source->rewind();
                *position = -1;
            }
            while (*position < target) {
                if (!source->next(d.frame, d.delay)) {
                    d.ended = true;
                    break;
                }
                ++*position;
            }
            if (!d.ended && prepare)
                prepare(d.frame);
            return d;
        },
        [this, generation = m_generation, target](TOutcome<Decoded> outcome) {
            // A frame that cannot be read ends the animation there, as damage does.
            Decoded d;
            if (outcome.ok()) {
                d = std::move(outcome.value());
            } else {
                d.index = target;
                d.ended = true;
            }
            arrived(generation, std::move(d));
        });
}

void TAnimationPlayer::arrived(quint64 generation, Decoded decoded)
{
    if (generation != m_generation)
        return; // for a source stopped meanwhile; a new one's request may be on its way
    m_busy = false;
    if (m_wanted) {
        const int target = *std::exchange(m_wanted, std::nullopt);
        if (target != decoded.index) {
            request(target);
            return;
        }
    }
    if (decoded.ended) {
        if (decoded.index == 0) { // not even a first frame: the still stays
            stop();
            return;
        }
        m_frames = decoded.index;
        if (m_paused) { // stepped past the end of a count not known before
            request(0);
            return;
        }
        ++m_played;
        if (m_plays != 0 && m_played >= m_plays) {
            m_finished = true;
            return; // the last frame stays on show
        }
        request(0);
        return;
    }
    if (m_paused && std::exchange(m_stepping, false)) {
        show(decoded);
        return;
    }
    m_pending = std::move(decoded); // paused meanwhile: it waits for the play to go on
    if (m_paused)
        return;
    const qint64 wait = m_due - m_clock.elapsed();
    if (wait > 0)
        m_timer.start(int(wait));
    else
        showDue();
}

void TAnimationPlayer::showDue()
{
    if (!m_pending || m_paused)
        return;
    Decoded d = std::move(*m_pending);
    m_pending.reset();
    // Each frame stays its time; the timer's jitter of a millisecond or two is not added up, so
    // the animation keeps its pace.
    const qint64 now = m_clock.elapsed(), delay = FrameDelay(d.delay);
    m_due = std::max(m_due + delay, now + delay - kJitterMs);
    show(d);
    request(m_index + 1);
}

void TAnimationPlayer::show(Decoded &decoded)
{
    m_index = decoded.index;
    ++m_shownCount;
    m_show(decoded.frame, decoded.index);
}
