// ifheif.spi: HEIC (HEIF with HEVC pictures, as phones save them) for the plug-in host on libheif;
// the primary picture, 8 bits a sample, alpha dropped as the other plug-ins drop it. AVIF, the
// same container with AV1, is ifavif's.
#include "SpiSample.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct ContextDeleter {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image *i) const { heif_image_release(i); }
};

// The file's context and its primary picture; both null when it cannot be read.
struct Primary {
    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;
};

Primary open(const char *buf, intptr_t len)
{
    Primary p;
    p.context.reset(heif_context_alloc());
    if (!p.context || len <= 0)
        return {};
    if (heif_context_read_from_memory_without_copy(p.context.get(), buf, size_t(len), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(p.context.get(), &handle).code != heif_error_Ok)
        return {};
    p.handle.reset(handle);
    return p;
}

// Whether every coded picture in the file is grey AV1 (each AV1 configuration has its
// monochrome bit, and there is at least one). HEVC is left out: libde265 gives no grey plane, so
// a try would only decode the picture twice.
bool greyAv1(const char *buf, intptr_t len)
{
    const std::string_view file(buf, size_t(len));
    if (file.find("hvcC") != std::string_view::npos)
        return false;
    bool any = false;
    for (size_t i = file.find("av1C"); i != std::string_view::npos; i = file.find("av1C", i + 1)) {
        if (i + 6 >= file.size() || !(uint8_t(file[i + 6]) & 0x10))
            return false;
        any = true;
    }
    return any;
}

// A grey picture's luma as grey levels. libheif 1.15 turns grey into RGB without undoing a
// limited range (16-235 shown as they are), so it is done here from the decoder's own word.
int32_t deliverGrey(heif_image_handle *handle, void **pHBInfo, void **pHBm)
{
    heif_image *decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_monochrome, heif_chroma_monochrome, nullptr).code !=
        heif_error_Ok)
        return SPI_OUT_OF_ORDER;
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    int stride = 0;
    const uint8_t *y = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_Y);
    const int h = heif_image_get_height(image.get(), heif_channel_Y);
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Y);
    if (!y || w <= 0 || h <= 0 || bits < 8 || bits > 16 || stride < w * (bits > 8 ? 2 : 1))
        return SPI_OUT_OF_ORDER;
    bool full = true; // as libheif shows a picture without a word on its range
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_get_nclx_color_profile(image.get(), &nclx).code == heif_error_Ok && nclx) {
        full = nclx->full_range_flag != 0;
        heif_nclx_color_profile_free(nclx);
    }
    const double scale = double(1 << (bits - 8));
    const double black = full ? 0 : 16 * scale, span = full ? (1 << bits) - 1 : 219 * scale;
    std::vector<uint8_t> level(size_t(1) << bits);
    for (size_t v = 0; v < level.size(); ++v)
        level[v] = uint8_t(std::clamp((double(v) - black) * 255 / span + 0.5, 0.0, 255.0));
    std::vector<uint8_t> rgb(size_t(w) * 3);
    return spisample::deliverRgb(
        w, h,
        [&](int row) {
            const uint8_t *src = y + size_t(row) * size_t(stride);
            for (int x = 0; x < w; ++x) {
                const unsigned v = bits > 8 ? reinterpret_cast<const uint16_t *>(src)[x] & ((1u << bits) - 1) : src[x];
                std::memset(&rgb[size_t(x) * 3], level[v], 3);
            }
            return rgb.data();
        },
        pHBInfo, pHBm);
}

} // namespace

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char *buf, int32_t buflen)
{
    return spisample::info(infono, buf, buflen, "ifheif for Pictlane Type II (libheif)", "*.heic", "HEIC", "*.heif",
                           "HEIF");
}

SPI_EXPORT int32_t IsSupported(const char *, const void *dw)
{
    if (!dw)
        return 0;
    const auto *head = static_cast<const uint8_t *>(dw);
    // AVIF too: the AVIF plug-in comes first for those, and libheif reads what libavif will not
    // (a clean-aperture crop, no pixel-information property).
    for (const char *brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "avif", "avis"})
        if (heif_has_compatible_brand(head, 2048, brand) == 1) // -1: not a HEIF box at all
            return 1;
    return 0;
}

SPI_EXPORT int32_t GetPictureInfo(const char *buf, intptr_t len, uint32_t flag, SpiPictureInfo *info)
{
    return spisample::getPictureInfo(flag, info, 24, [&](int32_t &w, int32_t &h) {
        const Primary p = open(buf, len);
        if (!p.handle)
            return false;
        w = heif_image_handle_get_width(p.handle.get());
        h = heif_image_handle_get_height(p.handle.get());
        return true;
    });
}

SPI_EXPORT int32_t GetPicture(const char *buf, intptr_t len, uint32_t flag, void **pHBInfo, void **pHBm,
                              SpiProgressCallback progress, intptr_t lData)
{
    return spisample::getPicture(flag, progress, lData, [&] {
        const Primary p = open(buf, len);
        if (!p.handle)
            return int32_t(SPI_OUT_OF_ORDER);
        if (progress && progress(20, 100, lData))
            return int32_t(SPI_ABORT);
        if (greyAv1(buf, len) && deliverGrey(p.handle.get(), pHBInfo, pHBm) == SPI_ALL_RIGHT)
            return int32_t(SPI_ALL_RIGHT);
        heif_image *decoded = nullptr;
        if (heif_decode_image(p.handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok)
            return int32_t(SPI_OUT_OF_ORDER);
        const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
        int stride = 0;
        const uint8_t *rgb = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
        if (!rgb || w <= 0 || h <= 0 || stride < w * 3)
            return int32_t(SPI_OUT_OF_ORDER);
        return spisample::deliverRgb(
            w, h, [&](int y) { return rgb + size_t(y) * size_t(stride); }, pHBInfo, pHBm);
    });
}

SPI_EXPORT int32_t GetPictureProfile(const char *buf, intptr_t len, uint32_t flag, void **pProfile, intptr_t *pSize)
{
    return spisample::getPictureProfile(flag, pProfile, pSize, [&](std::vector<uint8_t> &bytes) {
        const Primary p = open(buf, len);
        if (!p.handle)
            return false;
        // Colour given as code points (nclx) is what decoding already assumes.
        const heif_color_profile_type type = heif_image_handle_get_color_profile_type(p.handle.get());
        if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
            return true;
        bytes.resize(heif_image_handle_get_raw_color_profile_size(p.handle.get()));
        if (!bytes.empty() && heif_image_handle_get_raw_color_profile(p.handle.get(), bytes.data()).code != heif_error_Ok)
            bytes.clear();
        return true;
    });
}

SPI_EXPORT_THREAD_SAFE
