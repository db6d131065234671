#pragma once
// Decodes the pictures the user will most likely ask for next (the neighbours of the one on
// show) on a worker thread, within a memory budget, so a step to one of them shows it without
// decoding. Only JPEG files: an encrypted one needs its passphrase, and plug-ins report their
// progress on the window's thread.
//
// want() and take() are for the user-interface thread; the worker owns nothing the window
// touches. A picture is handed over once, and only when its file has not changed since.

#include "FileStamp.h"
#include "JPEG.h"

#include <QStringList>
#include <QThreadPool>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

// Frees a picture on a worker thread: giving back the pages of a large one takes milliseconds
// the window need not wait for.
void LetGo(std::unique_ptr<TJPEGImage> picture);

class TPreloader {
public:
    // budget: the bytes of decoded pixels held at once (two 24 MP pictures by default).
    explicit TPreloader(int64_t budget = int64_t(2) * 6000 * 4000 * 4);
    ~TPreloader();
    TPreloader(const TPreloader &) = delete;
    TPreloader &operator=(const TPreloader &) = delete;

    // These paths, most wanted first, are to be decoded with options; held pictures of other
    // paths are let go. A picture that would pass the budget is not decoded. With fitInto (the
    // view a fitted picture fills), an upright one is decoded only at the DCT scale that still
    // fills it (TJPEGImage::keepScaled): a step to it shows it at once, in a fraction of the memory.
    void want(const QStringList &paths, const TJPEGDefaults &options = JpegDefaults, const QSize &fitInto = {});
    // The decoded picture of path: at once when it is held, after the decode when it is under
    // way, null when it is neither (or the file changed since, or decoding failed).
    std::unique_ptr<TJPEGImage> take(const QString &path);
    // Whether path is held decoded now (tests).
    bool holds(const QString &path) const;
    // The bytes held now (tests).
    int64_t heldBytes() const;
    // Waits until the worker has nothing left to do (tests and benchmarks).
    void waitIdle();

private:
    struct Entry {
        QString path;
        std::optional<TFileStamp> stamp; // as it was when decoded
        std::unique_ptr<TJPEGImage> picture;
        int64_t bytes = 0;
    };
    void run();
    static bool unchanged(const Entry &e);

    const int64_t m_budget;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_wanted;
    TJPEGDefaults m_options;
    QSize m_fitInto;
    std::deque<Entry> m_held;
    QString m_decoding;   // the path under way, empty when none
    QStringList m_failed; // decoded and failed, or over the budget: not tried again while wanted
    bool m_stop = false;
    QThreadPool m_worker;
};
