#pragma once
// What the plug-ins we ship share: their texts and the hand-over of a decoded picture as the
// two malloc'd blocks of the plug-in ABI. Nothing here may throw into the host.

#include "spi.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace spisample {

inline int32_t put(char *buf, int32_t len, const char *s)
{
    if (!buf || len <= 0)
        return 0;
    int32_t n = int32_t(std::strlen(s));
    if (n > len - 1)
        n = len - 1;
    std::memcpy(buf, s, size_t(n));
    buf[n] = 0;
    return n;
}

// A second pattern and description, where a format has two extensions: the host registers the
// last extension of each pattern, so each extension needs a pattern of its own.
inline int32_t info(int32_t infono, char *buf, int32_t buflen, const char *name, const char *pattern,
                    const char *description, const char *pattern2 = nullptr, const char *description2 = nullptr)
{
    switch (infono) {
    case 0:
        return put(buf, buflen, "00IN");
    case 1:
        return put(buf, buflen, name);
    case 2:
        return put(buf, buflen, pattern);
    case 3:
        return put(buf, buflen, description);
    case 4:
        return pattern2 ? put(buf, buflen, pattern2) : 0;
    case 5:
        return description2 ? put(buf, buflen, description2) : 0;
    default:
        return 0;
    }
}

inline void le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Hands over a picture: `bits` 8 (with `palette` of BGRA entries) or 24 (BGR), rows given top
// first by row(y) -> pointer to `width` pixels. Returns an SPI code.
template <typename Row>
int32_t deliver(int32_t width, int32_t height, int bits, const std::vector<uint32_t> &palette, Row row, void **pHBInfo,
                void **pHBm)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 29))
        return SPI_OUT_OF_ORDER;
    const size_t stride = ((size_t(width) * size_t(bits) + 31) / 32) * 4;
    const size_t colours = bits == 8 ? palette.size() : 0;
    auto *h = static_cast<uint8_t *>(std::calloc(1, 40 + 4 * colours));
    auto *b = static_cast<uint8_t *>(std::calloc(1, stride * size_t(height) + 1));
    if (!h || !b) {
        std::free(h);
        std::free(b);
        return SPI_NO_MEMORY;
    }
    le32(h, 40);
    le32(h + 4, uint32_t(width));
    le32(h + 8, uint32_t(-height)); // top row first, as the decoders give them
    h[12] = 1;
    h[14] = uint8_t(bits);
    le32(h + 20, uint32_t(stride * size_t(height)));
    le32(h + 32, uint32_t(colours));
    for (size_t i = 0; i < colours; ++i)
        le32(h + 40 + 4 * i, palette[i]);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(b + size_t(y) * stride, row(y), size_t(width) * size_t(bits / 8));
    *pHBInfo = h;
    *pHBm = b;
    return SPI_ALL_RIGHT;
}

// deliver() for decoders that give red, green, blue: each row is turned into the ABI's blue,
// green, red on its way.
template <typename Row>
int32_t deliverRgb(int32_t width, int32_t height, Row rgbRow, void **pHBInfo, void **pHBm)
{
    std::vector<uint8_t> bgr(width > 0 ? size_t(width) * 3 : 0);
    return deliver(
        width, height, 24, {},
        [&](int y) {
            const uint8_t *src = rgbRow(y);
            for (int32_t x = 0; x < width; ++x) {
                bgr[size_t(x) * 3] = src[x * 3 + 2];
                bgr[size_t(x) * 3 + 1] = src[x * 3 + 1];
                bgr[size_t(x) * 3 + 2] = src[x * 3];
            }
            return bgr.data();
        },
        pHBInfo, pHBm);
}

// deliver() for 24-bit pictures a container says to turn (quarter turns anticlockwise, 0-3) and
// then mirror (0 none, 1 top and bottom exchanged, 2 left and right), as HEIF's irot and imir
// say: the rows handed over are the picture as it is meant to be seen.
template <typename Row>
int32_t deliverTurned(int32_t width, int32_t height, int quarterTurns, int mirror, Row row, void **pHBInfo,
                      void **pHBm)
{
    quarterTurns &= 3;
    if (quarterTurns == 0 && mirror == 0)
        return deliver(width, height, 24, {}, row, pHBInfo, pHBm);
    const bool across = quarterTurns % 2 == 1;
    const int32_t w = across ? height : width, h = across ? width : height;
    std::vector<uint8_t> line(w > 0 ? size_t(w) * 3 : 0);
    return deliver(
        w, h, 24, {},
        [&](int y) {
            const int32_t my = mirror == 1 ? h - 1 - y : y;
            for (int32_t x = 0; x < w; ++x) {
                const int32_t mx = mirror == 2 ? w - 1 - x : x;
                int32_t sx = mx, sy = my;
                if (quarterTurns == 1) {
                    sx = width - 1 - my;
                    sy = mx;
                } else if (quarterTurns == 2) {
                    sx = width - 1 - mx;
                    sy = height - 1 - my;
                } else if (quarterTurns == 3) {
                    sx = my;
                    sy = height - 1 - mx;
                }
                std::memcpy(&line[size_t(x) * 3], row(sy) + size_t(sx) * 3, 3);
            }
            return line.data();
        },
        pHBInfo, pHBm);
}

// The frame of GetPictureProfile: profile() fills bytes with the picture's ICC profile (leaves it
// empty when there is none, or returns false for data it cannot read); handed over malloc'd.
template <typename Profile>
int32_t getPictureProfile(uint32_t flag, void **pProfile, intptr_t *pSize, Profile profile)
{
    if ((flag & 7) != 1 || !pProfile || !pSize)
        return SPI_NO_FUNCTION;
    *pProfile = nullptr;
    *pSize = 0;
    std::vector<uint8_t> bytes;
    try {
        if (!profile(bytes))
            return SPI_OUT_OF_ORDER;
    } catch (...) {
        return SPI_OUT_OF_ORDER;
    }
    if (bytes.empty())
        return SPI_NOT_SUPPORT;
    void *block = std::malloc(bytes.size());
    if (!block)
        return SPI_NO_MEMORY;
    std::memcpy(block, bytes.data(), bytes.size());
    *pProfile = block;
    *pSize = intptr_t(bytes.size());
    return SPI_ALL_RIGHT;
}

// The frame of GetPicture: memory input only, progress at 0 % and 100 % (decode() may report
// more between), nothing thrown back
// into the host. decode() returns an SPI code and fills the blocks through deliver().
template <typename Decode>
int32_t getPicture(uint32_t flag, SpiProgressCallback progress, intptr_t lData, Decode decode)
{
    if ((flag & 7) != 1)
        return SPI_NO_FUNCTION; // file names are not asked for by our host
    if (progress && progress(0, 100, lData))
        return SPI_ABORT;
    int32_t result;
    try {
        result = decode();
    } catch (...) {
        result = SPI_OUT_OF_ORDER;
    }
    if (result == SPI_ALL_RIGHT && progress)
        progress(100, 100, lData);
    return result;
}

// The frame of GetPictureInfo: size() returns false for data it cannot read.
template <typename Size> int32_t getPictureInfo(uint32_t flag, SpiPictureInfo *info, int16_t depth, Size size)
{
    if ((flag & 7) != 1)
        return SPI_NO_FUNCTION;
    int32_t w = 0, h = 0;
    if (!size(w, h))
        return SPI_NOT_SUPPORT;
    std::memset(info, 0, sizeof *info);
    info->width = w;
    info->height = h;
    info->colorDepth = depth;
    return SPI_ALL_RIGHT;
}

// The frame of the animation calls over a reader class of the plug-in's own:
//   int32_t open(const uint8_t *data, size_t size, int32_t &frames, int32_t &plays)
//   int32_t next(void **pHBInfo, void **pHBm, int32_t &delay)
// open() returns SPI_NOT_SUPPORT for a still; nothing either throws reaches the host.
template <typename Reader>
int32_t openAnimation(const char *buf, intptr_t len, uint32_t flag, void **pHandle, int32_t *pFrames, int32_t *pPlays)
{
    if ((flag & 7) != 1 || !pHandle || !pFrames || !pPlays)
        return SPI_NO_FUNCTION;
    *pHandle = nullptr;
    *pFrames = 0;
    *pPlays = 0;
    if (!buf || len <= 0)
        return SPI_NOT_SUPPORT;
    try {
        auto reader = std::make_unique<Reader>();
        const int32_t result = reader->open(reinterpret_cast<const uint8_t *>(buf), size_t(len), *pFrames, *pPlays);
        if (result == SPI_ALL_RIGHT)
            *pHandle = reader.release();
        return result;
    } catch (...) {
        return SPI_OUT_OF_ORDER;
    }
}

template <typename Reader> int32_t nextFrame(void *handle, void **pHBInfo, void **pHBm, int32_t *pDelay)
{
    if (!handle || !pHBInfo || !pHBm || !pDelay)
        return SPI_OTHER_ERROR;
    *pHBInfo = nullptr;
    *pHBm = nullptr;
    *pDelay = 0;
    try {
        return static_cast<Reader *>(handle)->next(pHBInfo, pHBm, *pDelay);
    } catch (...) {
        std::free(*pHBInfo);
        std::free(*pHBm);
        *pHBInfo = nullptr;
        *pHBm = nullptr;
        return SPI_OUT_OF_ORDER;
    }
}

// Straight BGRA rows (as the animation decoders compose them) handed over as 24 bits.
inline int32_t deliverBgra(int32_t width, int32_t height, const uint8_t *bgra, size_t stride, void **pHBInfo,
                           void **pHBm)
{
    std::vector<uint8_t> row(width > 0 ? size_t(width) * 3 : 0);
    return deliver(
        width, height, 24, {},
        [&](int y) {
            const uint8_t *src = bgra + size_t(y) * stride;
            for (int32_t x = 0; x < width; ++x)
                std::memcpy(row.data() + 3 * size_t(x), src + 4 * size_t(x), 3);
            return row.data();
        },
        pHBInfo, pHBm);
}

} // namespace spisample

#define SPI_EXPORT extern "C" __attribute__((visibility("default")))

// A plug-in whose calls keep nothing between them but their handle, over libraries that keep
// their state per picture, says so: the host then calls it from several threads at once.
#define SPI_EXPORT_THREAD_SAFE                                                                                         \
    SPI_EXPORT int32_t IsThreadSafe(void) { return 1; }

// The three animation entry points of a plug-in, over its reader class.
#define SPI_EXPORT_ANIMATION(Reader)                                                                                   \
    SPI_EXPORT int32_t OpenAnimation(const char *buf, intptr_t len, uint32_t flag, void **pHandle, int32_t *pFrames,  \
                                     int32_t *pPlays)                                                                  \
    {                                                                                                                  \
        return spisample::openAnimation<Reader>(buf, len, flag, pHandle, pFrames, pPlays);                            \
    }                                                                                                                  \
    SPI_EXPORT int32_t GetNextFrame(void *handle, void **pHBInfo, void **pHBm, int32_t *pDelay)                        \
    {                                                                                                                  \
        return spisample::nextFrame<Reader>(handle, pHBInfo, pHBm, pDelay);                                            \
    }                                                                                                                  \
    SPI_EXPORT void CloseAnimation(void *handle)                                                                       \
    {                                                                                                                  \
        delete static_cast<Reader *>(handle);                                                                          \
    }
