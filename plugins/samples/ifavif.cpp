// ifavif.spi: AVIF for the plug-in host on libavif; deeper samples come out as 8 bits, alpha
// dropped as the other plug-ins drop it, the picture turned as its irot and imir say. An image
// sequence plays through the animation calls.
#include "SpiSample.h"

#include <avif/avif.h>

#include <cmath>
#include <memory>
#include <utility>

namespace {

struct DecoderDeleter {
    void operator()(avifDecoder *d) const { avifDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// A decoder that has read the container and the first image's header; null when it cannot.
// A still gets no more than one picture's worth of work (damaged or hostile files); a sequence
// (also when its first frame is read as a still) gets libavif's own limit.
Decoder parse(const char *buf, intptr_t len, bool sequence = false)
{
    Decoder d(avifDecoderCreate());
    if (!d || len <= 0)
        return nullptr;
    if (!sequence)
        d->imageCountLimit = 1;
    if (avifDecoderSetIOMemory(d.get(), reinterpret_cast<const uint8_t *>(buf), size_t(len)) != AVIF_RESULT_OK)
        return nullptr;
    if (avifDecoderParse(d.get()) == AVIF_RESULT_OK)
        return d;
    return sequence ? nullptr : parse(buf, len, true); // over the limit of one, maybe

}

// The decoder's current image handed over in 8-bit blue, green, red, turned and mirrored as the
// file says: libavif leaves that to its callers.
int32_t deliverImage(const avifImage &image, void **pHBInfo, void **pHBm)
{
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &image);
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    int32_t result = SPI_OUT_OF_ORDER;
    const int turns = image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle : 0;
    const int mirror = image.transformFlags & AVIF_TRANSFORM_IMIR ? (image.imir.mode == 0 ? 1 : 2) : 0;
    if (rgb.pixels && avifImageYUVToRGB(&image, &rgb) == AVIF_RESULT_OK)
        result = spisample::deliverTurned(
            int32_t(rgb.width), int32_t(rgb.height), turns, mirror,
            [&](int y) { return rgb.pixels + size_t(y) * rgb.rowBytes; }, pHBInfo, pHBm);
    avifRGBImageFreePixels(&rgb);
    return result;
}

// An image sequence, frame after frame. This libavif does not read the repetition count: a
// sequence plays for ever, as browsers play one without it.
class AvifReader {
public:
    int32_t open(const uint8_t *data, size_t size, int32_t &frames, int32_t &plays)
    {
        m_decoder = parse(reinterpret_cast<const char *>(data), intptr_t(size), true);
        if (!m_decoder)
            return SPI_OUT_OF_ORDER;
        if (m_decoder->imageCount < 2)
            return SPI_NOT_SUPPORT;
        frames = m_decoder->imageCount;
        plays = 0;
        return SPI_ALL_RIGHT;
    }

    int32_t next(void **pHBInfo, void **pHBm, int32_t &delay)
    {
        if (m_decoder->imageIndex + 1 >= m_decoder->imageCount)
            return SPI_END_OF_FILE;
        if (avifDecoderNextImage(m_decoder.get()) != AVIF_RESULT_OK)
            return m_decoder->imageIndex > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER;
        // A hostile timescale may make anything of it, NaN too: ten minutes at the most.
        const double ms = m_decoder->imageTiming.duration * 1000.0;
        delay = ms >= 600000.0 ? 600000 : ms > 0 ? int32_t(std::lround(ms)) : 0;
        return deliverImage(*m_decoder->image, pHBInfo, pHBm);
    }

private:
    Decoder m_decoder;
};

} // namespace

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char *buf, int32_t buflen)
{
    return spisample::info(infono, buf, buflen, "ifavif for Pictlane Type II (libavif)", "*.avif", "AVIF");
}

SPI_EXPORT int32_t IsSupported(const char *, const void *dw)
{
    if (!dw)
        return 0;
    // The host hands over the file's first 2 KB.
    const avifROData head{static_cast<const uint8_t *>(dw), 2048};
    return avifPeekCompatibleFileType(&head) ? 1 : 0;
}

SPI_EXPORT int32_t GetPictureInfo(const char *buf, intptr_t len, uint32_t flag, SpiPictureInfo *info)
{
    return spisample::getPictureInfo(flag, info, 24, [&](int32_t &w, int32_t &h) {
        const Decoder d = parse(buf, len);
        if (!d)
            return false;
        w = int32_t(d->image->width);
        h = int32_t(d->image->height);
        if (d->image->transformFlags & AVIF_TRANSFORM_IROT && d->image->irot.angle % 2 == 1)
            std::swap(w, h);
        return true;
    });
}

SPI_EXPORT int32_t GetPicture(const char *buf, intptr_t len, uint32_t flag, void **pHBInfo, void **pHBm,
                              SpiProgressCallback progress, intptr_t lData)
{
    return spisample::getPicture(flag, progress, lData, [&] {
        const Decoder d = parse(buf, len);
        if (!d)
            return int32_t(SPI_OUT_OF_ORDER);
        if (progress && progress(20, 100, lData))
            return int32_t(SPI_ABORT);
        if (avifDecoderNextImage(d.get()) != AVIF_RESULT_OK)
            return int32_t(SPI_OUT_OF_ORDER);
        if (progress && progress(80, 100, lData))
            return int32_t(SPI_ABORT);
        return deliverImage(*d->image, pHBInfo, pHBm);
    });
}

SPI_EXPORT int32_t GetPictureProfile(const char *buf, intptr_t len, uint32_t flag, void **pProfile, intptr_t *pSize)
{
    return spisample::getPictureProfile(flag, pProfile, pSize, [&](std::vector<uint8_t> &bytes) {
        const Decoder d = parse(buf, len);
        if (!d)
            return false;
        const avifRWData &icc = d->image->icc;
        if (icc.data && icc.size)
            bytes.assign(icc.data, icc.data + icc.size);
        return true;
    });
}

SPI_EXPORT_ANIMATION(AvifReader)

SPI_EXPORT_THREAD_SAFE
