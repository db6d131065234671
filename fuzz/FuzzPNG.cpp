// PNG from outside: the reader, then a write and read back of what it produced.
#include "FuzzTarget.h"
#include "ColorManage.h"
#include "PNGAnimation.h"
#include "PNGImage.h"

#include <QFile>

#include <cstring>

static QByteArray seed()
{
    TBitmap b(19, 13, TPixelFormat::pf24bit);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width() * 3; ++x)
            b.scanLine(y)[x] = uint8_t(x * 7 + y * 3);
    TPNGImage png;
    png.assign(b);
    return png.saveToBytes();
}

// The same pixels; for an indexed picture the same colour table too. A truecolour PNG's suggested
// palette shows nothing, and the writer fills it to 256 entries.
static bool samePicture(const TBitmap &a, const TBitmap &b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.pixelFormat() != b.pixelFormat())
        return false;
    if (bitsPerPixel(a.pixelFormat()) <= 8)
        return a.equals(b);
    const size_t row = size_t(a.width()) * size_t(bitsPerPixel(a.pixelFormat()) / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), row) != 0)
            return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The colour profile a PNG carries, and what the colour engine makes of it.
    const QByteArray icc = PNGFunc::IccProfile(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!icc.isEmpty()) {
        TBitmap probe(4, 2, TPixelFormat::pf24bit);
        ConvertToDisplay(probe, icc);
    }
    // An animation's frames, each the whole canvas.
    TPngAnimation animation;
    if (animation.open(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)))) {
        std::vector<uint8_t> bgr;
        int delay = 0;
        for (int i = 0; i < 16 && animation.next(bgr, delay); ++i)
            if (bgr.size() != size_t(animation.width()) * size_t(animation.height()) * 3 || delay < 0)
                __builtin_trap();
    }
    TPNGImage img;
    try {
        img.loadFromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const Exception &) {
        return 0;
    }
    TPNGImage back;
    back.loadFromBytes(img.saveToBytes());
    if (!samePicture(back.bitmap(), img.bitmap()))
        __builtin_trap();
    return 0;
}

QList<QByteArray> fuzzSeeds()
{
    QFile p3(QStringLiteral(PLUGIN_FIXTURES "/p3.png"));
    p3.open(QIODevice::ReadOnly);
    return {seed(), p3.readAll()};
}
