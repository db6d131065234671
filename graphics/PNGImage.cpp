/*
 * Holds a PNG picture as a TBitmap of 1, 4, 8 or 24 bits per pixel, decoded by PNGFunc::Read and
 * encoded by PNGFunc::Write. Each load and assign replaces m_bitmap and then calls changed();
 * palette edits also call setPaletteModified. For the clipboard, a BMP file header is put in front
 * of the block before loading, and is stripped off when saving.
 */
#include "PNGImage.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

// Built once on first call: entries 0-9 and 246-255 come from the two fixed lists and 10-225 from
// the cube (index 10 + 36r + 6g + b, so white lands at 225). Entries 226-245 are grays of 8 + 12i,
// running from 8 up to 236.
const QVector<QRgb> &TPNGImage::DefaultPalette()
{
    static const QVector<QRgb> pal = [] {
        QVector<QRgb> p(256);
        static const QRgb first[10] = {qRgb(0, 0, 0),       qRgb(128, 0, 0),    qRgb(0, 128, 0),   qRgb(128, 128, 0),
                                       qRgb(0, 0, 128),     qRgb(128, 0, 128),  qRgb(0, 128, 128), qRgb(192, 192, 192),
                                       qRgb(192, 220, 192), qRgb(166, 202, 240)};
        static const QRgb last[10] = {qRgb(255, 251, 240), qRgb(160, 160, 164), qRgb(128, 128, 128), qRgb(255, 0, 0),
                                      qRgb(0, 255, 0),     qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255),
                                      qRgb(0, 255, 255),   qRgb(255, 255, 255)};
        for (int i = 0; i < 10; ++i) {
            p[i] = first[i];
            p[246 + i] = last[i];
        }
        // Between them: a 6 x 6 x 6 colour cube, then 20 grays.
        int at = 10;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p[at++] = qRgb(r * 51, g * 51, b * 51);
        for (int i = 0; i < 20; ++i, ++at)
            p[at] = qRgb(8 + i * 12, 8 + i * 12, 8 + i * 12);
        return p;
    }();
    return pal;
}

// Every pixel byte is cleared row by row, so the default 8 x 8 one-bit image has defined contents
// before any load.
TPNGImage::TPNGImage()
{
    m_bitmap.allocate(8, 8, TPixelFormat::pf1bit);
    for (int y = 0; y < 8; ++y)
        std::memset(m_bitmap.scanLine(y), 0, size_t(m_bitmap.bytesPerLine()));
    m_bitmap.setPalette({});
}

// Going through assign copies both the bitmap and DeflateLevel.
std::unique_ptr<TGraphic> TPNGImage::clone() const
{
    auto c = std::make_unique<TPNGImage>();
    c->assign(*this);
    return c;
}

void TPNGImage::assign(const TGraphic &source)
{
    if (&source == this)
        return;
    if (auto *png = dynamic_cast<const TPNGImage *>(&source)) {
        m_bitmap.assign(png->m_bitmap);
        DeflateLevel = png->DeflateLevel;
        changed();
        return;
    }
    // Other bitmaps are converted on a copy, which leaves the source as it was. A 32-bit copy
    // drops to 24 bits, a 24-bit copy with no colour table gets DefaultPalette, and the result is
    // made opaque.
    if (auto *bmp = dynamic_cast<const TBitmap *>(&source)) {
        TBitmap copy;
        copy.assign(*bmp);
        const int bits = ::bitsPerPixel(copy.pixelFormat());
        if (bits == 32)
            copy.setPixelFormat(TPixelFormat::pf24bit);
        if (copy.pixelFormat() == TPixelFormat::pf24bit && copy.palette().isEmpty())
            copy.setPalette(DefaultPalette());
        m_bitmap.assign(copy);
        m_bitmap.setTransparent(false);
        changed();
        return;
    }
    TGraphic::assign(source);
}

bool TPNGImage::assignTo(TGraphic &dest) const
{
    // Only bitmap destinations are filled; any other graphic gets false and is left untouched.
    if (auto *b = dynamic_cast<TBitmap *>(&dest)) {
        b->assign(m_bitmap);
        return true;
    }
    return false;
}

void TPNGImage::draw(QPainter &painter, const QRect &dest)
{
    m_bitmap.draw(painter, dest);
}

void TPNGImage::setPalette(const QVector<QRgb> &colors)
{
    // Entries past the 256th are dropped; an empty list leaves an empty table.
    m_bitmap.setPalette(colors.mid(0, 256));
    setPaletteModified(true);
}

void TPNGImage::loadFromStream(QIODevice &stream)
{
    loadFromBytes(stream.readAll());
}

void TPNGImage::loadFromBytes(const QByteArray &data)
{
    // If Read throws, the palette flag and the change notice below are skipped.
    PNGFunc::Read(data, m_bitmap);
    setPaletteModified(true);
    changed();
}

void TPNGImage::saveToStream(QIODevice &stream)
{
    const QByteArray bytes = saveToBytes();
    writeAll(stream, bytes.constData(), bytes.size());
}

QByteArray TPNGImage::saveToBytes()
{
    return PNGFunc::Write(m_bitmap, DeflateLevel);
}

void TPNGImage::SetImageFormat(int width, int height, int bits)
{
    // Both checks come before anything changes, so bad arguments leave the image as it was.
    if (width < 1 || height < 1)
        throw EPNGImage(QStringLiteral("error param"));
    const TPixelFormat pf = bits == 1    ? TPixelFormat::pf1bit
                            : bits == 4  ? TPixelFormat::pf4bit
                            : bits == 8  ? TPixelFormat::pf8bit
                            : bits == 24 ? TPixelFormat::pf24bit
                                         : throw EPNGImage(QStringLiteral("error param"));
    const QVector<QRgb> table = m_bitmap.palette();
    TBitmap fresh(width, height, pf);
    fresh.setPalette(table);
    m_bitmap.assign(fresh);
}

void TPNGImage::SetColorTable(const QVector<QRgb> &colors, int count)
{
    if (count < 0 || count > 256)
        throw EPNGImage(QStringLiteral("error param"));
    // An empty colors reuses the current table. The resize then truncates it or pads it with
    // black: a two-entry table with count 16 gains fourteen black entries.
    QVector<QRgb> table = colors.isEmpty() ? m_bitmap.palette() : colors;
    table.resize(count, qRgb(0, 0, 0));
    m_bitmap.setPalette(table);
    setPaletteModified(true);
}

namespace {
} // namespace

void TPNGImage::LoadFromClipboardFormat(const QByteArray &dib)
{
    // The fields are read at their BITMAPINFOHEADER offsets: header size 0, width 4, height 8, bit
    // count 14, compression 16, colours used 32. Only uncompressed, bottom-up blocks within the
    // limits below pass.
    const QString bad = QStringLiteral("not decoding BMPType");
    if (dib.size() < 40)
        throw EPNGImage(bad);
    const uint32_t size = qFromLittleEndian<quint32>(dib.constData());
    const int32_t w = int32_t(qFromLittleEndian<quint32>(dib.constData() + 4)),
                  h = int32_t(qFromLittleEndian<quint32>(dib.constData() + 8));
    const int bits = uint8_t(dib[14]) | uint8_t(dib[15]) << 8;
    const uint32_t compression = qFromLittleEndian<quint32>(dib.constData() + 16);
    const uint32_t used = qFromLittleEndian<quint32>(dib.constData() + 32);
    if ((size != 40 && size != 64) || compression != 0 || h < 0 || w < 1 || h < 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24) || used > 256 || dib.size() < qsizetype(size))
        throw EPNGImage(bad);
    // The same bytes make a BMP file once a file header goes in front.
    QByteArray file("BM", 2);
    // Pixels start after the 14-byte file header, the info header and four bytes per listed
    // colour, so a 40-byte header with 16 colours gives 118. The file size, a zero reserved word
    // and this offset follow "BM" as little-endian words.
    const uint32_t off = 14 + size + used * 4;
    const uint32_t total = 14 + uint32_t(dib.size());
    for (uint32_t v : {total, 0u, off})
        for (int i = 0; i < 4; ++i)
            file.append(char((v >> (8 * i)) & 0xFF));
    file += dib;
    TBitmap b;
    // A decoding failure becomes EPNGImage with the same message. m_bitmap is replaced only after
    // a successful load.
    try {
        b.loadFromBytes(file.constData(), file.size());
    } catch (const EInvalidGraphic &) {
        throw EPNGImage(bad);
    }
    m_bitmap.assign(b);
    changed();
}

QByteArray TPNGImage::SaveToClipboardFormat() const
{
    if (m_bitmap.isEmpty())
        throw EPNGImage(QStringLiteral("no image"));
    return m_bitmap.saveToBytes().mid(14); // a BMP file without its file header
}
