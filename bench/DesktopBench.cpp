// The desktop: writing "Wall.bmp" of a 24 MP picture against one write() of the same bytes, and
// a capture from the hot key to the picture painted against the screen grab alone.
#include "BenchSupport.h"
#include "Bitmap.h"
#include "JPEG.h"
#include "MainUnit.h"
#include "X11.h"
#include "XServer.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

void wallpaperFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString ours = dir.path() + "/Wall.bmp";
    const QByteArray ref = QFile::encodeName(dir.path() + "/plain.bmp");
    // The picture on show, decoded, as the command finds it.
    TJPEGImage shown;
    shown.loadFromFile(benchJpeg(6000, 4000));
    shown.DIBNeeded();
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    {
        TBitmap bmp;
        bmp.assign(shown);
        bmp.saveToStream(bytes);
    }
    const QByteArray data = bytes.data();
    pairedRun(
        state,
        [&] { TMainForm::WriteWallpaper(shown, ours); },
        [&] {
            const int fd = ::open(ref.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size())
                std::abort();
            ::close(fd);
        },
        [&] {
            QFile::remove(ours);
            ::unlink(ref.constData());
        });
    if (QFile(ours).size() != data.size())
        state.SkipWithError("Wall.bmp is not the picture's bitmap");
}
BENCHMARK(wallpaperFile)->Name("WallBmpPaired")->Iterations(10)->Unit(benchmark::kMillisecond);

// The grab as QScreen::grabWindow does it on X11: the root's pixels fetched, then copied into
// an image of their own.
QImage grabRoot(xcb_connection_t *c)
{
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t *r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
        nullptr);
    if (!r)
        return {};
    const QImage view(xcb_get_image_data(r), s->width_in_pixels, s->height_in_pixels, s->width_in_pixels * 4,
                      QImage::Format_RGB32);
    QImage shot = view.copy();
    std::free(r);
    return shot;
}

// A 1920x1080 screen captured from the hot key until the window is painted, against the grab
// alone. The screen is an X server of the bench's own (the offscreen one has no pixels to grab).
void captureToScreen(benchmark::State &state)
{
    TXServer server({1920, 1080});
    const x11::TConnection c = x11::connect(server.display());
    if (!c) {
        state.SkipWithError("no Xvfb here");
        return;
    }
    TMainForm form;
    form.show();
    form.desktop().captureSource = [&](TCaptureKind, TDesktopState::TCaptured done) { done(grabRoot(c.get()), {}); };
    pairedRun(
        state,
        [&] {
            form.HookHotKey1HotKey(1);
            form.repaint();
        },
        [&] { benchmark::DoNotOptimize(grabRoot(c.get()).width()); },
        [&] {
            form.desktop().arm(form.windowState());
            form.Tag = 1;
        });
    if (form.desktop().armed() || !form.shown().CurrentJpeg || form.shown().CurrentJpeg->width() != 1920)
        state.SkipWithError("nothing captured");
}
BENCHMARK(captureToScreen)->Name("CapturePaired")->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
