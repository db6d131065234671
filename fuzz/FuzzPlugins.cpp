// Pictures from outside through the plug-in host and the plug-ins we ship beside the program:
// any bytes under any of their extensions.
#include "FuzzTarget.h"
#include "PNGImage.h"
#include "SPIBmp.h"
#include "SPIs.h"

#include <QBuffer>
#include <QFile>

#include <dlfcn.h>

namespace {
TSPIs &host()
{
    static TSPIs spis;
    static bool searched = false;
    if (!searched) {
        searched = true;
        Dl_info self{};
        dladdr(reinterpret_cast<void *>(&host), &self);
        const QString exe = QString::fromLocal8Bit(self.dli_fname);
        spis.Search(exe.left(exe.lastIndexOf('/') + 1) + "*.spi");
    }
    return spis;
}
} // namespace

QList<QByteArray> fuzzSeeds()
{
    // A PNG of our own plus the small pictures the plug-in tests read.
    QList<QByteArray> seeds;
    TBitmap b(9, 7, TPixelFormat::pf24bit);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width() * 3; ++x)
            b.scanLine(y)[x] = uint8_t(x * 11 + y * 5);
    TPNGImage png;
    png.assign(b);
    seeds.append(png.saveToBytes());
    for (const char *name : {"quad.gif", "quad.tif", "quad.webp", "quad.avif", "quad.heic", "quad.jxl"}) {
        QFile f(QStringLiteral(PLUGIN_FIXTURES "/") + QLatin1String(name));
        if (f.open(QIODevice::ReadOnly))
            seeds.append(f.readAll());
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (host().Count() < 7)
        __builtin_trap(); // the shipped plug-ins belong beside this program
    static const char *const names[] = {"x.png", "x.gif", "x.tif", "x.webp", "x.avif", "x.heic", "x.jxl", "x.bmp", "x"};
    for (const char *name : names) {
        QBuffer buf;
        buf.setData(reinterpret_cast<const char *>(data), qsizetype(size));
        buf.open(QIODevice::ReadOnly);
        TSPIBitmap bmp;
        bmp.ReadAnimation = true;
        try {
            bmp.LoadFromStreamNamed(buf, QString::fromLatin1(name));
        } catch (const Exception &) {
        }
        // An animation's frames, round the end and back as a player asks for them.
        if (std::unique_ptr<TFrameSource> animation = bmp.takeAnimation()) {
            TBitmap frame;
            int delay = 0;
            for (int i = 0; i < 24; ++i)
                if (!animation->next(frame, delay))
                    animation->rewind();
        }
    }
    return 0;
}
