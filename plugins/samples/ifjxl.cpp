// ifjxl.spi: JPEG XL for the plug-in host on libjxl; 8 bits a sample, alpha dropped as the other
// plug-ins drop it. An animation plays through the animation calls.
#include "SpiSample.h"

#include <jxl/decode.h>

#include <algorithm>
#include <memory>

namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder *d) const { JxlDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDeleter>;

// A decoder over the whole file, asked for the given events; null when it cannot be made.
Decoder start(const char *buf, intptr_t len, int events)
{
    Decoder d(JxlDecoderCreate(nullptr));
    if (!d || len <= 0 || JxlDecoderSubscribeEvents(d.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d.get(), reinterpret_cast<const uint8_t *>(buf), size_t(len)) != JXL_DEC_SUCCESS)
        return nullptr;
    JxlDecoderCloseInput(d.get()); // all there is: the end of it is the end of the file
    return d;
}

// Runs the decoder to its basic information, the first event asked for; false for a file that
// does not have it (or a picture too large to hand over).
bool basicInfo(JxlDecoder *d, JxlBasicInfo &info)
{
    return JxlDecoderProcessInput(d) == JXL_DEC_BASIC_INFO && JxlDecoderGetBasicInfo(d, &info) == JXL_DEC_SUCCESS &&
           info.xsize > 0 && info.ysize > 0 && uint64_t(info.xsize) * info.ysize <= (uint64_t(1) << 29);
}

// Counts the frames shown (those with a duration, or the last) by walking the frame headers.
int32_t countFrames(const char *buf, intptr_t len)
{
    const Decoder d = start(buf, len, JXL_DEC_FRAME);
    int32_t frames = 0;
    while (d && JxlDecoderProcessInput(d.get()) == JXL_DEC_FRAME)
        ++frames;
    return frames;
}

// An animation, frame after frame as the canvas shows them (libjxl composes them).
class JxlReader {
public:
    int32_t open(const uint8_t *data, size_t size, int32_t &frames, int32_t &plays)
    {
        const auto *buf = reinterpret_cast<const char *>(data);
        m_decoder = start(buf, intptr_t(size), JXL_DEC_BASIC_INFO | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE);
        if (!m_decoder || !basicInfo(m_decoder.get(), m_info))
            return SPI_OUT_OF_ORDER;
        if (!m_info.have_animation || m_info.animation.tps_numerator == 0)
            return SPI_NOT_SUPPORT;
        frames = countFrames(buf, intptr_t(size));
        if (frames < 2)
            return SPI_NOT_SUPPORT;
        plays = int32_t(m_info.animation.num_loops);
        return SPI_ALL_RIGHT;
    }

    int32_t next(void **pHBInfo, void **pHBm, int32_t &delay)
    {
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        uint32_t ticks = 0;
        for (;;) {
            const JxlDecoderStatus s = JxlDecoderProcessInput(m_decoder.get());
            if (s == JXL_DEC_FRAME) {
                JxlFrameHeader header;
                if (JxlDecoderGetFrameHeader(m_decoder.get(), &header) == JXL_DEC_SUCCESS)
                    ticks = header.duration;
            } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                size_t size = 0;
                if (JxlDecoderImageOutBufferSize(m_decoder.get(), &format, &size) != JXL_DEC_SUCCESS ||
                    size != size_t(m_info.xsize) * m_info.ysize * 3)
                    return fail();
                m_rgb.resize(size);
                if (JxlDecoderSetImageOutBuffer(m_decoder.get(), &format, m_rgb.data(), size) != JXL_DEC_SUCCESS)
                    return fail();
            } else if (s == JXL_DEC_FULL_IMAGE) {
                break;
            } else if (s == JXL_DEC_SUCCESS) {
                return SPI_END_OF_FILE;
            } else {
                return fail();
            }
        }
        ++m_shown;
        const JxlAnimationHeader &a = m_info.animation;
        // Ten minutes at the most: the product of three 32-bit fields may not fit 64 bits.
        delay = int32_t(std::min(double(ticks) * 1000.0 * a.tps_denominator / a.tps_numerator, 600000.0));
        const int w = int(m_info.xsize), h = int(m_info.ysize);
        return spisample::deliverRgb(
            w, h, [&](int y) { return m_rgb.data() + size_t(y) * size_t(w) * 3; }, pHBInfo, pHBm);
    }

private:
    // Damage after the first frame ends the animation there.
    int32_t fail() const { return m_shown > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER; }

    Decoder m_decoder;
    JxlBasicInfo m_info{};
    std::vector<uint8_t> m_rgb;
    int m_shown = 0;
};

} // namespace

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char *buf, int32_t buflen)
{
    return spisample::info(infono, buf, buflen, "ifjxl for Pictlane Type II (libjxl)", "*.jxl", "JPEG XL");
}

SPI_EXPORT int32_t IsSupported(const char *, const void *dw)
{
    if (!dw)
        return 0;
    const JxlSignature s = JxlSignatureCheck(static_cast<const uint8_t *>(dw), 2048);
    return s == JXL_SIG_CODESTREAM || s == JXL_SIG_CONTAINER;
}

SPI_EXPORT int32_t GetPictureInfo(const char *buf, intptr_t len, uint32_t flag, SpiPictureInfo *info)
{
    return spisample::getPictureInfo(flag, info, 24, [&](int32_t &w, int32_t &h) {
        const Decoder d = start(buf, len, JXL_DEC_BASIC_INFO);
        JxlBasicInfo basic;
        if (!d || !basicInfo(d.get(), basic))
            return false;
        w = int32_t(basic.xsize);
        h = int32_t(basic.ysize);
        return true;
    });
}

SPI_EXPORT int32_t GetPicture(const char *buf, intptr_t len, uint32_t flag, void **pHBInfo, void **pHBm,
                              SpiProgressCallback progress, intptr_t lData)
{
    return spisample::getPicture(flag, progress, lData, [&] {
        const Decoder d = start(buf, len, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
        JxlBasicInfo basic;
        if (!d || !basicInfo(d.get(), basic))
            return int32_t(SPI_OUT_OF_ORDER);
        if (progress && progress(20, 100, lData))
            return int32_t(SPI_ABORT);
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::vector<uint8_t> rgb;
        for (;;) {
            const JxlDecoderStatus s = JxlDecoderProcessInput(d.get());
            if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                size_t size = 0;
                if (JxlDecoderImageOutBufferSize(d.get(), &format, &size) != JXL_DEC_SUCCESS ||
                    size != size_t(basic.xsize) * basic.ysize * 3)
                    return int32_t(SPI_OUT_OF_ORDER);
                rgb.resize(size);
                if (JxlDecoderSetImageOutBuffer(d.get(), &format, rgb.data(), size) != JXL_DEC_SUCCESS)
                    return int32_t(SPI_OUT_OF_ORDER);
            } else if (s == JXL_DEC_FULL_IMAGE) {
                break; // the first frame is the picture
            } else {
                return int32_t(SPI_OUT_OF_ORDER);
            }
        }
        if (rgb.empty())
            return int32_t(SPI_OUT_OF_ORDER);
        const int w = int(basic.xsize), h = int(basic.ysize);
        return spisample::deliverRgb(
            w, h, [&](int y) { return rgb.data() + size_t(y) * size_t(w) * 3; }, pHBInfo, pHBm);
    });
}

SPI_EXPORT int32_t GetPictureProfile(const char *buf, intptr_t len, uint32_t flag, void **pProfile, intptr_t *pSize)
{
    return spisample::getPictureProfile(flag, pProfile, pSize, [&](std::vector<uint8_t> &bytes) {
        const Decoder d = start(buf, len, JXL_DEC_COLOR_ENCODING);
        if (!d || JxlDecoderProcessInput(d.get()) != JXL_DEC_COLOR_ENCODING)
            return false;
        // The colours the 8-bit output is in; sRGB is what a picture without a profile means.
        JxlColorEncoding encoding;
        if (JxlDecoderGetColorAsEncodedProfile(d.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
                JXL_DEC_SUCCESS &&
            encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.white_point == JXL_WHITE_POINT_D65 &&
            encoding.primaries == JXL_PRIMARIES_SRGB && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
            return true;
        size_t size = 0;
        if (JxlDecoderGetICCProfileSize(d.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
            size == 0)
            return true;
        bytes.resize(size);
        if (JxlDecoderGetColorAsICCProfile(d.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, bytes.data(), size) !=
            JXL_DEC_SUCCESS)
            bytes.clear();
        return true;
    });
}

SPI_EXPORT_ANIMATION(JxlReader)

SPI_EXPORT_THREAD_SAFE
