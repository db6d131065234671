#pragma once
// Holding a step key down: the keyboard repeats the press some thirty times a second whether or
// not the last step has been shown. Repeats sent while a step was still under way wait in the
// queue and would each step once more after the key is let go. The gate lets a repeat through
// only when it was sent after the last step ended; the first press always passes.
//
// Presses carry the window system's time stamps, and our clock is another: the smallest
// difference seen between the two is taken for the offset (the delivery with the least delay).

#include <QtGlobal>

#include <limits>

class TRepeatGate {
public:
    // A key press arrived at our time now (ms) with its stamp (the window system's ms).
    void keySeen(quint64 stamp, bool autoRepeat, qint64 now)
    {
        const qint64 offset = now - qint64(stamp);
        if (offset < m_offset)
            m_offset = offset;
        m_stamp = stamp;
        m_repeat = autoRepeat;
    }
    // Whether the step of the last press seen is to run.
    bool admit() const { return !m_repeat || m_lastEnd == kNever || qint64(m_stamp) + m_offset >= m_lastEnd; }
    // A step ended at our time now.
    void stepDone(qint64 now) { m_lastEnd = now; }

private:
    static constexpr qint64 kNever = std::numeric_limits<qint64>::min();
    qint64 m_offset = std::numeric_limits<qint64>::max();
    quint64 m_stamp = 0;
    bool m_repeat = false;
    qint64 m_lastEnd = kNever;
};
