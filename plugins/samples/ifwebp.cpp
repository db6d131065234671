// ifwebp.spi: WebP for the plug-in host on libwebp; alpha dropped. An animated WebP plays through
// the animation calls, its first frame read as a still.
#include "SpiSample.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <vector>

namespace {

// Lets the reader's unique_ptr release the animation decoder on every way out of a call, including
// the early returns of start and the short-lived reader in GetPicture.
struct AnimDeleter {
    void operator()(WebPAnimDecoder *dec) const { WebPAnimDecoderDelete(dec); }
};

// The frames of an animation, as the canvas shows them.
class WebPReader {
public:
    // Serves OpenAnimation. A still, or an animation of fewer than two frames, gives
    // SPI_NOT_SUPPORT so that GetPicture reads it instead; a decoder that cannot be built gives
    // start's SPI_OUT_OF_ORDER. On success, frames and plays carry the file's frame and loop
    // counts, and a loop count of 0 means for ever, as the interface expects.
    int32_t open(const uint8_t *data, size_t size, int32_t &frames, int32_t &plays)
    {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || !features.has_animation)
            return SPI_NOT_SUPPORT;
        const int32_t r = start(data, size);
        if (r != SPI_ALL_RIGHT)
            return r;
        frames = int32_t(m_info.frame_count);
        plays = int32_t(m_info.loop_count);
        return frames < 2 ? SPI_NOT_SUPPORT : SPI_ALL_RIGHT;
    }

    // The decoder reads data in place, so those bytes must outlive m_dec; the interface keeps buf
    // unchanged until CloseAnimation. With threads off, decoding stays on the caller's thread.
    // Calling start again replaces the previous decoder.
    int32_t start(const uint8_t *data, size_t size)
    {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            return SPI_OUT_OF_ORDER;
        options.color_mode = MODE_BGRA;
        options.use_threads = 0;
        m_whole = {data, size};
        m_dec.reset(WebPAnimDecoderNew(&m_whole, &options));
        if (!m_dec || !WebPAnimDecoderGetInfo(m_dec.get(), &m_info))
            return SPI_OUT_OF_ORDER;
        return SPI_ALL_RIGHT;
    }

    int32_t next(void **pHBInfo, void **pHBm, int32_t &delay)
    {
        // Past the last frame the answer is SPI_END_OF_FILE, as GetNextFrame must give.
        if (!WebPAnimDecoderHasMoreFrames(m_dec.get()))
            return SPI_END_OF_FILE;
        uint8_t *frame = nullptr;
        int timestamp = 0;
        // A failure after at least one frame counts as the end of the animation; a failure before
        // any frame counts as broken data.
        if (!WebPAnimDecoderGetNext(m_dec.get(), &frame, &timestamp) || !frame)
            return m_shown > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER;
        // Timestamps are when each frame ends.
        delay = timestamp - m_lastTimestamp;
        // m_lastTimestamp starts at 0, so timestamps of 40, 100 and 180 give delays of 40, 60 and
        // 80.
        m_lastTimestamp = timestamp;
        ++m_shown;
        // Every frame is the whole canvas in BGRA, so its rows are canvas_width * 4 bytes apart.
        const int w = int(m_info.canvas_width), h = int(m_info.canvas_height);
        return spisample::deliverBgra(w, h, frame, size_t(w) * 4, pHBInfo, pHBm);
    }

private:
    WebPData m_whole{};
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> m_dec;
    WebPAnimInfo m_info{};
    int m_lastTimestamp = 0, m_shown = 0;
};

} // namespace

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char *buf, int32_t buflen)
{
    return spisample::info(infono, buf, buflen, "ifwebp for Pictlane Type II (libwebp)", "*.webp", "WebP");
}

// The host passes at least 2048 bytes of the file's head. A WebP file is a RIFF container whose
// form type, at offset 8, reads WEBP.
SPI_EXPORT int32_t IsSupported(const char *, const void *dw)
{
    const auto *p = static_cast<const char *>(dw);
    return p && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0;
}

// Only the header is parsed, for width and height. The depth is reported as 24 bits because alpha
// is dropped.
SPI_EXPORT int32_t GetPictureInfo(const char *buf, intptr_t len, uint32_t flag, SpiPictureInfo *info)
{
    return spisample::getPictureInfo(flag, info, 24, [&](int32_t &w, int32_t &h) {
        return WebPGetInfo(reinterpret_cast<const uint8_t *>(buf), size_t(len), &w, &h) != 0;
    });
}

SPI_EXPORT int32_t GetPicture(const char *buf, intptr_t len, uint32_t flag, void **pHBInfo, void **pHBm,
                              SpiProgressCallback progress, intptr_t lData)
{
    return spisample::getPicture(flag, progress, lData, [&] {
        const auto *data = reinterpret_cast<const uint8_t *>(buf);
        WebPBitstreamFeatures features;
        // For an animation this gives its first frame as composed on the canvas, and discards that
        // frame's delay.
        if (WebPGetFeatures(data, size_t(len), &features) == VP8_STATUS_OK && features.has_animation) {
            WebPReader reader;
            int32_t delay = 0;
            const int32_t r = reader.start(data, size_t(len));
            return r != SPI_ALL_RIGHT ? r : reader.next(pHBInfo, pHBm, delay);
        }
        // Without a callback the whole file decodes at once into packed BGR rows, w * 3 bytes
        // apart. The rows are freed only after deliver has copied them.
        if (!progress) {
            int w = 0, h = 0;
            uint8_t *bgr = WebPDecodeBGR(data, size_t(len), &w, &h);
            if (!bgr)
                return int32_t(SPI_OUT_OF_ORDER);
            const int32_t result = spisample::deliver(
                w, h, 24, {}, [&](int y) { return bgr + size_t(y) * size_t(w) * 3; }, pHBInfo, pHBm);
            WebPFree(bgr);
            return result;
        }
        // Someone watches: feed the data in eighths so the rows done so far can be reported.
        WebPIDecoder *idec = WebPINewRGB(MODE_BGR, nullptr, 0, 0);
        if (!idec)
            return int32_t(SPI_NO_MEMORY);
        // Each round passes the first fed bytes again, growing by step. For 1000 bytes the step is
        // 125, so eight rounds feed 125, 250 and on up to 1000. A file under 8 bytes steps by 1.
        const size_t size = size_t(len), step = std::max<size_t>(size / 8, 1);
        VP8StatusCode status = VP8_STATUS_SUSPENDED;
        int32_t result = SPI_OUT_OF_ORDER;
        for (size_t fed = 0; status == VP8_STATUS_SUSPENDED && fed < size;) {
            fed = std::min(size, fed + step);
            status = WebPIUpdate(idec, data, fed);
            int lastY = 0, w = 0, h = 0;
            // Progress runs from 0 to 99 of 100, taken from the rows decoded so far; 50 of 200
            // rows gives 24. The int64 keeps lastY * 99 from overflowing. A non-zero answer from
            // the callback aborts.
            if (status == VP8_STATUS_SUSPENDED && WebPIDecGetRGB(idec, &lastY, &w, &h, nullptr) && h > 0 &&
                progress(int32_t(int64_t(lastY) * 99 / h), 100, lData)) {
                result = SPI_ABORT;
                break;
            }
        }
        // Only a finished decode with every row present is delivered. Otherwise result stays
        // SPI_OUT_OF_ORDER, or SPI_ABORT when the callback stopped it.
        int lastY = 0, w = 0, h = 0, stride = 0;
        const uint8_t *bgr = status == VP8_STATUS_OK ? WebPIDecGetRGB(idec, &lastY, &w, &h, &stride) : nullptr;
        if (bgr && lastY == h)
            result = spisample::deliver(
                w, h, 24, {}, [&](int y) { return bgr + size_t(y) * size_t(stride); }, pHBInfo, pHBm);
        // bgr points into the decoder's own buffer, so the decoder is deleted only after deliver
        // has copied the rows.
        WebPIDelete(idec);
        return result;
    });
}

SPI_EXPORT_ANIMATION(WebPReader)

SPI_EXPORT_THREAD_SAFE
