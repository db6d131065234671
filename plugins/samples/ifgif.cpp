// ifgif.spi: GIF for the plug-in host on giflib. Frames are composed on the logical screen as
// the file's disposal methods say, transparent pixels letting the screen show through; where no
// frame has painted yet, the background colour. An animation plays through the animation calls.
#include "SpiSample.h"

#include <gif_lib.h>

#include <algorithm>

namespace {

// The in-memory source giflib reads through readMem: the whole file and how far into it reading
// has come.
struct Mem {
    const unsigned char *data;
    size_t size, pos;
};

// giflib's read callback copies up to n bytes from the current position, fewer at the end of the
// data, and returns the count copied. A negative n copies nothing. A short count is how giflib
// learns that the file ended.
int readMem(GifFileType *gif, GifByteType *out, int n)
{
    auto *m = static_cast<Mem *>(gif->UserData);
    const size_t take = n < 0 ? 0 : std::min(size_t(n), m->size - m->pos);
    std::memcpy(out, m->data + m->pos, take);
    m->pos += take;
    return int(take);
}

// DGifCloseFile's error code is dropped, since a unique_ptr deleter has nowhere to report it.
struct GifCloser {
    void operator()(GifFileType *gif) const
    {
        int e = 0;
        DGifCloseFile(gif, &e);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Null when the header cannot be read. giflib keeps &mem as its UserData, so mem must outlive the
// returned decoder.
GifPtr openGif(Mem &mem)
{
    int err = 0;
    return GifPtr(DGifOpen(&mem, readMem, &err));
}

// Reads the sub-blocks of an extension; the first comes in ext. False on an error.
template <typename Block> bool eachSubBlock(GifFileType *gif, GifByteType *ext, Block block)
{
    // giflib marks the last sub-block by setting ext to null.
    while (ext) {
        block(ext);
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
            return false;
    }
    return true;
}

// The frames and how often they play (0: for ever), walking the blocks without decoding a pixel.
bool countFrames(const uint8_t *data, size_t size, int32_t &frames, int32_t &plays)
{
    // This decoder is separate from any reader's and is closed on return, so counting leaves no
    // state behind.
    Mem mem{data, size, 0};
    GifPtr gif = openGif(mem);
    if (!gif)
        return false;
    frames = 0;
    plays = 1; // without the looping extension a GIF plays once
    GifRecordType type;
    do {
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return frames > 0; // a file cut short plays the frames it has
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR)
                return frames > 0;
            bool netscape = false;
            int index = 0;
            const bool ok = eachSubBlock(gif.get(), ext, [&](const GifByteType *b) {
                // The first sub-block of an application extension names the application. Only
                // these two names make the second sub-block a loop count: a first byte of 1, then
                // the count in little-endian. A count of 2 gives plays 3, and a count of 0 gives
                // 0, for ever.
                if (code == APPLICATION_EXT_FUNC_CODE && index == 0)
                    netscape = b[0] >= 11 && (std::memcmp(b + 1, "NETSCAPE2.0", 11) == 0 ||
                                              std::memcmp(b + 1, "ANIMEXTS1.0", 11) == 0);
                else if (netscape && index == 1 && b[0] >= 3 && b[1] == 1) {
                    const int loops = b[2] | b[3] << 8;
                    plays = loops == 0 ? 0 : loops + 1; // the count is of repeats after the first play
                }
                ++index;
            });
            if (!ok)
                return frames > 0;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                return frames > 0;
            int codeSize;
            GifByteType *block = nullptr;
            if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR)
                return frames > 0;
            // The image data is skipped block by block, so the walk reaches the next record
            // without decoding pixels.
            while (block)
                if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR)
                    return frames > 0;
            ++frames;
        }
    } while (type != TERMINATE_RECORD_TYPE);
    return true;
}

// Frame after frame on the logical screen, as blue, green, red.
class GifReader {
public:
    // A single-frame GIF is refused with SPI_NOT_SUPPORT, so it is read through GetPicture.
    // Otherwise the file is opened again for the frames themselves, because countFrames used a
    // decoder of its own.
    int32_t open(const uint8_t *data, size_t size, int32_t &frames, int32_t &plays)
    {
        if (!countFrames(data, size, frames, plays) || frames < 2)
            return SPI_NOT_SUPPORT;
        return start(data, size);
    }

    int32_t start(const uint8_t *data, size_t size)
    {
        // m_mem is a member so the UserData pointer giflib holds stays valid for the reader's
        // whole life.
        m_mem = {data, size, 0};
        m_gif = openGif(m_mem);
        if (!m_gif)
            return SPI_NOT_SUPPORT;
        m_width = m_gif->SWidth;
        m_height = m_gif->SHeight;
        // The bound matches deliver's cap, so any screen accepted here can also be handed over.
        if (m_width <= 0 || m_height <= 0 || int64_t(m_width) * m_height > (int64_t(1) << 29))
            return SPI_OUT_OF_ORDER;
        const ColorMapObject *map = m_gif->SColorMap;
        // The background stays black when there is no global colour map or its index lies outside
        // the map.
        if (map && m_gif->SBackGroundColor >= 0 && m_gif->SBackGroundColor < map->ColorCount) {
            const GifColorType &c = map->Colors[m_gif->SBackGroundColor];
            m_background[0] = c.Blue;
            m_background[1] = c.Green;
            m_background[2] = c.Red;
        }
        m_canvas.resize(size_t(m_width) * size_t(m_height) * 3);
        fill(0, 0, m_width, m_height);
        return SPI_ALL_RIGHT;
    }

    // The next frame; progress, when given, hears of the rows read.
    int32_t next(void **pHBInfo, void **pHBm, int32_t &delay, SpiProgressCallback progress = nullptr,
                 intptr_t lData = 0)
    {
        if (!m_gif)
            return SPI_END_OF_FILE;
        // GetPicture passes its progress here; the animation entry point calls without it.
        const int32_t read = readFrame(delay, progress, lData);
        if (read != SPI_ALL_RIGHT)
            return read;
        // The whole canvas goes out, not only the new frame's rectangle, so each frame handed over
        // is complete.
        return spisample::deliver(
            m_width, m_height, 24, {}, [&](int y) { return m_canvas.data() + size_t(y) * size_t(m_width) * 3; },
            pHBInfo, pHBm);
    }

private:
    // The background colour over a rectangle: one row made, then copied down (a file may claim a
    // screen of hundreds of megapixels).
    void fill(int left, int top, int right, int bottom)
    {
        // Empty rectangles fill nothing, such as that of a frame lying wholly right of or below
        // the screen, whose m_last left or top was clamped to the edge.
        if (left >= right || top >= bottom)
            return;
        const auto at = [&](int x, int y) { return m_canvas.data() + (size_t(y) * size_t(m_width) + size_t(x)) * 3; };
        uint8_t *first = at(left, top);
        for (int x = 0; x < right - left; ++x)
            std::memcpy(first + size_t(x) * 3, m_background, 3);
        for (int y = top + 1; y < bottom; ++y)
            std::memcpy(at(left, y), first, size_t(right - left) * 3);
    }

    int32_t readFrame(int32_t &delay, SpiProgressCallback progress, intptr_t lData)
    {
        // Only the last graphic control extension before an image applies to it. An image with
        // none gets no transparency, no delay and unspecified disposal.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        GifRecordType type;
        do {
            // After at least one frame, an error ends the animation with SPI_END_OF_FILE instead
            // of failing it, so a file cut short plays the frames it has.
            if (DGifGetRecordType(m_gif.get(), &type) == GIF_ERROR)
                return m_frames > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER;
            if (type == EXTENSION_RECORD_TYPE) {
                int code;
                GifByteType *ext = nullptr;
                if (DGifGetExtension(m_gif.get(), &code, &ext) == GIF_ERROR)
                    return m_frames > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER;
                // ext[0] is the sub-block's length, and a graphic control block needs four bytes.
                if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                    DGifExtensionToGCB(ext[0], ext + 1, &control);
                if (!eachSubBlock(m_gif.get(), ext, [](const GifByteType *) {}))
                    return m_frames > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER;
            } else if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(m_gif.get()) == GIF_ERROR)
                    return m_frames > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER;
                const int32_t r = paint(control, progress, lData);
                if (r != SPI_ALL_RIGHT)
                    return r;
                // GIF delays are in hundredths of a second: a DelayTime of 7 gives 70 ms.
                delay = control.DelayTime * 10;
                ++m_frames;
                return SPI_ALL_RIGHT;
            }
        } while (type != TERMINATE_RECORD_TYPE);
        return m_frames > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER;
    }

    // One image block onto the canvas, after the last frame's disposal.
    int32_t paint(const GraphicsControlBlock &control, SpiProgressCallback progress, intptr_t lData)
    {
        const GifImageDesc &d = m_gif->Image;
        // A frame's own colour map overrides the global one.
        const ColorMapObject *map = d.ColorMap ? d.ColorMap : m_gif->SColorMap;
        if (!map || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 ||
            int64_t(d.Width) * d.Height > (int64_t(1) << 29))
            return SPI_OUT_OF_ORDER;
        // The previous frame's disposal runs before this frame paints. DISPOSE_BACKGROUND clears
        // that frame's rectangle, and DISPOSE_PREVIOUS restores the canvas saved before it was
        // painted. The size check skips the restore when nothing was saved.
        if (m_disposal == DISPOSE_BACKGROUND)
            fill(m_last[0], m_last[1], m_last[2], m_last[3]);
        else if (m_disposal == DISPOSE_PREVIOUS && m_saved.size() == m_canvas.size())
            m_canvas.swap(m_saved);
        // A frame reaching past the screen is cut at its edge.
        const int right = std::min(m_width, d.Left + d.Width), bottom = std::min(m_height, d.Top + d.Height);
        // This frame's disposal and clipped rectangle are kept for the next call, because disposal
        // runs only when the following frame is painted.
        m_disposal = control.DisposalMode;
        m_last[0] = std::min(d.Left, m_width);
        m_last[1] = std::min(d.Top, m_height);
        m_last[2] = right;
        m_last[3] = bottom;
        // The copy is taken before painting so that the next frame can undo this one.
        if (m_disposal == DISPOSE_PREVIOUS)
            m_saved = m_canvas;
        std::vector<GifPixelType> line(size_t(d.Width));
        // GIF's four interlace passes deliver rows in this order: 0, 8, 16, and so on; then 4, 12
        // and onward; then 2, 6 and onward; then the odd rows. Each line read is placed at its own
        // y.
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        int done = 0;
        for (int pass = 0; pass < passes; ++pass)
            for (int y = d.Interlace ? start[pass] : 0; y < d.Height; y += d.Interlace ? step[pass] : 1) {
                // Progress is reported every 64 lines, counted in reading order and out of
                // d.Height.
                if (progress && done > 0 && (done & 63) == 0 && progress(done, d.Height, lData))
                    return SPI_ABORT;
                ++done;
                // Every line is read, even one off screen, because giflib must consume the whole
                // image before the next record can be reached.
                if (DGifGetLine(m_gif.get(), line.data(), d.Width) == GIF_ERROR)
                    return m_frames > 0 ? SPI_END_OF_FILE : SPI_OUT_OF_ORDER;
                const int row = d.Top + y;
                if (row >= bottom || right <= d.Left)
                    continue;
                uint8_t *out = &m_canvas[(size_t(row) * size_t(m_width) + size_t(d.Left)) * 3];
                for (int x = 0; x < right - d.Left; ++x, out += 3) {
                    const int index = line[size_t(x)];
                    // Transparent indices and indices beyond the map leave the canvas as it is,
                    // letting the earlier frames or the background show through.
                    if (index == control.TransparentColor || index >= map->ColorCount)
                        continue;
                    const GifColorType &c = map->Colors[index];
                    out[0] = c.Blue;
                    out[1] = c.Green;
                    out[2] = c.Red;
                }
            }
        return SPI_ALL_RIGHT;
    }

    Mem m_mem{};
    GifPtr m_gif;
    int m_width = 0, m_height = 0, m_frames = 0;
    uint8_t m_background[3] = {0, 0, 0};
    std::vector<uint8_t> m_canvas, m_saved;
    int m_disposal = DISPOSAL_UNSPECIFIED;
    int m_last[4] = {0, 0, 0, 0}; // left, top, right, bottom of the last frame
};

} // namespace

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char *buf, int32_t buflen)
{
    // With no second pattern, info numbers 4 and 5 return 0.
    return spisample::info(infono, buf, buflen, "ifgif for Pictlane Type II (giflib)", "*.gif",
                           "Graphics Interchange Format");
}

SPI_EXPORT int32_t IsSupported(const char *, const void *dw)
{
    // Only the six-byte signature of either GIF version is checked.
    return dw && (std::memcmp(dw, "GIF87a", 6) == 0 || std::memcmp(dw, "GIF89a", 6) == 0);
}

SPI_EXPORT int32_t GetPictureInfo(const char *buf, intptr_t len, uint32_t flag, SpiPictureInfo *info)
{
    // The logical screen size is read straight from the header, little-endian at bytes 6 to 9. For
    // example, bytes 0x40, 0x01 give a width of 320. Nothing is decoded, and the depth is given as
    // 8.
    return spisample::getPictureInfo(flag, info, 8, [&](int32_t &w, int32_t &h) {
        if (len < 10 || !IsSupported(nullptr, buf))
            return false;
        const auto *p = reinterpret_cast<const unsigned char *>(buf);
        w = p[6] | p[7] << 8;
        h = p[8] | p[9] << 8;
        return true;
    });
}

SPI_EXPORT int32_t GetPicture(const char *buf, intptr_t len, uint32_t flag, void **pHBInfo, void **pHBm,
                              SpiProgressCallback progress, intptr_t lData)
{
    // The still is the first frame composed on the screen. A file with no image at all yields
    // SPI_END_OF_FILE, which is turned into SPI_OUT_OF_ORDER here.
    return spisample::getPicture(flag, progress, lData, [&] {
        GifReader reader;
        const int32_t opened = reader.start(reinterpret_cast<const uint8_t *>(buf), size_t(len));
        if (opened != SPI_ALL_RIGHT)
            return opened;
        int32_t delay = 0;
        const int32_t r = reader.next(pHBInfo, pHBm, delay, progress, lData);
        return r == SPI_END_OF_FILE ? int32_t(SPI_OUT_OF_ORDER) : r;
    });
}

// Animations use GifReader's open and next, which is called without progress.
SPI_EXPORT_ANIMATION(GifReader)

SPI_EXPORT_THREAD_SAFE
