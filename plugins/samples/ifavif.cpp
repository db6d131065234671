// ifavif.spi: AVIF for the plug-in host on libavif; deeper samples come out as 8 bits, alpha
// dropped as the other plug-ins drop it, the picture turned as its irot and imir say.
#include "SpiSample.h"

#include <avif/avif.h>

#include <memory>
#include <utility>

namespace {

struct DecoderDeleter {
    void operator()(avifDecoder *d) const { avifDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// A decoder that has read the container and the first image's header; null when it cannot.
Decoder parse(const char *buf, intptr_t len)
{
    Decoder d(avifDecoderCreate());
    if (!d || len <= 0)
        return nullptr;
    // Damaged or hostile files: no more than one picture's worth of work.
    d->imageCountLimit = 1;
    if (avifDecoderSetIOMemory(d.get(), reinterpret_cast<const uint8_t *>(buf), size_t(len)) != AVIF_RESULT_OK ||
        avifDecoderParse(d.get()) != AVIF_RESULT_OK)
        return nullptr;
    return d;
}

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
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, d->image);
        rgb.format = AVIF_RGB_FORMAT_BGR;
        rgb.depth = 8;
        avifRGBImageAllocatePixels(&rgb);
        int32_t result = SPI_OUT_OF_ORDER;
        // Turned and mirrored as the file says: libavif leaves that to its callers.
        const avifImage &image = *d->image;
        const int turns = image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle : 0;
        const int mirror = image.transformFlags & AVIF_TRANSFORM_IMIR ? (image.imir.mode == 0 ? 1 : 2) : 0;
        if (rgb.pixels && avifImageYUVToRGB(d->image, &rgb) == AVIF_RESULT_OK)
            result = spisample::deliverTurned(
                int32_t(rgb.width), int32_t(rgb.height), turns, mirror,
                [&](int y) { return rgb.pixels + size_t(y) * rgb.rowBytes; }, pHBInfo, pHBm);
        avifRGBImageFreePixels(&rgb);
        return result;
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
