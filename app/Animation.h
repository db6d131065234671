#pragma once
// Plays an animation: each frame for its own delay, as often as the file says, decoded one frame
// ahead on a thread of its own so the window never waits for a frame. Paused, it steps by frames.
// The player lives on the window's thread; the source and prepare run on its worker (RunOnWorker),
// one frame at a time, and a frame that fails to decode ends the animation there.

#include "SPIAnimation.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// Browsers show a frame asking for 10 ms or less for 100 ms, and files are made to look right there.
int FrameDelay(int fileDelay);

class TAnimationPlayer : public QObject {
public:
    // show puts a frame on show (index from 0); prepare, when given, readies a decoded frame on
    // the decoding thread (colours for the display).
    TAnimationPlayer(QObject *parent, std::function<void(const TBitmap &, int index)> show,
                     std::function<void(TBitmap &)> prepare = {});
    ~TAnimationPlayer() override;

    // Plays source from its first frame (which may be on show already, as a still).
    void start(std::unique_ptr<TFrameSource> source);
    void stop();
    bool active() const { return m_source != nullptr; }
    bool paused() const { return m_paused; }
    void setPaused(bool paused);
    // While paused: the next (+1) or the previous (-1) frame, round the ends.
    void step(int delta);
    int index() const { return m_index; }
    int frames() const { return m_frames; } // 0 until known
    // Frames put on show since the start.
    int shownCount() const { return m_shownCount; }
    // True once a finite animation has played its last time.
    bool finished() const { return m_finished; }

private:
    struct Decoded {
        TBitmap frame;
        int index = -1;
        int delay = 0;
        bool ended = false; // no frame at index: the animation ends before it
    };
    void request(int target);
    void arrived(quint64 generation, Decoded decoded);
    void showDue();
    void show(Decoded &decoded);

    std::function<void(const TBitmap &, int)> m_show;
    std::function<void(TBitmap &)> m_prepare;
    std::shared_ptr<TFrameSource> m_source;
    std::shared_ptr<int> m_position; // the source's last frame given, -1 before the first
    QThreadPool m_pool;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_due = 0; // when the frame on show has had its time, on m_clock
    quint64 m_generation = 0;
    bool m_busy = false, m_paused = false, m_finished = false;
    bool m_stepping = false; // the frame asked for is a step's, shown when it comes
    std::optional<int> m_wanted;       // asked for while the thread was busy
    std::optional<Decoded> m_pending; // decoded, waiting for its time
    int m_index = -1, m_frames = 0, m_played = 0, m_plays = 0, m_shownCount = 0;
};
