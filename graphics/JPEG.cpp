/*
 * Decodes and encodes JPEG pictures for TJPEGImage. Loading reads only the header into a TJPEGData
 * body (size, ICC profile, EXIF orientation, scan kind); pixels are decoded into m_bitmap only
 * when bitmap(), draw(), assignTo() or a shrunk view asks for them. The libjpeg work runs through
 * C entry points (readHeaderC, decodeSetupC, decodeRunC, compressC) that return an error code
 * instead of throwing, and each nonzero code becomes EJPEG, EPictureTooLarge or a rethrown handler
 * exception here. JpegProgress hooks libjpeg's progress monitor so the picture's progress handler
 * runs at most every half second and can cancel. Copies share the body, and an option that changes
 * the pixels drops the bitmap so the next use decodes again.
 */
#include "JPEG.h"

#include "Exif.h"
#include "JPEGBody.h"

#include <QFile>
#include <QGuiApplication>
#include <QIODevice>
#include <QPainter>
#include <QScreen>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

// The options each TJPEGImage made by the default constructor starts from; the constructor copies
// them, so a later change affects only pictures made afterwards.
TJPEGDefaults JpegDefaults;

using namespace jpegbody;

namespace {

// What a libjpeg error means for the file, in the user's words.
QString jpegErrorText(int code, int parm)
{
    // parm is libjpeg's message parameter: the sample precision for JERR_BAD_PRECISION and the SOF
    // marker code for JERR_SOF_UNSUPPORTED. Any code not listed gets the generic message of the
    // default case.
    switch (code) {
    case JERR_BAD_PRECISION:
        return QStringLiteral("%1 ビット JPEG には対応していません").arg(parm);
    case JERR_SOF_UNSUPPORTED:
        // SOF3, 7, 11, 15: lossless; 5 to 7 and 13 to 15: hierarchical.
        if ((parm & 0xF3) == 0xC3)
            return QStringLiteral("ロスレス JPEG には対応していません");
        // SOF7 and SOF15 are hierarchical too, but the mask test above already took them as
        // lossless (0xC7 & 0xF3 == 0xC3), so only 0xC5, 0xC6, 0xCD and 0xCE remain here.
        if (parm == 0xC5 || parm == 0xC6 || parm == 0xCD || parm == 0xCE)
            return QStringLiteral("階層型 JPEG には対応していません");
        return QStringLiteral("この種類の JPEG には対応していません");
    // Features this decoder cannot handle share the message of an unknown SOF type.
    case JERR_ARITH_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_COMPONENT_COUNT:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_CCIR601_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_EMPTY_IMAGE:
        return QStringLiteral("この種類の JPEG には対応していません");
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF:
        return QStringLiteral("JPEG ファイルが空か、途中で終わっています");
    case JERR_NO_SOI:
        return QStringLiteral("JPEG ファイルではありません");
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return QStringLiteral("JPEG の画像が大きすぎます");
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
        return QStringLiteral("メモリが足りないため、JPEG を読めません");
    // Faults in the entropy-coded data, as opposed to the marker faults below.
    case JERR_BAD_DCT_COEF:
    case JERR_BAD_HUFF_TABLE:
    case JERR_HUFF_CLEN_OVERFLOW:
    case JERR_HUFF_MISSING_CODE:
        return QStringLiteral("JPEG ファイルが壊れています (画像データ)");
    case JERR_BAD_COMPONENT_ID:
    case JERR_BAD_J_COLORSPACE:
    case JERR_BAD_LENGTH:
    case JERR_BAD_MCU_SIZE:
    case JERR_BAD_PROGRESSION:
    case JERR_BAD_SAMPLING:
    case JERR_DAC_INDEX:
    case JERR_DAC_VALUE:
    case JERR_DHT_INDEX:
    case JERR_DQT_INDEX:
    case JERR_EOI_EXPECTED:
    case JERR_NO_HUFF_TABLE:
    case JERR_NO_IMAGE:
    case JERR_NO_QUANT_TABLE:
    case JERR_SOF_DUPLICATE:
    case JERR_SOF_NO_SOS:
    case JERR_SOI_DUPLICATE:
    case JERR_SOS_NO_SOF:
    case JERR_UNKNOWN_MARKER:
        return QStringLiteral("JPEG ファイルが壊れています (ヘッダー)");
    default:
        return QStringLiteral("JPEG ファイルを処理できませんでした");
    }
}

} // namespace

// The message is the text for the code with the numeric code on a second line, so codes that fall
// to the generic text can still be told apart; m_code keeps the number for callers.
EJPEG::EJPEG(int code, int parm)
    : Exception(jpegErrorText(code, parm) + QStringLiteral("\n(JPEG ｴﾗｰ #%1)").arg(code)), m_code(code)
{
}

// The whole size is counted at 3 bytes a pixel and rounded up to whole MB: 5000 × 4000 × 3 =
// 60,000,000 bytes, plus 1,048,575, shifted right by 20, gives 58. The budget is rounded down.
// viewable picks the wording that says the picture can still be shown.
EPictureTooLarge::EPictureTooLarge(int width, int height, qint64 budget, bool viewable)
    : Exception(QStringLiteral("画像が大きすぎるため、%1\n(%2 × %3 ﾋﾟｸｾﾙ、全体で %4 MB、上限 %5 MB)")
                    .arg(viewable ? QStringLiteral("全体を一度に読み込む操作はできません。表示・拡大縮小・ｽｸﾛｰﾙはできます。")
                                  : QStringLiteral("表示できません。"))
                    .arg(width)
                    .arg(height)
                    .arg((qint64(width) * height * 3 + (1 << 20) - 1) >> 20)
                    .arg(budget >> 20))
{
}

namespace {

// A decoding job over bytes with the picture's output options.
std::unique_ptr<DecodeJob> newDecodeJob(const QByteArray &bytes, const TJPEGImage &img,
                                        TArrivingBytes *arriving = nullptr)
{
    // A source fd of -1 makes the source read from bytes and, when given, from the bytes still
    // arriving. presetColors starts at 0; decode() fills it from the cached palette when eight-bit
    // output is on.
    auto job = std::make_unique<DecodeJob>();
    initSourceMgr(job->src, reinterpret_cast<const JOCTET *>(bytes.constData()), size_t(bytes.size()), -1, arriving);
    job->scaleShift = img.scaleShift();
    job->smoothing = img.blockSmoothing();
    job->grayOut = img.grayOutput();
    job->quantize = img.eightBitOutput();
    job->fast = img.fastDecode();
    job->buffered = img.progressiveRedraw();
    job->presetColors = 0;
    job->memoryLimit = long(img.memoryBudget());
    return job;
}

// A steady clock, so the progress throttle does not jump when the wall clock is set.
long long tickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Without a QGuiApplication there is no screen to ask; a depth of 8 bits or less counts as
// paletted.
bool screenIsPaletted()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QScreen *s = QGuiApplication::primaryScreen();
    return s && s->depth() <= 8;
}

} // namespace

// Throttled progress reports from libjpeg; an exception from the handler ends the job through
// the error exit and is rethrown (EAbort is swallowed) once libjpeg has been left.
struct JpegProgress {
    // pub must stay the first member: monitor turns cinfo->progress, which points at pub, back
    // into the whole struct.
    jpeg_progress_mgr pub;
    TJPEGImage *owner;
    ErrorMgr *err;
    j_common_ptr cinfo;
    // -1 until the first report, which only starts the clock.
    long long lastTick;
    int lastPercent;
    int lastRow;
    int width;
    bool aborted;
    std::exception_ptr failure;

    // Called from libjpeg's C code, hence noexcept: an exception must not cross those frames, so
    // call() catches it and the error exit ends the run instead.
    static void monitor(j_common_ptr cinfo) noexcept
    {
        auto *p = reinterpret_cast<JpegProgress *>(cinfo->progress);
        const long long now = tickMs();
        if (p->lastTick < 0) {
            p->lastTick = now;
            return;
        }
        if (now - p->lastTick < 500)
            return;
        p->lastTick = now;
        const jpeg_progress_mgr &m = p->pub;
        // Before libjpeg knows the pass sizes these can be zero; skipping avoids a division by
        // zero.
        if (m.pass_limit <= 0 || m.total_passes <= 0)
            return;
        // Passes done plus the fraction of the current one, over all passes: pass 2 of 2 at row 50
        // of 200 gives (50 / 200 + 1) × 100 / 2 = 62.
        const int percent =
            int((double(m.pass_counter) / double(m.pass_limit) + m.completed_passes) * 100.0 / m.total_passes);
        // An unchanged percent is not reported, though the clock has already been reset, so the
        // next check comes 500 ms later.
        if (percent == p->lastPercent)
            return;
        p->lastPercent = percent;
        int row = p->lastRow;
        if (!cinfo->is_decompressor)
            row = int(reinterpret_cast<j_compress_ptr>(cinfo)->next_scanline);
        else
            row = int(reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline);
        // The rows produced since the last report, across the full width; qMax keeps the height at
        // zero when the scanline counter is below the last report, and lastRow follows it back.
        const QRect r(0, p->lastRow, p->width, qMax(0, row - p->lastRow));
        p->lastRow = row;
        if (p->call(TProgressStage::psRunning, percent, r)) {
            // The two codes let the caller tell a cancel (the decode keeps its partial picture)
            // from another exception (rethrown from failure).
            p->err->code = p->aborted ? kAbortCode : kForeignExceptionCode;
            cinfo->err->error_exit(cinfo);
        }
    }

    // True when the handler threw.
    bool call(TProgressStage stage, int percent, const QRect &r) noexcept
    {
        // EAbort is only recorded as a cancel; any other exception is kept for the caller to
        // rethrow once libjpeg has returned.
        try {
            owner->progress(stage, percent, false, r, QString());
            return false;
        } catch (const EAbort &) {
            aborted = true;
        } catch (...) {
            failure = std::current_exception();
        }
        return true;
    }

    // Points ci->progress at pub so libjpeg calls monitor; the struct lives on the caller's stack
    // and must be installed before the run and outlive it. w is the width of the reported
    // rectangles.
    void install(j_common_ptr ci, TJPEGImage *img, ErrorMgr *e, int w)
    {
        pub.progress_monitor = monitor;
        owner = img;
        err = e;
        cinfo = ci;
        lastTick = -1;
        lastPercent = -1;
        lastRow = 0;
        width = w;
        aborted = false;
        ci->progress = &pub;
    }
};

// ---- TJPEGImage ---------------------------------------------------------------------------

TJPEGImage::TJPEGImage() : TJPEGImage(JpegDefaults) {}

// The body starts with no data, so the picture is empty until a load or assign.
TJPEGImage::TJPEGImage(const TJPEGDefaults &options)
    : m_body(std::make_shared<TJPEGData>()), m_blockSmoothing(options.BlockSmoothing), m_grayOutput(options.GrayOutput),
      m_eightBitOutput(options.EightBitOutput), m_encodeQuality(options.EncodeQuality),
      m_progressiveRedraw(options.ProgressiveRedraw), m_progressiveWrite(options.ProgressiveWrite),
      m_fastDecode(options.FastDecode), m_scaleShift(options.ScaleShift), m_colorManaged(options.ColorManage),
      m_memoryBudget(options.MemoryBudget)
{
}

TJPEGImage::~TJPEGImage() = default;

// Through assign(), so the clone shares the body and gets its own copy of any decoded bitmap.
std::unique_ptr<TGraphic> TJPEGImage::clone() const
{
    auto c = std::make_unique<TJPEGImage>();
    c->assign(*this);
    return c;
}

// From another JPEG the body is shared (the compressed bytes are held once) while the bitmap is
// copied, so either picture can drop or change its own. From a TBitmap the body gets only the size
// and no data, so saving compresses it. Any other kind goes to the base class.
void TJPEGImage::assign(const TGraphic &source)
{
    if (&source == this)
        return;
    if (auto *j = dynamic_cast<const TJPEGImage *>(&source)) {
        m_body = j->m_body;
        m_bitmap = j->m_bitmap ? std::make_unique<TBitmap>() : nullptr;
        if (m_bitmap)
            m_bitmap->assign(*j->m_bitmap);
        m_tempPalette.reset();
        m_blockSmoothing = j->m_blockSmoothing;
        m_grayOutput = j->m_grayOutput;
        m_eightBitOutput = j->m_eightBitOutput;
        m_encodeQuality = j->m_encodeQuality;
        m_progressiveRedraw = j->m_progressiveRedraw;
        m_progressiveWrite = j->m_progressiveWrite;
        m_fastDecode = j->m_fastDecode;
        m_scaleShift = j->m_scaleShift;
        m_colorManaged = j->m_colorManaged;
        // Copied with the bitmap, so setColorManaged() judges the copied pixels against the
        // display profile they were made for.
        m_decodedTarget = j->m_decodedTarget;
        m_memoryBudget = j->m_memoryBudget;
        forgetParts();
        m_shrunk = j->m_shrunk; // shared, not copied: the view's picture starts with it
        m_shrunkRough = j->m_shrunkRough;
        m_needRecalc = true;
        m_paletteModified = true;
        changed();
        return;
    }
    if (auto *b = dynamic_cast<const TBitmap *>(&source)) {
        m_body = std::make_shared<TJPEGData>();
        m_bitmap = std::make_unique<TBitmap>();
        m_bitmap->assign(*b);
        forgetParts();
        m_body->width = b->width();
        m_body->height = b->height();
        m_needRecalc = true;
        m_paletteModified = true;
        changed();
        return;
    }
    TGraphic::assign(source);
}

// Only a TBitmap can take the picture; false lets the caller try another way. bitmap() may decode,
// hence the const_cast.
bool TJPEGImage::assignTo(TGraphic &dest) const
{
    auto *b = dynamic_cast<TBitmap *>(&dest);
    if (!b)
        return false;
    b->assign(const_cast<TJPEGImage *>(this)->bitmap());
    return true;
}

// libjpeg's ceil(size / 2^shift): a width of 1001 at shift 3 gives (1001 + 7) / 8 = 126.
QRect TJPEGImage::scaledRect(int shift) const
{
    const int d = 1 << shift;
    return QRect(0, 0, (m_body->width + d - 1) / d, (m_body->height + d - 1) / d);
}

// Only these can be decoded whole at a reduced DCT scale for a shrunk view.
bool TJPEGImage::shrinksByDct() const
{
    // Drawn part by part, already scaled, or mapped onto a palette: not through a scaled whole.
    return !oversized() && m_scaleShift == 0 && !m_eightBitOutput;
}

// For 4000 × 3000 into 600 × 400: shift 1 gives 2000 × 1500 and shift 2 1000 × 750, both large
// enough, but shift 3 gives 500 × 375, too small, so the result is 2. A view larger than the
// picture gives 0; 3 is libjpeg's smallest scale.
int TJPEGImage::shrinkShift(const QSize &size) const
{
    // The smallest DCT scale still at least as large as the view.
    int shift = 0;
    while (shift < 3 && scaledRect(shift + 1).width() >= size.width() &&
           scaledRect(shift + 1).height() >= size.height())
        ++shift;
    return shift;
}

// A decoded bitmap is averaged from directly. A prepared copy of exactly this size is returned at
// once; if it was only enlarged from a smaller decode, the exact one is requested once. A null
// result makes TImage draw the whole picture instead.
QImage TJPEGImage::shrunk(const QSize &size)
{
    if (isEmpty() || size.isEmpty())
        return {};
    if (m_bitmap)
        return m_bitmap->shrunk(size);
    if (m_shrunk.size() == size) {
        if (m_shrunkRough && !m_shrunkRequest)
            requestShrunk(shrinkShift(size), size);
        return m_shrunk;
    }
    if (!shrinksByDct())
        return {};
    const int shift = shrinkShift(size);
    return decodePart(shift, scaledRect(shift)).shrunk(size);
}

// Builds m_shrunk for a view of size: from the kept copy when it covers the view, otherwise from
// an eighth-scale decode or the smaller kept copy.
void TJPEGImage::prepareShrunk(const QSize &size)
{
    m_shrunk = QImage();
    m_shrunkRough = false;
    if (isEmpty() || size.isEmpty() || m_bitmap || !shrinksByDct())
        return;
    if (!m_kept.isEmpty() && m_kept.width() >= size.width() && m_kept.height() >= size.height()) {
        m_shrunk = m_kept.shrunk(size);
        return;
    }
    // An eighth reads every byte of the file as the exact scale does, at the least cost: the view
    // shows it enlarged a little at once, and the exact one when made on another thread.
    // One kept ahead, too small for this view, stands in the same way.
    TBitmap decoded;
    if (m_kept.isEmpty())
        decoded = decodePart(3, scaledRect(3));
    TBitmap &eighth = m_kept.isEmpty() ? decoded : m_kept;
    // Rough when the source is smaller than the view: for 4000 × 3000 into 600 × 400 shrinkShift
    // is 2 < 3, so the 500 × 375 eighth is scaled up; into 400 × 300 it is 3, so the eighth is
    // averaged down exactly.
    m_shrunkRough = shrinkShift(size) < (m_kept.isEmpty() ? 3 : m_keptShift);
    m_shrunk = m_shrunkRough ? eighth.imageView()
                                   .convertToFormat(QImage::Format_RGB32)
                                   .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             : eighth.shrunk(size);
}

// Decodes ahead, at the DCT scale the view needs, the copy prepareShrunk() uses; false when the
// picture already fits the view, is decoded, or does not shrink by DCT.
bool TJPEGImage::keepScaled(const QSize &size)
{
    if (isEmpty() || size.isEmpty() || m_bitmap || !shrinksByDct())
        return false;
    if (m_body->width <= size.width() && m_body->height <= size.height())
        return false;
    const int shift = shrinkShift(size);
    m_kept = decodePart(shift, scaledRect(shift));
    m_keptShift = shift;
    return true;
}

// The same body means the same compressed data; a picture of another kind is never equal.
bool TJPEGImage::equals(const TGraphic &other) const
{
    auto *j = dynamic_cast<const TJPEGImage *>(&other);
    return j && (j == this || j->m_body == m_body);
}

// A decoded or assigned bitmap decides first, since it may hold pixels the body has no data for.
bool TJPEGImage::isEmpty() const
{
    if (m_bitmap)
        return m_bitmap->isEmpty();
    return m_body->width == 0 || m_body->height == 0;
}

// Cached in mutable members; m_needRecalc is set wherever the body or the scale changes.
void TJPEGImage::calcScaledSize() const
{
    if (!m_needRecalc)
        return;
    // libjpeg's own rule for DCT scaling: ceil(size / 2^shift).
    const int d = 1 << m_scaleShift;
    m_scaledWidth = (m_body->width + d - 1) / d;
    m_scaledHeight = (m_body->height + d - 1) / d;
    m_needRecalc = false;
}

int TJPEGImage::width() const
{
    if (m_bitmap)
        return m_bitmap->width();
    if (m_scaleShift == 0)
        return m_body->width;
    calcScaledSize();
    return m_scaledWidth;
}

int TJPEGImage::height() const
{
    if (m_bitmap)
        return m_bitmap->height();
    if (m_scaleShift == 0)
        return m_body->height;
    calcScaledSize();
    return m_scaledHeight;
}

// Always throws: the size comes from the compressed data.
void TJPEGImage::setWidth(int)
{
    throw EInvalidGraphicOperation(QStringLiteral("JPEG ｲﾒｰｼﾞのｻｲｽﾞは変更できません"));
}

void TJPEGImage::setHeight(int)
{
    throw EInvalidGraphicOperation(QStringLiteral("JPEG ｲﾒｰｼﾞのｻｲｽﾞは変更できません"));
}

// The bitmap's palette first, then a cached one; on a paletted screen, without eight-bit output, a
// 6 × 6 × 6 cube of levels 0, 51, …, 255 (216 colours) is made and cached. decode() uses the cache
// as preset colours only under eight-bit output and drops it otherwise.
QVector<QRgb> TJPEGImage::palette() const
{
    if (m_bitmap)
        return m_bitmap->palette();
    if (m_tempPalette)
        return *m_tempPalette;
    if (!m_eightBitOutput && screenIsPaletted()) {
        QVector<QRgb> halftone;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    halftone.append(qRgb(r * 51, g * 51, b * 51));
        const_cast<TJPEGImage *>(this)->m_tempPalette = halftone;
        return halftone;
    }
    return {};
}

bool TJPEGImage::grayscale() const
{
    return m_body->grayscale;
}

bool TJPEGImage::progressiveEncoding() const
{
    return m_body->multiScan;
}

bool TJPEGImage::hasCompressedData() const
{
    return m_body->hasData;
}

// The body's whole stream, or empty when the picture has no compressed data.
QByteArray TJPEGImage::compressedData()
{
    return m_body->hasData ? m_body->all() : QByteArray();
}

// Shares only the body; options are the defaults and there is no bitmap.
std::unique_ptr<TJPEGImage> TJPEGImage::compressedOnly() const
{
    auto c = std::make_unique<TJPEGImage>();
    c->m_body = m_body;
    return c;
}

// The next bitmap() or draw() decodes again with the current options.
void TJPEGImage::dropBitmap()
{
    m_bitmap.reset();
    forgetParts();
    m_needRecalc = true;
    m_paletteModified = true;
    changed();
}

void TJPEGImage::setGrayOutput(bool v)
{
    if (v == m_grayOutput)
        return;
    m_grayOutput = v;
    dropBitmap();
}

void TJPEGImage::setFastDecode(bool v)
{
    if (v == m_fastDecode)
        return;
    m_fastDecode = v;
    dropBitmap();
}

// A picture made from a bitmap has nothing to decode from, so its bitmap is kept.
void TJPEGImage::setEightBitOutput(bool v)
{
    if (v == m_eightBitOutput)
        return;
    m_eightBitOutput = v;
    if (m_body->hasData)
        dropBitmap();
}

// Clamped to libjpeg's scales, 1/1 to 1/8; the scaled size is recomputed whether or not a bitmap
// was dropped.
void TJPEGImage::setScaleShift(int v)
{
    v = qBound(0, v, 3);
    if (v == m_scaleShift)
        return;
    m_scaleShift = v;
    if (m_body->hasData)
        dropBitmap();
    m_needRecalc = true;
}

QByteArray TJPEGImage::iccProfile() const
{
    return m_body->icc;
}

int TJPEGImage::exifOrientation() const
{
    return m_body->hasData ? m_body->orientation : 1;
}

// Also redecodes when the display profile has changed since the bitmap was made, even for the same
// value; a picture without a profile has the same pixels either way.
void TJPEGImage::setColorManaged(bool v)
{
    const bool stale = m_bitmap && m_colorManaged && m_decodedTarget != ColorTargetSerial();
    if (v == m_colorManaged && !stale)
        return;
    m_colorManaged = v;
    if (m_body->hasData && !m_body->icc.isEmpty())
        dropBitmap();
}

namespace {

// Parses the header of body (memory, or the file behind fd) and records what it says.
void parseHeader(TJPEGData &body, int fd)
{
    // Throws before the picture's body is replaced, since takeBody() runs only after this returns.
    ErrorMgr err;
    initErrorMgr(err);
    auto ci = newDecompressor(err);
    SourceMgr src;
    HeaderInfo info{};
    initSourceMgr(src, reinterpret_cast<const JOCTET *>(body.bytes.constData()), size_t(body.bytes.size()), fd,
                  body.arriving.get());
    // An empty buffer makes the source fetch from the file rather than from bytes, which a file
    // body leaves empty.
    if (fd >= 0)
        src.pub.bytes_in_buffer = 0;
    if (const int code = readHeaderC(ci.get(), &err, &src, &info))
        throw EJPEG(code, err.parm);
    if (info.icc) {
        // readHeaderC hands over the profile in memory that must be released with std::free.
        body.icc = QByteArray(reinterpret_cast<const char *>(info.icc), qsizetype(info.iccSize));
        std::free(info.icc);
    }
    // The first EXIF block holds the orientation (the others are extensions such as XMP).
    for (jpeg_saved_marker_ptr m = ci->marker_list; m; m = m->next) {
        // APP1; only the first one that starts "Exif\0\0" is read.
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            body.orientation = ExifSegmentOrientation(m->data, qsizetype(m->data_length));
            break;
        }
    }
    body.width = info.width;
    body.height = info.height;
    body.grayscale = info.grayscale;
    body.multiScan = info.multiScan;
    body.hasData = true;
}

} // namespace

void TJPEGImage::loadFromFile(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // TFd owns the descriptor; moved into the body, it keeps the file open for later decoding, so
    // fd stays valid below.
    TFd file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!file)
        throw EInOutError(
            ioErrorMessage(QStringLiteral("ﾌｧｲﾙを開く"), fileName, QString::fromLocal8Bit(std::strerror(errno))));
    const int fd = file.get();
    auto body = std::make_shared<TJPEGData>();
    body->fd = std::move(file);
    body->fileName = fileName;
    struct stat st {};
    // Only a regular file: anything else has no meaningful size.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw EInOutError(
            ioErrorMessage(QStringLiteral("ﾌｧｲﾙを開く"), fileName, QStringLiteral("通常のﾌｧｲﾙではありません")));
    body->fileSize = st.st_size;
    parseHeader(*body, fd);
    takeBody(std::move(body));
}

void TJPEGImage::loadFromStream(QIODevice &stream)
{
    auto body = std::make_shared<TJPEGData>();
    body->bytes = stream.readAll();
    parseHeader(*body, -1);
    takeBody(std::move(body));
}

void TJPEGImage::loadFromArriving(std::shared_ptr<TArrivingBytes> bytes)
{
    auto body = std::make_shared<TJPEGData>();
    body->arriving = std::move(bytes);
    parseHeader(*body, -1);
    takeBody(std::move(body));
}

// All decoded and cached state goes with the old body; other pictures sharing it keep it.
void TJPEGImage::takeBody(std::shared_ptr<TJPEGData> body)
{
    m_body = std::move(body);
    m_bitmap.reset();
    forgetParts();
    m_tempPalette.reset();
    m_needRecalc = true;
    m_paletteModified = true;
    changed();
}

// Decodes on first use; may throw EJPEG or EPictureTooLarge.
const TBitmap &TJPEGImage::bitmap()
{
    if (!m_bitmap)
        decode();
    return *m_bitmap;
}

bool TJPEGImage::oversized() const
{
    // Counts the full-size decode whatever the scale: with a budget of 268,435,456 bytes, 10000 ×
    // 10000 colour (300,000,000) is too large, grey (100,000,000) is not. No data is never
    // oversized.
    const int bytesPerPixel = m_body->grayscale || m_grayOutput ? 1 : 3;
    return m_body->hasData && qint64(m_body->width) * m_body->height * bytesPerPixel > m_memoryBudget;
}

void TJPEGImage::setMemoryBudget(qint64 bytes)
{
    m_memoryBudget = bytes;
    forgetParts();
}

void TJPEGImage::decode()
{
    // No compressed data: an empty bitmap.
    if (!m_body->hasData) {
        m_bitmap = std::make_unique<TBitmap>();
        return;
    }
    // A progressive file keeps all its coefficients while it decodes, as large as the pixels:
    // such a picture cannot show at any scale.
    if (oversized())
        throw EPictureTooLarge(m_body->width, m_body->height, m_memoryBudget, !m_body->multiScan);
    // Bytes still arriving are decoded as they come; the rest waits for the whole file.
    TArrivingBytes *arriving = m_body->arriving.get();
    // Bytes still arriving: what has come, the source reading on; otherwise the whole file.
    const QByteArray &bytes = arriving ? m_body->bytes : m_body->all();

    ErrorMgr err;
    initErrorMgr(err);
    auto ci = newDecompressor(err);
    auto job = newDecodeJob(bytes, *this, arriving);
    if (m_tempPalette && m_eightBitOutput) {
        job->presetColors = int(qMin<qsizetype>(m_tempPalette->size(), 256));
        for (int i = 0; i < job->presetColors; ++i) {
            const QRgb c = (*m_tempPalette)[i];
            job->presetMap[0][i] = JSAMPLE(qRed(c));
            job->presetMap[1][i] = JSAMPLE(qGreen(c));
            job->presetMap[2][i] = JSAMPLE(qBlue(c));
        }
    } else {
        m_tempPalette.reset();
    }
    // Setup gives the output size and whether output is grey, quantized or CMYK.
    if (const int code = decodeSetupC(ci.get(), &err, job.get()))
        throw EJPEG(code, err.parm);
    // Read before decoding, so a profile change during the decode leaves the bitmap marked with
    // the older serial and later seen as stale.
    const int target = ColorTargetSerial();
    const auto transform = useProfile(*job, m_body->icc, m_colorManaged);

    auto bmp = std::make_unique<TBitmap>();
    progress(TProgressStage::psStarting, 0, false, QRect(), QString());
    bmp->allocate(job->outWidth, job->outHeight,
                  job->quantize || job->gray ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    std::unique_ptr<JSAMPLE[]> cmykRow;
    // One row of 4-byte pixels as scratch for the CMYK conversion.
    if (job->cmyk)
        cmykRow = std::make_unique<JSAMPLE[]>(size_t(job->outWidth) * 4);
    job->cmykRow = cmykRow.get();
    job->base = job->outHeight ? bmp->scanLine(0) : nullptr;
    job->stride = bmp->bytesPerLine();
    job->multiRow = job->stride > 0 && job->stride % 4 == 0;

    JpegProgress prog;
    prog.install(reinterpret_cast<j_common_ptr>(ci.get()), this, &err, job->outWidth);
    const int code = decodeRunC(ci.get(), &err, job.get());

    // Built before the result is checked, so a cancelled, partial picture still gets its colours.
    const bool paletted = job->mapColors > 0 || job->gray;
    if (paletted) {
        QVector<QRgb> pal;
        if (job->gray)
            pal = GrayTable(m_body->icc, m_colorManaged);
        else if (job->presetColors > 0)
            pal = m_tempPalette->mid(0, job->presetColors);
        else
            for (int i = 0; i < job->mapColors; ++i)
                pal.append(qRgb(job->map[2][i], job->map[1][i], job->map[0][i]));
        bmp->setPalette(pal);
        m_paletteModified = true;
    }
    // Rows below the last decoded one are zeroed; the decode target and damage flag are not
    // updated.
    if (code == kAbortCode) {
        // Cancelled by the progress handler: keep what was decoded, blank below it.
        for (int y = int(ci->output_scanline); y < job->outHeight; ++y)
            std::memset(bmp->scanLine(y), 0, size_t(job->stride));
        m_bitmap = std::move(bmp);
        progress(TProgressStage::psEnding, 0, false, QRect(), QString());
        return;
    }
    // A handler's own exception goes first; the bitmap is discarded, so the next bitmap() tries
    // again.
    if (code != 0) {
        progress(TProgressStage::psEnding, 0, false, QRect(), QString());
        if (prog.failure)
            std::rethrow_exception(prog.failure);
        throwDecodeError(code, m_body->width, m_body->height, m_memoryBudget);
    }
    if (arriving)
        m_body->all(); // the whole file now, or the producer's failure
    // libjpeg's warnings (such as corrupt data it could skip) mark the picture damaged.
    m_damaged = err.pub.num_warnings > 0;
    bmp->setDamaged(m_damaged);
    m_bitmap = std::move(bmp);
    m_decodedTarget = target;
    m_needRecalc = true;
    progress(TProgressStage::psEnding, 100, false, QRect(), QString());
    // A new palette changes how the picture draws, so views are told.
    if (paletted)
        changed();
}

// A picture loaded or already compressed keeps its bytes; only one made from a bitmap is
// compressed.
void TJPEGImage::JPEGNeeded()
{
    if (!m_body->hasData)
        compress();
}

void TJPEGImage::compress()
{
    // Also when cancelled below: a body without data, so saveToStream() writes nothing.
    if (!m_bitmap || m_bitmap->isEmpty()) {
        // Nothing to compress: the body stays with an empty stream and saves as an empty file.
        m_body = std::make_shared<TJPEGData>();
        m_body->hasData = false;
        return;
    }
    // 24- and 32-bit rows go to libjpeg as they are; other formats through a 24-bit copy.
    TBitmap copy;
    const TBitmap *src = m_bitmap.get();
    J_COLOR_SPACE space = JCS_EXT_BGR;
    int components = 3;
    if (src->pixelFormat() == TPixelFormat::pf32bit) {
        // The fourth byte of each 32-bit pixel is ignored.
        space = JCS_EXT_BGRX;
        components = 4;
    } else if (src->pixelFormat() != TPixelFormat::pf24bit) {
        copy.assign(*src);
        copy.setPixelFormat(TPixelFormat::pf24bit);
        src = &copy;
    }
    std::vector<JSAMPROW> rows(size_t(src->height()));
    for (int y = 0; y < src->height(); ++y)
        rows[size_t(y)] = const_cast<JSAMPROW>(src->constScanLine(y));

    CompressJob job{};
    job.rows = rows.data();
    job.width = src->width();
    job.height = src->height();
    job.components = components;
    job.inSpace = space;
    job.quality = m_encodeQuality;
    job.gray = m_grayOutput;
    job.progressive = m_progressiveWrite;
    job.multiRow = src->bytesPerLine() > 0 && src->bytesPerLine() % 4 == 0;

    ErrorMgr err;
    initErrorMgr(err);
    auto *raw = new jpeg_compress_struct{};
    // On failure raw is deleted here, before the CompressDeleter owns it.
    if (const int code = createCompressC(raw, &err)) {
        delete raw;
        throw EJPEG(code, err.parm);
    }
    std::unique_ptr<jpeg_compress_struct, CompressDeleter> ci(raw);
    JpegProgress prog;
    prog.install(reinterpret_cast<j_common_ptr>(ci.get()), this, &err, job.width);
    progress(TProgressStage::psStarting, 0, false, QRect(), QString());
    const int code = compressC(ci.get(), &err, &job);
    // Owns libjpeg's output buffer from here, so it is freed on every path, throws included.
    std::unique_ptr<unsigned char, decltype(&std::free)> out(job.out, &std::free);
    if (code != 0) {
        progress(TProgressStage::psEnding, 0, false, QRect(), QString());
        // A cancel leaves the bitmap and a body with no data.
        if (code == kAbortCode) {
            m_body = std::make_shared<TJPEGData>();
            return;
        }
        if (prog.failure)
            std::rethrow_exception(prog.failure);
        throw EJPEG(code, err.parm);
    }
    auto body = std::make_shared<TJPEGData>();
    body->bytes = QByteArray(reinterpret_cast<const char *>(job.out), qsizetype(job.outSize));
    body->hasData = true;
    body->width = job.width;
    body->height = job.height;
    // Grey output is recorded, so grayscale() answers for the compressed stream.
    body->grayscale = m_grayOutput;
    body->multiScan = m_progressiveWrite;
    m_body = std::move(body);
    progress(TProgressStage::psEnding, 100, false, QRect(), QString());
}

void TJPEGImage::saveToStream(QIODevice &stream)
{
    JPEGNeeded();
    if (!m_body->hasData)
        return;
    const QByteArray &bytes = m_body->all();
    writeAll(stream, bytes.constData(), bytes.size());
}

// An undecoded picture too large to decode whole is drawn part by part; a decoded one is always
// drawn from its bitmap.
void TJPEGImage::draw(QPainter &painter, const QRect &dest)
{
    if (isEmpty())
        return;
    if (!m_bitmap && oversized()) {
        drawPart(painter, dest);
        return;
    }
    bitmap();
    m_bitmap->draw(painter, dest);
}
