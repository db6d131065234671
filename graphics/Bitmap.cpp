/*
 * Keeps a picture's pixels in a Pixels block held by shared pointer, so that clones and
 * assignments share one block until something writes. Writers go through detach (scanLine,
 * setPalette), which copies a shared block first; size and format changes build a new block and
 * install it with replacePixels. Any change of block drops m_view, the cached QImage that
 * imageView builds over the block's memory. Drawing, toImage, shrunk and drawStretched all read
 * through that view, and indexed formats always carry a palette, the standard one unless set.
 */
#include "Bitmap.h"

#include "BitmapPixels.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// 1 bit gives black and white and 4 bits the sixteen-colour table; every other count, in practice
// 8, gives the 6 x 7 x 6 cube of 252 entries, where green steps by 255/6, so g = 3 gives 127.
QVector<QRgb> standardPalette(int bits)
{
    QVector<QRgb> pal;
    if (bits == 1) {
        pal = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    } else if (bits == 4) {
        static const QRgb vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                                     0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        // The table holds colours without alpha, so each one is made opaque as it is appended.
        for (QRgb c : vga)
            pal.append(0xFF000000u | c);
    } else {
        // 6 x 7 x 6 colour cube: 252 entries spread evenly, a common choice for 8-bit displays.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    pal.append(qRgb(r * 51, g * 255 / 6, b * 51));
    }
    return pal;
}

// Squared RGB distance with a strict less-than, so on a tie the lowest index wins; an exact match
// stops the search, and an empty palette yields 0.
int nearestIndex(const QVector<QRgb> &pal, QRgb c)
{
    int best = 0;
    // The largest possible distance is 3 * 255 * 255 = 195075, so the first entry always replaces
    // this start value.
    int bestDist = INT32_MAX;
    for (int i = 0; i < pal.size(); ++i) {
        const int dr = qRed(pal[i]) - qRed(c), dg = qGreen(pal[i]) - qGreen(c), db = qBlue(pal[i]) - qBlue(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return best;
}

} // namespace

// An enum value outside the cases falls back to 24 bits.
int bitsPerPixel(TPixelFormat pf)
{
    switch (pf) {
    case TPixelFormat::pf1bit:
        return 1;
    case TPixelFormat::pf4bit:
        return 4;
    case TPixelFormat::pf8bit:
        return 8;
    case TPixelFormat::pf24bit:
        return 24;
    case TPixelFormat::pf32bit:
        return 32;
    }
    return 24;
}

TBitmap::TBitmap(int width, int height, TPixelFormat pf)
{
    m_pixels = Pixels::make(width, height, pf, true);
    if (bitsPerPixel(pf) <= 8)
        m_pixels->palette = standardPalette(bitsPerPixel(pf));
}

TBitmap::~TBitmap() = default;

TBitmap::TBitmap(TBitmap &&other) noexcept
{
    *this = std::move(other);
}

// The source's view is cleared explicitly so that it no longer refers to the pixels that now
// belong to this bitmap.
TBitmap &TBitmap::operator=(TBitmap &&other) noexcept
{
    m_pixels = std::move(other.m_pixels);
    m_view = std::move(other.m_view);
    m_transparentColor = other.m_transparentColor;
    m_transparentFixed = other.m_transparentFixed;
    m_transparent = other.m_transparent;
    m_damaged = other.m_damaged;
    other.m_view = QImage();
    return *this;
}

// The clone shares this bitmap's Pixels block rather than copying it; the first write through
// either bitmap detaches. The view is not copied and is rebuilt on demand.
std::unique_ptr<TGraphic> TBitmap::clone() const
{
    auto b = std::make_unique<TBitmap>();
    b->m_pixels = m_pixels;
    b->m_transparentColor = m_transparentColor;
    b->m_transparentFixed = m_transparentFixed;
    b->m_transparent = m_transparent;
    return b;
}

void TBitmap::assign(const TGraphic &source)
{
    if (&source == this)
        return;
    // A bitmap source shares its block, exactly as clone does; any other graphic is left to
    // TGraphic::assign.
    if (auto *b = dynamic_cast<const TBitmap *>(&source)) {
        replacePixels(b->m_pixels);
        m_transparentColor = b->m_transparentColor;
        m_transparentFixed = b->m_transparentFixed;
        m_transparent = b->m_transparent;
        changed();
        return;
    }
    TGraphic::assign(source);
}

// Only a bitmap destination is filled; for any other graphic this returns false and touches
// nothing.
bool TBitmap::assignTo(TGraphic &dest) const
{
    if (auto *b = dynamic_cast<TBitmap *>(&dest)) {
        b->assign(*this);
        return true;
    }
    return false;
}

// The cached view points into the old block's memory, so it must go with it.
void TBitmap::replacePixels(std::shared_ptr<Pixels> p)
{
    m_pixels = std::move(p);
    m_view = QImage();
}

// Copy-on-write before any write. The view is dropped even when the block is not shared, because
// the caller is about to change the pixels behind it.
void TBitmap::detach()
{
    m_view = QImage();
    if (!m_pixels || m_pixels.use_count() == 1)
        return;
    auto copy = Pixels::make(m_pixels->width, m_pixels->height, m_pixels->format, false);
    copy->palette = m_pixels->palette;
    // A zero-sized block may have no data, and then there is nothing to copy.
    if (copy->data)
        std::memcpy(copy->data.get(), m_pixels->data.get(), size_t(copy->stride) * size_t(copy->height));
    m_pixels = std::move(copy);
}

int TBitmap::width() const
{
    return m_pixels ? m_pixels->width : 0;
}

int TBitmap::height() const
{
    return m_pixels ? m_pixels->height : 0;
}

void TBitmap::allocate(int width, int height, TPixelFormat pf)
{
    replacePixels(Pixels::make(width, height, pf, false));
    changed();
}

TPixelFormat TBitmap::pixelFormat() const
{
    return m_pixels ? m_pixels->format : TPixelFormat::pf24bit;
}

// A same-size request on an existing block does nothing. Otherwise the overlap is kept: going from
// 4 rows to 8 copies 4 rows, and each row copies the shorter of the two strides.
void TBitmap::setSize(int width, int height)
{
    if (width == this->width() && height == this->height() && m_pixels)
        return;
    const TPixelFormat pf = pixelFormat();
    auto p = Pixels::make(width, height, pf, true);
    if (m_pixels) {
        p->palette = m_pixels->palette;
        const int rows = std::min(height, m_pixels->height);
        const qsizetype bytes = std::min(p->stride, m_pixels->stride);
        for (int y = 0; y < rows; ++y)
            std::memcpy(p->row(y), m_pixels->row(y), size_t(bytes));
    } else if (bitsPerPixel(pf) <= 8) {
        p->palette = standardPalette(bitsPerPixel(pf));
    }
    replacePixels(std::move(p));
    changed();
}

void TBitmap::setPixelFormat(TPixelFormat pf)
{
    if (!m_pixels) {
        m_pixels = Pixels::make(0, 0, pf, true);
        if (bitsPerPixel(pf) <= 8)
            m_pixels->palette = standardPalette(bitsPerPixel(pf));
        return;
    }
    const Pixels &src = *m_pixels;
    if (pf == src.format)
        return;
    auto p = Pixels::make(src.width, src.height, pf, true);
    const int bits = bitsPerPixel(pf);
    if (bits <= 8) {
        const bool srcIndexed = bitsPerPixel(src.format) <= 8;
        // The source palette is kept only when the source is indexed and the palette fits in the
        // target: 200 colours going to 4 bits (16 entries) switch to the standard palette and the
        // nearest colour is chosen for each pixel.
        p->palette = (srcIndexed && src.palette.size() <= (1 << bits)) ? src.palette : standardPalette(bits);
        const bool sameIndices = srcIndexed && p->palette == src.palette;
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                if (sameIndices) {
                    const QRgb c = src.colorAt(x, y);
                    // indexOf returns the first match, so palette entries that repeat a colour all
                    // collapse onto the first index.
                    p->setIndex(x, y, int(src.palette.indexOf(c)));
                } else {
                    p->setIndex(x, y, nearestIndex(p->palette, src.colorAt(x, y)));
                }
            }
    } else if (src.format == TPixelFormat::pf24bit && pf == TPixelFormat::pf32bit) {
        // 24 to 32 bits keeps the three bytes in their order and leaves the top byte zero; the
        // branch below for 32 to 24 drops that fourth byte.
        for (int y = 0; y < src.height; ++y) {
            const uint8_t *s = src.row(y);
            auto *d = reinterpret_cast<uint32_t *>(p->row(y));
            for (int x = 0; x < src.width; ++x, s += 3)
                d[x] = uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16);
        }
    } else if (src.format == TPixelFormat::pf32bit && pf == TPixelFormat::pf24bit) {
        for (int y = 0; y < src.height; ++y) {
            const uint8_t *s = src.row(y);
            uint8_t *d = p->row(y);
            for (int x = 0; x < src.width; ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    } else if (src.format == TPixelFormat::pf8bit) {
        // Indices beyond the palette's end draw as black, through a table of 256 so that any byte
        // value is covered.
        QRgb lut[256];
        for (int i = 0; i < 256; ++i)
            lut[i] = i < src.palette.size() ? src.palette[i] : qRgb(0, 0, 0);
        for (int y = 0; y < src.height; ++y) {
            const uint8_t *s = src.row(y);
            for (int x = 0; x < src.width; ++x)
                p->setColor(x, y, lut[s[x]]);
        }
    } else {
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x)
                p->setColor(x, y, src.colorAt(x, y));
    }
    replacePixels(std::move(p));
    changed();
}

QVector<QRgb> TBitmap::palette() const
{
    return m_pixels ? m_pixels->palette : QVector<QRgb>();
}

void TBitmap::setPalette(const QVector<QRgb> &colors)
{
    // With no pixels yet, an empty 8-bit block is made to hold the palette; detach keeps bitmaps
    // that share the block on their own palette.
    if (!m_pixels)
        m_pixels = Pixels::make(0, 0, TPixelFormat::pf8bit, true);
    detach();
    const int bits = bitsPerPixel(m_pixels->format);
    // The list is cut to the format's entry count, or to 256 for truecolour.
    m_pixels->palette = colors.mid(0, bits <= 8 ? (1 << bits) : 256);
    m_paletteModified = true;
    changed();
}

uint8_t *TBitmap::scanLine(int y)
{
    Q_ASSERT(m_pixels && y >= 0 && y < m_pixels->height);
    detach();
    return m_pixels->row(y);
}

// No detach here: the row may still be shared with other bitmaps, so it must only be read.
const uint8_t *TBitmap::constScanLine(int y) const
{
    Q_ASSERT(m_pixels && y >= 0 && y < m_pixels->height);
    return m_pixels->row(y);
}

qsizetype TBitmap::bytesPerLine() const
{
    return m_pixels ? m_pixels->stride : 0;
}

QRgb TBitmap::pixel(int x, int y) const
{
    Q_ASSERT(m_pixels && x >= 0 && y >= 0 && x < m_pixels->width && y < m_pixels->height);
    return m_pixels->colorAt(x, y);
}

// The view wraps the block's memory directly and stays valid only until the block is replaced or
// detached, both of which clear the cache. An empty bitmap returns a null view.
QImage TBitmap::imageView() const
{
    if (!m_view.isNull() || isEmpty())
        return m_view;
    const Pixels &p = *m_pixels;
    QImage::Format f = QImage::Format_Invalid;
    switch (p.format) {
    case TPixelFormat::pf1bit:
        f = QImage::Format_Mono;
        break;
    case TPixelFormat::pf8bit:
        f = QImage::Format_Indexed8;
        break;
    case TPixelFormat::pf24bit:
        f = QImage::Format_BGR888;
        break;
    case TPixelFormat::pf32bit:
        f = QImage::Format_RGB32;
        break;
    case TPixelFormat::pf4bit:
        break;
    }
    if (f == QImage::Format_Invalid) {
        // Qt has no 4-bit format: widen to 8 bits once and cache that.
        QImage img(p.width, p.height, QImage::Format_Indexed8);
        for (int y = 0; y < p.height; ++y) {
            const uint8_t *s = p.row(y);
            uchar *d = img.scanLine(y);
            for (int x = 0; x < p.width; ++x)
                d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        }
        img.setColorTable(p.palette);
        m_view = img;
    } else {
        m_view = QImage(p.data.get(), p.width, p.height, p.stride, f);
        if (bitsPerPixel(p.format) <= 8) {
            QVector<QRgb> table = p.palette;
            // Indices beyond the palette must still name a colour for Qt.
            table.resize(1 << bitsPerPixel(p.format), qRgb(0, 0, 0));
            m_view.setColorTable(table);
        }
    }
    return m_view;
}

QImage TBitmap::toImage() const
{
    if (isEmpty())
        return QImage();
    const QImage view = imageView();
    // Qt hands back the view itself when it is 32-bit already, over the bitmap's memory: a copy
    // must own its pixels, or it shows whatever takes that memory once the bitmap is gone.
    if (view.format() == QImage::Format_RGB32)
        return view.copy();
    return view.convertToFormat(QImage::Format_RGB32);
}

TBitmap TBitmap::fromImage(const QImage &image)
{
    TBitmap b;
    if (image.isNull())
        return b;
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    b.m_pixels = Pixels::make(src.width(), src.height(), TPixelFormat::pf32bit, false);
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(b.m_pixels->row(y), src.constScanLine(y), size_t(src.width()) * 4);
    return b;
}

// Unless a colour has been fixed, the transparent colour is the bottom-left pixel.
QRgb TBitmap::effectiveTransparentColor() const
{
    if (m_transparentFixed || isEmpty())
        return m_transparentColor;
    return pixel(0, height() - 1);
}

void TBitmap::draw(QPainter &painter, const QRect &dest)
{
    if (isEmpty())
        return;
    if (!transparent()) {
        drawStretched(painter, dest, imageView());
        return;
    }
    // Alpha is ignored in the comparison, and every pixel matching the key becomes fully
    // transparent (0).
    QImage masked = toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb key = effectiveTransparentColor() & 0xFFFFFF;
    for (int y = 0; y < masked.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((row[x] & 0xFFFFFF) == key)
                row[x] = 0;
    }
    drawStretched(painter, dest, masked);
}

namespace {

// Each 2x2 block of a 24-bit picture averaged into one 32-bit pixel: the same average Qt's smooth
// scaling would take, without first converting the whole picture (which costs far more than the
// scaling itself). An odd last row or column is left out.
QImage halvedBgr(const QImage &src)
{
    // Sizes are halved by floor division, so a 5 x 3 picture becomes 2 x 1; the added 2 in each
    // sum rounds the average to nearest.
    const int w = src.width() / 2, h = src.height() / 2;
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const uchar *a = src.constScanLine(2 * y);
        const uchar *b = src.constScanLine(2 * y + 1);
        auto *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x, a += 6, b += 6) {
            // Blue, green, red in memory, as a bitmap's rows are.
            const int bl = (a[0] + a[3] + b[0] + b[3] + 2) >> 2;
            const int g = (a[1] + a[4] + b[1] + b[4] + 2) >> 2;
            const int r = (a[2] + a[5] + b[2] + b[5] + 2) >> 2;
            o[x] = qRgb(r, g, bl);
        }
    }
    return out;
}

} // namespace

// Transparent bitmaps give an empty image. Halving first happens only when the picture is at least
// twice the target in both directions: 400 x 300 to 100 x 75 halves to 200 x 150, and smooth
// scaling does the rest.
QImage TBitmap::shrunk(const QSize &size)
{
    if (isEmpty() || transparent() || size.isEmpty())
        return {};
    QImage src = imageView();
    if (src.format() == QImage::Format_BGR888 && src.width() >= 2 * size.width() && src.height() >= 2 * size.height())
        src = halvedBgr(src);
    else if (src.format() != QImage::Format_RGB32 && src.format() != QImage::Format_ARGB32)
        src = src.convertToFormat(QImage::Format_RGB32);
    // The view shares the bitmap's memory, and Qt hands back the image itself for its own size:
    // the result must own its pixels.
    if (src.size() == size)
        return src.copy();
    // Qt's smooth scaling averages every source pixel when it shrinks.
    return src.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool TBitmap::equals(const TGraphic &other) const
{
    auto *b = dynamic_cast<const TBitmap *>(&other);
    if (!b)
        return false;
    // Two bitmaps sharing a block are equal without comparing pixels.
    if (b->m_pixels == m_pixels)
        return true;
    if (b->width() != width() || b->height() != height() || b->pixelFormat() != pixelFormat() ||
        b->palette() != palette())
        return false;
    // Only the bytes the pixels use are compared, so row padding never matters: 9 pixels at 4 bits
    // give (36 + 7) / 8 = 5 bytes.
    const qsizetype used = (qsizetype(width()) * bitsPerPixel(pixelFormat()) + 7) / 8;
    for (int y = 0; y < height(); ++y)
        if (std::memcmp(constScanLine(y), b->constScanLine(y), size_t(used)) != 0)
            return false;
    return true;
}

void drawStretched(QPainter &painter, const QRectF &dest, const QImage &image)
{
    if (image.isNull() || dest.isEmpty())
        return;
    QRectF visible = dest;
    if (painter.hasClipping())
        visible = visible.intersected(painter.clipBoundingRect());
    if (visible.isEmpty())
        return;
    // Source pixels per destination pixel: a 100-pixel-wide image drawn 200 wide gives 0.5.
    const double sx = double(image.width()) / dest.width();
    const double sy = double(image.height()) / dest.height();
    // Whole source pixels that cover the visible part; when enlarging, only these are
    // converted to the format Qt scales fastest, never the whole picture.
    const QRect source = QRectF((visible.left() - dest.left()) * sx, (visible.top() - dest.top()) * sy,
                                visible.width() * sx, visible.height() * sy)
                             .toAlignedRect()
                             .intersected(image.rect());
    if (source.isEmpty())
        return;
    // The target maps the whole-pixel source rectangle back to destination space, so a partly
    // visible edge pixel lands exactly where drawing the full image would put it.
    const QRectF target(dest.left() + source.left() / sx, dest.top() + source.top() / sy, source.width() / sx,
                        source.height() / sy);
    // Shrinking samples a few of many source pixels: Qt reads just those from the picture
    // itself, while converting the covered area first would touch all of them.
    const bool direct = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                        image.format() == QImage::Format_ARGB32_Premultiplied || sx > 1 || sy > 1;
    // Formats other than 32-bit are converted only over the visible source rectangle, and only
    // when enlarging.
    if (direct)
        painter.drawImage(target, image, source);
    else
        painter.drawImage(target, image.copy(source).convertToFormat(QImage::Format_RGB32));
}
