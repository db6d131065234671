/*
 * Plays an animation through a plug-in's three animation calls, over its own copy of the picture's
 * bytes. open() first probes the caller's buffer and copies the bytes only once the plug-in
 * accepts them. reopen() then opens the copy, next() asks for one frame at a time, and close()
 * releases the handle. Every plug-in call runs under serialise(), so a plug-in that bears one call
 * at a time is never entered twice.
 */
#include "SPIAnimation.h"

#include "SPIBmp.h"
#include "SPIs.h"

#include <QFile>

#include <dlfcn.h>

std::unique_ptr<TSPIAnimation> TSPIAnimation::open(const TInSPI &spi, const char *data, qsizetype size)
{
    if (!spi.OpenAnimation || size <= 0)
        return nullptr;
    // A still says so before anything is copied.
    void *probe = nullptr;
    // The plug-in writes the frame and play counts of the probe here; they are dropped, and
    // reopen() reads them again.
    int32_t frames = 0, plays = 0;
    {
        const std::unique_lock<std::mutex> calls = spi.serialise();
        if (spi.OpenAnimation(data, size, 1, &probe, &frames, &plays) != SPI_ALL_RIGHT || !probe)
            return nullptr;
        spi.CloseAnimation(probe);
    }
    std::unique_ptr<TSPIAnimation> animation(new TSPIAnimation(spi, QByteArray(data, size)));
    // m_library is null when the plug-in's library is not loaded at this point, and then no
    // animation is made.
    if (!animation->m_library || !animation->reopen())
        return nullptr;
    return animation;
}

TSPIAnimation::TSPIAnimation(const TInSPI &spi, QByteArray data)
    : m_library(dlopen(QFile::encodeName(spi.FileName).constData(), RTLD_NOW | RTLD_NOLOAD)), m_open(spi.OpenAnimation),
      m_next(spi.GetNextFrame), m_close(spi.CloseAnimation), m_calls(spi.Calls), m_data(std::move(data))
{
}

std::unique_lock<std::mutex> TSPIAnimation::serialise() const
{
    return SerialiseCalls(m_calls);
}

TSPIAnimation::~TSPIAnimation()
{
    close();
}

void TSPIAnimation::close()
{
    if (m_handle) {
        const auto calls = serialise();
        // std::exchange clears m_handle before the call, so a second close(), such as the
        // destructor's after a failed reopen(), does nothing.
        m_close(std::exchange(m_handle, nullptr));
    }
}

bool TSPIAnimation::reopen()
{
    close();
    void *handle = nullptr;
    {
        const auto calls = serialise();
        if (m_open(m_data.constData(), m_data.size(), 1, &handle, &m_frames, &m_plays) != SPI_ALL_RIGHT || !handle)
            return false;
    }
    m_handle = handle;
    // The plug-in writes the counts directly; a negative one becomes 0, which means "not known"
    // for frames and "for ever" for plays.
    m_frames = std::max(m_frames, 0);
    m_plays = std::max(m_plays, 0);
    return true;
}

void TSPIAnimation::rewind()
{
    // When the reopen fails, m_handle stays null, so next() gives false from then on.
    reopen();
}

bool TSPIAnimation::next(TBitmap &frame, int &delay)
{
    if (!m_handle)
        return false;
    void *hInfo = nullptr, *hBits = nullptr;
    int32_t ms = 0;
    int32_t r = SPI_OTHER_ERROR;
    {
        const auto calls = serialise();
        r = m_next(m_handle, &hInfo, &hBits, &ms);
    }
    if (r != SPI_ALL_RIGHT || !hInfo || !hBits) {
        // Blocks the plug-in gave before a failure are freed here, since TakeBlocks takes neither
        // of them.
        std::free(hInfo);
        std::free(hBits);
        return false;
    }
    try {
        // TakeBlocks owns and frees both blocks from here on, even when it throws.
        TSPIBitmap::TakeBlocks(frame, hInfo, hBits);
    } catch (const EInvalidGraphic &) {
        return false;
    }
    delay = std::max(ms, 0);
    return true;
}
