#pragma once
// Animations read frame by frame: TFrameSource is what a player asks of one, TSPIAnimation the
// source an image plug-in with the animation calls gives. One thread at a time uses a source.

#include "Bitmap.h"
#include "Handles.h"
#include "spi.h"

#include <QByteArray>

#include <memory>
#include <mutex>

class TInSPI;

class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    virtual int frames() const = 0; // 0: not known before the end
    virtual int plays() const = 0;  // 0: for ever
    // The next frame as the whole picture shows it and its delay in milliseconds, as the file
    // says; false after the last frame (or at damage past the first).
    virtual bool next(TBitmap &frame, int &delay) = 0;
    // Back before the first frame.
    virtual void rewind() = 0;
};

class TSPIAnimation : public TFrameSource {
public:
    // The animation of a picture in memory, or nullptr when the plug-in has no animation calls or
    // the picture has one frame. The bytes are copied: the source outlives the caller's buffer.
    static std::unique_ptr<TSPIAnimation> open(const TInSPI &spi, const char *data, qsizetype size);
    ~TSPIAnimation() override;
    TSPIAnimation(const TSPIAnimation &) = delete;
    TSPIAnimation &operator=(const TSPIAnimation &) = delete;

    int frames() const override { return m_frames; }
    int plays() const override { return m_plays; }
    bool next(TBitmap &frame, int &delay) override;
    void rewind() override;

private:
    TSPIAnimation(const TInSPI &spi, QByteArray data);
    bool reopen();
    void close();
    std::unique_lock<std::mutex> serialise() const;

    TDlHandle m_library; // the plug-in stays loaded while a frame may still be asked of it
    decltype(&::OpenAnimation) m_open;
    decltype(&::GetNextFrame) m_next;
    decltype(&::CloseAnimation) m_close;
    std::shared_ptr<std::mutex> m_calls; // the plug-in's, where it bears one call at a time
    QByteArray m_data;
    void *m_handle = nullptr;
    int m_frames = 0, m_plays = 0;
};
