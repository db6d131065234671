#pragma once
// The moment a reading thread's job is done, as the user-interface thread waits for it.

#include <chrono>
#include <condition_variable>
#include <mutex>

class TJobDone {
public:
    // On the reading thread, once everything the job hands over is in place.
    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }
    // Waits until then (ms < 0: as long as it takes); false when ms ran out first.
    bool wait(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto isDone = [&] { return m_done; };
        if (ms < 0) {
            m_changed.wait(lock, isDone);
            return true;
        }
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), isDone);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};
