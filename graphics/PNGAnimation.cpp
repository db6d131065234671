/*
 * Reads an APNG in two stages. open walks the chunks once and records the header, palette and
 * transparency. For each frame control it records a Frame holding its placement, timing and the
 * offsets of its compressed data within m_data, then drops frames whose data is too small and
 * rejects what it cannot play. next decodes one frame at a time through decode, which inflates the
 * frame's segments row by row, unfilters them with PNGFunc::Unfilter and widens samples with
 * toRgba. next then applies the previous frame's disposal, blends the new frame onto the RGBA
 * canvas and hands out the canvas as BGR, so open must succeed before next is called.
 */
#include "PNGAnimation.h"

#include "Bitmap.h"
#include "PNGImage.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

bool is(const uint8_t *type, const char *name)
{
    return std::memcmp(type, name, 4) == 0;
}

// A sample of depth bits (1-16) at index in a row.
uint32_t sample(const uint8_t *row, size_t index, int depth)
{
    // Samples are big-endian at depth 16 and packed most significant bit first below 8. Example:
    // at depth 2, index 5 is bit 10, so it is in byte 1, shifted right by 8 - 2 - 2 = 4 and masked
    // with 3.
    if (depth == 16)
        return uint32_t(row[2 * index]) << 8 | row[2 * index + 1];
    if (depth == 8)
        return row[index];
    const size_t bit = index * size_t(depth);
    return (row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
}

uint8_t to8(uint32_t v, int depth)
{
    // Depth 16 keeps the high byte, and lower depths scale to 0-255, so depth 2 maps 1 to 85 and 3
    // to 255.
    return depth == 16 ? uint8_t(v >> 8) : uint8_t(v * 255 / ((1u << depth) - 1));
}

} // namespace

bool TPngAnimation::open(const QByteArray &data)
{
    // The Segment offsets found below index into m_data, so it is kept with the reader.
    m_data = data;
    const auto *d = reinterpret_cast<const uint8_t *>(data.constData());
    const size_t size = size_t(data.size());
    if (size < 8 || std::memcmp(d, kSignature, 8) != 0)
        return false;
    bool animated = false, header = false, seenIdat = false;
    Frame *open = nullptr; // the frame whose data chunks come now
    // Each chunk needs 12 bytes of length, type and CRC besides its body; fewer bytes left ends
    // the walk.
    for (size_t pos = 8; size - pos >= 12;) {
        const size_t length = qFromBigEndian<quint32>(d + pos);
        const uint8_t *type = d + pos + 4, *body = d + pos + 8;
        if (length > size - pos - 12)
            break; // cut short: the frames before it play
        if (is(type, "IHDR") && length >= 13 && !header) { // a second one changes nothing
            m_width = qFromBigEndian<quint32>(body);
            m_height = qFromBigEndian<quint32>(body + 4);
            m_depth = body[8];
            m_colorType = body[9];
            m_interlace = body[12];
            header = true;
        } else if (is(type, "PLTE")) {
            // Palette entries beyond 256 are dropped.
            for (size_t i = 0; i + 3 <= length && m_palette.size() < 256; i += 3)
                m_palette.append(qRgb(body[i], body[i + 1], body[i + 2]));
        } else if (is(type, "tRNS")) {
            // tRNS is read by the colour type already known. Grey and colour keys stay raw 16-bit
            // sample values for toRgba to compare against, and -1 means no key.
            if (m_colorType == 3)
                m_paletteAlpha.assign(body, body + std::min<size_t>(length, 256));
            else if (m_colorType == 0 && length >= 2)
                m_transparent[0] = qFromBigEndian<quint16>(body);
            else if (m_colorType == 2 && length >= 6)
                for (int i = 0; i < 3; ++i)
                    m_transparent[i] = qFromBigEndian<quint16>(body + 2 * i);
        } else if (is(type, "acTL") && length >= 8 && !seenIdat) {
            // acTL counts only before the first IDAT, and the play count is capped at 2^30 so it
            // fits an int.
            animated = true;
            m_plays = int(std::min<quint32>(qFromBigEndian<quint32>(body + 4), 1u << 30));
        } else if (is(type, "fcTL") && length >= 26 && animated) {
            Frame f{};
            f.width = qFromBigEndian<quint32>(body + 4);
            f.height = qFromBigEndian<quint32>(body + 8);
            f.x = qFromBigEndian<quint32>(body + 12);
            f.y = qFromBigEndian<quint32>(body + 16);
            const int num = qFromBigEndian<quint16>(body + 20), den = qFromBigEndian<quint16>(body + 22);
            // The delay in milliseconds comes from the fraction num/den seconds, a zero
            // denominator meaning 100: 1/10 gives 100 ms, and 5/0 gives 50 ms.
            f.delay = num * 1000 / (den == 0 ? 100 : den);
            f.dispose = body[24];
            f.blend = body[25];
            // A frame that leaves the canvas is damage: the animation ends before it.
            if (f.width == 0 || f.height == 0 || f.x > m_width || f.y > m_height || f.width > m_width - f.x ||
                f.height > m_height - f.y || f.dispose > 2 || f.blend > 1)
                break;
            // open is reset after every push_back, so a reallocation never leaves it pointing at
            // an old element.
            m_frames.push_back(std::move(f));
            open = &m_frames.back();
        } else if (is(type, "IDAT")) {
            seenIdat = true;
            // The default image is the first frame only when a frame control came before it.
            if (open)
                open->data.push_back({pos + 8, length});
        } else if (is(type, "fdAT") && length > 4) {
            // fdAT bodies begin with a four-byte sequence number, which is skipped and not
            // checked.
            if (open)
                open->data.push_back({pos + 12, length - 4});
        } else if (is(type, "IEND")) {
            // Chunks after IEND are never looked at.
            break;
        }
        pos += length + 12;
    }
    // A frame whose data cannot fill it ends the list: zlib packs no more than about 1032 bytes
    // into one, and a file of a few bytes may claim a canvas of hundreds of megapixels.
    const int channels = this->channels();
    const auto unfillable = std::find_if(m_frames.begin(), m_frames.end(), [&](const Frame &f) {
        uint64_t packed = 0;
        for (const Segment &d : f.data)
            packed += d.length;
        // raw is the frame's uncompressed size: a filter byte plus the packed row, for each line.
        // Example: 1000 x 1000 RGBA at depth 8 is 1000 x 4001 = 4,001,000 bytes, so at least 3877
        // compressed bytes are needed.
        const uint64_t raw = uint64_t(f.height) * ((uint64_t(f.width) * uint64_t(m_depth * channels) + 7) / 8 + 1);
        return packed == 0 || packed * 1032 < raw;
    });
    // Everything from the first unfillable frame on is removed, so the list stays a playable
    // prefix.
    m_frames.erase(unfillable, m_frames.end());
    // The first frame covers the canvas, as the format asks: what is allocated is what it fills.
    if (!animated || !header || m_frames.size() < 2 || m_width == 0 || m_height == 0 ||
        m_frames[0].width != m_width || m_frames[0].height != m_height ||
        uint64_t(m_width) * m_height > uint64_t(kMaxBitmapPixels) || m_interlace > 1 ||
        (m_colorType == 3 && m_palette.isEmpty()))
        return false;
    // These are the allowed depths for each colour type; types 2, 4 and 6 need 8 or 16.
    const bool depthOk = m_colorType == 0   ? (m_depth == 1 || m_depth == 2 || m_depth == 4 || m_depth == 8 || m_depth == 16)
                         : m_colorType == 3 ? (m_depth == 1 || m_depth == 2 || m_depth == 4 || m_depth == 8)
                                            : (m_depth == 8 || m_depth == 16);
    // A colour type outside 0, 2, 3, 4 and 6 falls to one channel in channels() and is rejected
    // here.
    if (!depthOk || (channels == 1 && m_colorType != 0 && m_colorType != 3))
        return false;
    // The canvas starts as transparent black.
    m_canvas.assign(size_t(m_width) * m_height * 4, 0);
    return true;
}

// Widens one unfiltered row of `pixels` samples into RGBA bytes at out; open has already limited
// m_colorType to 0, 2, 3, 4 or 6.
void TPngAnimation::toRgba(const uint8_t *row, uint32_t pixels, uint8_t *out) const
{
    for (uint32_t x = 0; x < pixels; ++x, out += 4) {
        switch (m_colorType) {
        case 0: {
            const uint32_t v = sample(row, x, m_depth);
            out[0] = out[1] = out[2] = to8(v, m_depth);
            // A key of -1 never matches a sample, so without tRNS every pixel is opaque.
            out[3] = int(v) == m_transparent[0] ? 0 : 255;
            break;
        }
        case 2: {
            uint32_t v[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = sample(row, size_t(x) * 3 + size_t(c), m_depth);
                out[c] = to8(v[c], m_depth);
            }
            out[3] = int(v[0]) == m_transparent[0] && int(v[1]) == m_transparent[1] && int(v[2]) == m_transparent[2]
                         ? 0
                         : 255;
            break;
        }
        case 3: {
            const uint32_t i = sample(row, x, m_depth);
            // An index past the palette shows black, which is opaque unless tRNS gives that index
            // an alpha.
            const QRgb c = i < uint32_t(m_palette.size()) ? m_palette[int(i)] : qRgb(0, 0, 0);
            out[0] = uint8_t(qRed(c));
            out[1] = uint8_t(qGreen(c));
            out[2] = uint8_t(qBlue(c));
            out[3] = i < m_paletteAlpha.size() ? m_paletteAlpha[i] : 255;
            break;
        }
        case 4:
            out[0] = out[1] = out[2] = to8(sample(row, size_t(x) * 2, m_depth), m_depth);
            out[3] = to8(sample(row, size_t(x) * 2 + 1, m_depth), m_depth);
            break;
        default: // 6
            for (int c = 0; c < 4; ++c)
                out[c] = to8(sample(row, size_t(x) * 4 + size_t(c), m_depth), m_depth);
            break;
        }
    }
}

bool TPngAnimation::decode(const Frame &f, std::vector<uint8_t> &rgba) const
{
    const int bits = m_depth * channels();
    // Filters work on whole bytes, so sub-byte depths use a distance of 1.
    const size_t bpp = size_t(std::max(1, bits / 8));
    rgba.assign(size_t(f.width) * f.height * 4, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    struct End {
        z_stream &z;
        ~End() { inflateEnd(&z); }
    } end{z};
    size_t segment = 0;
    const auto *base = reinterpret_cast<const uint8_t *>(m_data.constData());
    // Fills exactly n bytes, feeding the frame's segments in file order as input runs out.
    // Z_BUF_ERROR only means more input is needed. A stream that ends before n bytes, or running
    // out of segments, is a failure.
    const auto inflateExactly = [&](uint8_t *dst, size_t n) {
        z.next_out = dst;
        z.avail_out = uInt(n);
        while (z.avail_out > 0) {
            if (z.avail_in == 0) {
                if (segment == f.data.size())
                    return false;
                z.next_in = const_cast<Bytef *>(base + f.data[segment].offset);
                z.avail_in = uInt(f.data[segment].length);
                ++segment;
            }
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_STREAM_END)
                return z.avail_out == 0;
            if (r != Z_OK && r != Z_BUF_ERROR)
                return false;
        }
        return true;
    };
    struct Pass {
        uint32_t x0, dx, y0, dy;
    };
    // The Adam7 passes, given as first column, column step, first row and row step.
    static const Pass adam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                  {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    static const Pass whole = {0, 1, 0, 1};
    std::vector<uint8_t> cur, prev, pixels(size_t(f.width) * 4);
    for (int pass = 0; pass < (m_interlace ? 7 : 1); ++pass) {
        const Pass &p = m_interlace ? adam7[pass] : whole;
        // A pass with no pixels in this frame has no rows in the stream at all, so it is skipped
        // rather than read.
        if (p.x0 >= f.width || p.y0 >= f.height)
            continue;
        // The number of columns in this pass. Example: width 10 in the pass starting at 4 with
        // step 8 gives (10 - 4 + 7) / 8 = 1.
        const uint32_t across = (f.width - p.x0 + p.dx - 1) / p.dx;
        const size_t rowBytes = (size_t(across) * size_t(bits) + 7) / 8;
        cur.assign(rowBytes + 1, 0);
        // The first row of each pass has an all-zero row above it.
        prev.assign(rowBytes + 1, 0);
        for (uint32_t y = p.y0; y < f.height; y += p.dy) {
            // Filter types above 4 are refused here, before Unfilter sees them.
            if (!inflateExactly(cur.data(), rowBytes + 1) || cur[0] > 4)
                return false;
            PNGFunc::Unfilter(cur[0], cur.data() + 1, prev.data() + 1, rowBytes, bpp);
            toRgba(cur.data() + 1, across, pixels.data());
            uint8_t *dst = rgba.data() + size_t(y) * f.width * 4;
            for (uint32_t i = 0; i < across; ++i)
                std::memcpy(dst + size_t(p.x0 + i * p.dx) * 4, pixels.data() + size_t(i) * 4, 4);
            // The unfiltered row becomes the row above for the next one.
            std::swap(cur, prev);
        }
    }
    return true;
}

bool TPngAnimation::next(std::vector<uint8_t> &bgr, int &delay)
{
    if (m_next >= m_frames.size())
        return false;
    const Frame &f = m_frames[m_next];
    std::vector<uint8_t> rgba;
    if (!decode(f, rgba)) {
        // A frame that fails to decode ends the animation, so later calls return false at once.
        m_next = m_frames.size();
        return false;
    }
    // What the frame before asked to be done once it had been shown.
    if (m_next > 0) {
        const Frame &last = m_frames[m_next - 1];
        // Disposal 2 restores the canvas saved before that frame was drawn. Disposal 1, or
        // disposal 2 with nothing saved, clears its rectangle to transparent black.
        if (last.dispose == 2 && m_saved.size() == m_canvas.size())
            m_canvas.swap(m_saved);
        else if (last.dispose != 0) // the first frame's "previous" is the empty canvas too
            for (uint32_t y = 0; y < last.height; ++y)
                std::memset(&m_canvas[((size_t(last.y) + y) * m_width + last.x) * 4], 0, size_t(last.width) * 4);
    }
    // The canvas is saved before drawing so that the next call can undo this frame.
    if (f.dispose == 2)
        m_saved = m_canvas;
    for (uint32_t y = 0; y < f.height; ++y) {
        uint8_t *dst = &m_canvas[((size_t(f.y) + y) * m_width + f.x) * 4];
        const uint8_t *src = rgba.data() + size_t(y) * f.width * 4;
        // Blend 0 replaces the rectangle, alpha included.
        if (f.blend == 0) {
            std::memcpy(dst, src, size_t(f.width) * 4);
            continue;
        }
        for (uint32_t x = 0; x < f.width; ++x, dst += 4, src += 4) {
            const int a = src[3];
            // Opaque sources and empty destinations are copied as they are, and fully transparent
            // sources leave the canvas alone.
            if (a == 255 || dst[3] == 0) {
                std::memcpy(dst, src, 4);
            } else if (a > 0) {
                // Over, in straight alpha.
                const int outA = a + dst[3] * (255 - a) / 255;
                // Example: a = 128 over an opaque pixel gives outA = 128 + 255 * 127 / 255 = 255,
                // and each channel becomes (src * 128 + dst * 127) / 255.
                for (int c = 0; c < 3; ++c)
                    dst[c] = uint8_t((src[c] * a + dst[c] * dst[3] * (255 - a) / 255) / outA);
                dst[3] = uint8_t(outA);
            }
        }
    }
    // The canvas is handed out as BGR with alpha dropped, so transparent areas show their stored
    // colour.
    bgr.resize(size_t(m_width) * m_height * 3);
    for (size_t i = 0, n = size_t(m_width) * m_height; i < n; ++i) {
        bgr[3 * i] = m_canvas[4 * i + 2];
        bgr[3 * i + 1] = m_canvas[4 * i + 1];
        bgr[3 * i + 2] = m_canvas[4 * i];
    }
    delay = f.delay;
    // The frame index advances only after success.
    ++m_next;
    return true;
}
