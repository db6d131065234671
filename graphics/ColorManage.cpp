/*
 * Converts pictures with an embedded ICC profile into the display's colours through Little CMS,
 * keeping the transforms it builds. One mutex guards the display profile, a serial number and a
 * cache of up to eight transforms, most recently used first. SetDisplayProfile replaces the
 * target, empties the cache and raises the serial, so ColorTargetSerial changes whenever the
 * target does. ColorTransformFor checks that both profiles' colour spaces fit the input kind
 * before building a transform; ConvertToDisplay picks the palette, grey or colour path from the
 * bitmap's format and the profile.
 */
#include "ColorManage.h"

#include "Bitmap.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include <lcms2.h>

namespace {

// A lock ThreadSanitizer sees (Qt's own mutex is not built with it).
std::mutex g_lock;
// Empty means sRGB, which openProfile builds in its place.
QByteArray g_display;
// Raised only by a real change of display profile.
int g_serial = 1;

struct Cached {
    QByteArray key;
    std::shared_ptr<const TColorTransform> transform;
};
// A handful: pictures of one camera or one export share their profile.
std::list<Cached> g_cache;
constexpr size_t kCacheSize = 8;

struct ProfileCloser {
    void operator()(void *p) const
    {
        if (p)
            cmsCloseProfile(p);
    }
};
using TProfile = std::unique_ptr<void, ProfileCloser>;

// An ICC header's data colour space (bytes 16 to 19, big-endian), 0 for a header too short.
constexpr quint32 kRgb = 0x52474220, kCmyk = 0x434D594B, kGray = 0x47524159; // 'RGB ', 'CMYK', 'GRAY'
quint32 colourSpaceOf(const QByteArray &icc)
{
    if (icc.size() < 128)
        return 0;
    // The colour space field sits at bytes 16 to 19 of the 128-byte header.
    const auto *p = reinterpret_cast<const uchar *>(icc.constData()) + 16;
    return qFromBigEndian<quint32>(p);
}

TProfile openProfile(const QByteArray &icc)
{
    if (icc.isEmpty())
        return TProfile(cmsCreate_sRGBProfile());
    return TProfile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
}

} // namespace

TColorTransform::~TColorTransform()
{
    if (m_handle)
        cmsDeleteTransform(m_handle);
}

void TColorTransform::apply(const uint8_t *in, uint8_t *out, int pixels) const
{
    if (pixels > 0)
        cmsDoTransform(m_handle, in, out, cmsUInt32Number(pixels));
}

void TColorTransform::applyRows(const uint8_t *in, uint8_t *out, int width, int height, std::ptrdiff_t stride) const
{
    if (width <= 0 || height <= 0)
        return;
    // height rows of width pixels with one stride for input and output, so both may point at the
    // same rows.
    cmsDoTransformLineStride(m_handle, in, out, cmsUInt32Number(width), cmsUInt32Number(height),
                             cmsUInt32Number(stride), cmsUInt32Number(stride), 0, 0);
}

void SetDisplayProfile(const QByteArray &icc)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    // Setting the same profile again keeps the cache and the serial.
    if (icc == g_display)
        return;
    g_display = icc;
    // Transforms already handed out live on through their shared_ptr.
    g_cache.clear();
    ++g_serial;
}

QByteArray DisplayProfile()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    return g_display;
}

int ColorTargetSerial()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    return g_serial;
}

std::shared_ptr<const TColorTransform> ColorTransformFor(const QByteArray &icc, TColorInput input)
{
    if (icc.isEmpty())
        return nullptr;
    // 20 bytes of SHA-1 and one byte of input kind, so one profile gets separate entries for each
    // kind of input.
    QByteArray key = QCryptographicHash::hash(icc, QCryptographicHash::Sha1);
    key.append(char(input));
    const std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
        if (it->key == key) {
            // A hit moves to the front; the back, the least recently used, goes when a ninth entry
            // is added.
            g_cache.splice(g_cache.begin(), g_cache, it);
            return g_cache.front().transform;
        }
    // The colour model is read from the header itself: a damaged profile may name any value,
    // which lcms would hand back as an enumeration that has no such member.
    const bool cmyk = input == TColorInput::InvertedCmyk, gray = input == TColorInput::Gray;
    // The source must be CMYK, grey or RGB to match the input kind, and a display profile, when
    // set, must be RGB.
    if (colourSpaceOf(icc) != (cmyk ? kCmyk : gray ? kGray : kRgb) ||
        (!g_display.isEmpty() && colourSpaceOf(g_display) != kRgb))
        return nullptr;
    const TProfile source = openProfile(icc);
    const TProfile target = openProfile(g_display);
    if (!source || !target)
        return nullptr;
    // Output is 8-bit blue, green, red, except for BGRA input, whose alpha is copied through.
    cmsUInt32Number inFormat = TYPE_BGR_8, outFormat = TYPE_BGR_8, flags = 0;
    if (input == TColorInput::Bgra) {
        inFormat = outFormat = TYPE_BGRA_8;
        flags = cmsFLAGS_COPY_ALPHA;
    } else if (cmyk) {
        inFormat = TYPE_CMYK_8_REV;
    } else if (gray) {
        inFormat = TYPE_GRAY_8;
    }
    void *handle = cmsCreateTransform(source.get(), inFormat, target.get(), outFormat, INTENT_PERCEPTUAL, flags);
    if (!handle)
        return nullptr;
    std::shared_ptr<TColorTransform> made(new TColorTransform);
    made->m_handle = handle;
    // Bytes per input pixel: 3 for BGR, 1 for grey, 4 for BGRA or CMYK.
    made->m_inBytes = input == TColorInput::Bgr ? 3 : gray ? 1 : 4;
    g_cache.push_front({key, made});
    if (g_cache.size() > kCacheSize)
        g_cache.pop_back();
    return made;
}

bool IsGrayProfile(const QByteArray &icc)
{
    return colourSpaceOf(icc) == kGray;
}

bool ConvertPalette(QVector<QRgb> &palette, const QByteArray &icc)
{
    if (palette.isEmpty() || icc.isEmpty())
        return false;
    if (!IsGrayProfile(icc)) {
        const auto transform = ColorTransformFor(icc, TColorInput::Bgra);
        if (!transform)
            return false;
        // On a little-endian machine each QRgb lies in memory as blue, green, red, alpha, the
        // layout the BGRA transform reads and writes.
        auto *entries = reinterpret_cast<uint8_t *>(palette.data());
        transform->apply(entries, entries, int(palette.size()));
        return true;
    }
    // Grey levels: each colour taken by its green (a grey picture's three are equal).
    const auto transform = ColorTransformFor(icc, TColorInput::Gray);
    if (!transform)
        return false;
    // The grey transform turns one byte per entry into three, blue first.
    std::vector<uint8_t> levels(size_t(palette.size())), bgr(levels.size() * 3);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = uint8_t(qGreen(palette[qsizetype(i)]));
    transform->apply(levels.data(), bgr.data(), int(levels.size()));
    for (size_t i = 0; i < levels.size(); ++i)
        palette[qsizetype(i)] = qRgba(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], qAlpha(palette[qsizetype(i)]));
    return true;
}

QVector<QRgb> GrayTable(const QByteArray &icc, bool managed)
{
    QVector<QRgb> ramp;
    // The identity ramp, converted only for a managed grey profile.
    for (int i = 0; i < 256; ++i)
        ramp.append(qRgb(i, i, i));
    if (managed && IsGrayProfile(icc))
        ConvertPalette(ramp, icc);
    return ramp;
}

bool ConvertToDisplay(TBitmap &bitmap, const QByteArray &icc)
{
    const TPixelFormat pf = bitmap.pixelFormat();
    if (icc.isEmpty() || bitmap.isEmpty())
        return false;
    if (pf != TPixelFormat::pf24bit && pf != TPixelFormat::pf32bit) {
        // An indexed picture: its colour table is what carries the colours.
        QVector<QRgb> palette = bitmap.palette();
        if (!ConvertPalette(palette, icc))
            return false;
        bitmap.setPalette(palette);
        return true;
    }
    if (IsGrayProfile(icc)) {
        // Grey levels in 24 or 32 bits: each pixel taken by its green.
        const auto transform = ColorTransformFor(icc, TColorInput::Gray);
        if (!transform)
            return false;
        // Green is at offset 1 in both layouts, so one index serves 24 and 32 bits.
        const int step = pf == TPixelFormat::pf24bit ? 3 : 4;
        std::vector<uint8_t> levels(size_t(bitmap.width())), bgr(size_t(bitmap.width()) * 3);
        for (int y = 0; y < bitmap.height(); ++y) {
            uint8_t *row = bitmap.scanLine(y);
            for (int x = 0; x < bitmap.width(); ++x)
                levels[size_t(x)] = row[step * x + 1];
            transform->apply(levels.data(), bgr.data(), bitmap.width());
            for (int x = 0; x < bitmap.width(); ++x)
                std::memcpy(row + step * x, bgr.data() + 3 * size_t(x), 3);
        }
        bitmap.changed();
        return true;
    }
    const auto transform = ColorTransformFor(icc, pf == TPixelFormat::pf24bit ? TColorInput::Bgr : TColorInput::Bgra);
    if (!transform)
        return false;
    uint8_t *base = bitmap.scanLine(0);
    // The distance between the first two rows gives the stride; a single row uses bytesPerLine.
    // scanLine(0) detaches first, so both rows lie in the bitmap's own block.
    const std::ptrdiff_t stride = bitmap.height() > 1 ? bitmap.scanLine(1) - base : bitmap.bytesPerLine();
    transform->applyRows(base, base, bitmap.width(), bitmap.height(), stride);
    bitmap.changed();
    return true;
}
