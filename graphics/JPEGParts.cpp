// TJPEGImage beyond its memory budget: parts decoded at a scale, here or on another thread,
// and drawn as the view needs them.
#include "JPEG.h"
#include "JPEGBody.h"
#include "Workers.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>

#include <cstring>

using namespace jpegbody;

TBitmap TJPEGImage::decodeTopLeft(const QSize &size)
{
    if (!m_body->hasData || size.isEmpty() || m_grayOutput || m_eightBitOutput || m_body->grayscale)
        return {};
    return decodePart(0, QRect(QPoint(0, 0), size).intersected(QRect(0, 0, m_body->width, m_body->height)));
}

namespace {

// What decoding a part takes, copied from the picture so another thread can do it.
struct TPartSource {
    QByteArray bytes;
    QByteArray icc;
    bool colorManaged, smoothing, grayOut, fast;
    qint64 budget;
    int width, height;
};

TBitmap decodePartOf(const TPartSource &src, int shift, const QRect &part)
{
    ErrorMgr err;
    initErrorMgr(err);
    auto ci = newDecompressor(err);
    auto job = std::make_unique<DecodeJob>();
    initSourceMgr(job->src, reinterpret_cast<const JOCTET *>(src.bytes.constData()), size_t(src.bytes.size()), -1);
    job->scaleShift = shift;
    job->smoothing = src.smoothing;
    job->grayOut = src.grayOut;
    job->fast = src.fast;
    job->memoryLimit = long(src.budget);
    // No colour quantiser (libjpeg cannot skip rows through it) and no passes shown as they come.
    if (const int code = decodeSetupC(ci.get(), &err, job.get()))
        throwDecodeError(code, src.width, src.height, src.budget);
    const QRect inside = part.intersected(QRect(0, 0, job->outWidth, job->outHeight));
    if (inside.isEmpty())
        return {};
    const auto transform = useProfile(*job, src.icc, src.colorManaged);
    // The upsampler smooths across a cut, so the columns next to one differ from the full
    // picture: decode a block column more on each side and keep what is exact.
    JDIMENSION x = JDIMENSION(qMax(0, inside.x() - 16));
    JDIMENSION width = JDIMENSION(inside.right() + 1 + 16) - x;
    if (const int code = cropStartC(ci.get(), &err, &x, &width, JDIMENSION(inside.y())))
        throwDecodeError(code, src.width, src.height, src.budget);
    const TPixelFormat format = job->gray ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
    const int bytesPerPixel = job->gray ? 1 : 3;
    TBitmap wide;
    wide.allocate(int(width), inside.height(), format);
    std::unique_ptr<JSAMPLE[]> cmykRow;
    if (job->cmyk)
        cmykRow = std::make_unique<JSAMPLE[]>(size_t(width) * 4);
    job->cmykRow = cmykRow.get();
    job->base = wide.scanLine(0);
    job->stride = wide.bytesPerLine();
    if (const int code = cropRowsC(ci.get(), &err, job.get(), JDIMENSION(inside.height())))
        throwDecodeError(code, src.width, src.height, src.budget);
    const bool damaged = err.pub.num_warnings > 0;
    jpeg_abort_decompress(ci.get());
    TBitmap out;
    if (int(x) == inside.x() && int(width) == inside.width()) {
        out = std::move(wide);
    } else {
        out.allocate(inside.width(), inside.height(), format);
        const size_t skip = size_t(inside.x() - int(x)) * size_t(bytesPerPixel);
        for (int y = 0; y < inside.height(); ++y)
            std::memcpy(out.scanLine(y), wide.constScanLine(y) + skip, size_t(inside.width()) * size_t(bytesPerPixel));
    }
    if (job->gray)
        out.setPalette(GrayTable(src.icc, src.colorManaged));
    out.setDamaged(damaged);
    return out;
}

} // namespace

TBitmap TJPEGImage::decodePart(int shift, const QRect &part)
{
    const TPartSource src{m_body->all(), m_body->icc,    m_colorManaged, m_blockSmoothing, m_grayOutput,
                          m_fastDecode,  m_memoryBudget, m_body->width,  m_body->height};
    TBitmap out = decodePartOf(src, shift, part);
    m_damaged = out.isDamaged();
    return out;
}

void TJPEGImage::requestPart(int shift, const QRect &part, bool overview)
{
    auto request = std::make_shared<TRequest>(TRequest{shift, part});
    (overview ? m_overviewRequest : m_request) = request;
    const TPartSource src{m_body->all(), m_body->icc, m_colorManaged, m_blockSmoothing, m_grayOutput,
                          m_fastDecode, m_memoryBudget, m_body->width, m_body->height};
    const std::weak_ptr<TRequest> weak = request;
    RunOnWorker(*QThreadPool::globalInstance(), [this, src, weak, overview] {
        // Nothing of the request is held while decoding: only the picture keeps it alive.
        auto made = std::make_unique<TPart>();
        if (const std::shared_ptr<TRequest> asked = weak.lock()) {
            made->shift = asked->shift;
            made->rect = asked->rect;
        } else {
            return; // wanted no more
        }
        bool ok = true;
        try {
            made->pixels = decodePartOf(src, made->shift, made->rect);
        } catch (...) {
            ok = false;
        }
        // Back on the picture's own thread; `this` is touched only while the request is still
        // its own, which also means it is still alive.
        PostToWindow([this, weak, overview, ok, made = std::move(made)]() mutable {
            const std::shared_ptr<TRequest> asked = weak.lock();
            std::shared_ptr<TRequest> &current = overview ? m_overviewRequest : m_request;
            if (!asked || current != asked)
                return;
            current.reset();
            if (!ok) {
                m_partFailed = !overview;
            } else {
                (overview ? m_overview : m_part) = std::make_unique<TPart>(std::move(*made));
            }
            changed();
        });
    });
}

void TJPEGImage::forgetParts()
{
    m_part.reset();
    m_overview.reset();
    m_request.reset();
    m_overviewRequest.reset();
    m_partFailed = false;
    m_shrunk = QImage();
    m_shrunkRough = false;
    m_shrunkRequest.reset();
    m_kept = TBitmap();
    m_keptShift = -1;
}

void TJPEGImage::requestShrunk(int shift, const QSize &size)
{
    auto request = std::make_shared<QSize>(size);
    m_shrunkRequest = request;
    const TPartSource src{m_body->all(), m_body->icc,    m_colorManaged, m_blockSmoothing, m_grayOutput,
                          m_fastDecode,  m_memoryBudget, m_body->width,  m_body->height};
    const std::weak_ptr<QSize> weak = request;
    const QRect whole = scaledRect(shift);
    // Made on another thread, and only once the paint that asked is done: the rough view goes on
    // screen first, with both cores.
    const auto make = [this, src, weak, shift, whole, size] {
        if (weak.expired())
            return; // wanted no more
        QImage made;
        try {
            made = decodePartOf(src, shift, whole).shrunk(size);
        } catch (...) {
            // The rough view stays; the whole decode says what is wrong when it is asked for.
        }
        // Back on the picture's own thread; `this` is touched only while the request is still its
        // own, which also means it is still alive.
        PostToWindow([this, weak, made]() {
            const std::shared_ptr<QSize> asked = weak.lock();
            if (!asked || m_shrunkRequest != asked)
                return;
            if (!made.isNull()) { // a failure keeps the rough one, and is not tried again
                m_shrunkRequest.reset();
                m_shrunk = made;
                m_shrunkRough = false;
                changed();
            }
        });
    };
    PostToWindow([weak, make] {
        if (!weak.expired())
            RunOnWorker(*QThreadPool::globalInstance(), make);
    });
}

void TJPEGImage::drawPart(QPainter &painter, const QRect &dest)
{
    QRectF visible = QRectF(dest);
    if (painter.hasClipping())
        visible = visible.intersected(painter.clipBoundingRect());
    if (visible.isEmpty())
        return;
    // The smallest DCT scale that still gives at least one pixel for each one drawn.
    const double scale = double(dest.width()) / m_body->width;
    int shift = 0;
    while (shift < 3 && scale * double(2 << shift) <= 1.0)
        ++shift;
    const QRect scaled = scaledRect(shift);
    const double sx = double(scaled.width()) / dest.width(), sy = double(scaled.height()) / dest.height();
    const QRect need = QRectF((visible.left() - dest.left()) * sx, (visible.top() - dest.top()) * sy,
                              visible.width() * sx, visible.height() * sy)
                           .toAlignedRect()
                           .intersected(scaled);
    if (need.isEmpty())
        return;
    const auto drawn = [&](const TPart &p) {
        const double px = double(p.shift == shift ? 1 : 1 << (p.shift - shift));
        const QRect &r = p.rect;
        drawStretched(painter,
                      QRectF(dest.left() + r.left() * px / sx, dest.top() + r.top() * px / sy, r.width() * px / sx,
                             r.height() * px / sy),
                      p.pixels.imageView());
    };
    if (m_part && m_part->shift == shift && m_part->rect.contains(need)) {
        drawn(*m_part);
        return;
    }
    // Half the budget for what is held: the next part is made while this one may be drawn.
    const qint64 room = m_memoryBudget / 2;
    const auto cost = [](const QRect &r) { return qint64(r.width()) * r.height() * 3; };
    QRect part = scaled;
    if (cost(part) > room) {
        // The part in view and as much again on every side, to pan into.
        part = need.adjusted(-need.width(), -need.height(), need.width(), need.height()).intersected(scaled);
        if (cost(part) > room)
            part = need;
        if (cost(part) > m_memoryBudget)
            throw EPictureTooLarge(m_body->width, m_body->height, m_memoryBudget, false);
    }
    const bool overviewFits = cost(scaledRect(3)) <= m_memoryBudget / 4;
    if (part != scaled && m_overview && !m_partFailed) {
        // Panned or zoomed beyond what is at hand: the eighth-size whole now, the part when it
        // is made, so the window never waits for it.
        drawn(*m_overview);
        if (m_part && m_part->shift == shift)
            drawn(*m_part);
        if (!m_request || m_request->shift != shift || !m_request->rect.contains(need))
            requestPart(shift, part, false);
        return;
    }
    m_partFailed = false;
    m_part.reset(); // gone before the next one takes its memory
    auto made = std::make_unique<TPart>();
    made->shift = shift;
    made->rect = part;
    made->pixels = decodePart(shift, part);
    m_part = std::move(made);
    drawn(*m_part);
    // The first part drawn here; the eighth-size whole comes behind it, for the pans to follow.
    if (part != scaled && !m_overview && !m_overviewRequest && overviewFits && qApp)
        requestPart(3, scaledRect(3), true);
}
