/*
 * Builds small animated pictures in memory for tests, each through its format's own encoder except
 * PNG, which is written chunk by chunk with zlib. Each maker takes a canvas and a list of
 * TestFrame and returns the whole file; check turns a failed library call into a
 * std::runtime_error, so a bad input stops the test instead of giving a broken file. Delays are
 * milliseconds in each TestFrame and are turned into each format's own time unit.
 */
#include "Animations.h"

#include <QtEndian>

#include <avif/avif.h>
#include <gif_lib.h>
#include <jxl/encode.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace testing_support {

QImage Solid(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(colour));
    return image;
}

namespace {

// Output callback for giflib: appends the bytes to the QByteArray given as UserData in EGifOpen
// and reports all n as written.
int writeBytes(GifFileType *gif, const GifByteType *bytes, int n)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), n);
    return n;
}

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

QByteArray MakeGif(QSize canvas, const std::vector<TestFrame> &frames, int plays)
{
    // One colour table for all: index 0 the background (black), 255 the transparent one.
    std::vector<QRgb> colours{qRgb(0, 0, 0)};
    std::unordered_map<QRgb, int> index{{qRgb(0, 0, 0), 0}};
    for (const TestFrame &f : frames)
        for (int y = 0; y < f.image.height(); ++y)
            for (int x = 0; x < f.image.width(); ++x) {
                // Keys drop alpha, so a partly transparent pixel shares an entry with its opaque
                // colour; pixels with alpha 0 add nothing, as they all map to index 255.
                const QRgb c = f.image.pixel(x, y) | 0xFF000000u;
                if (qAlpha(f.image.pixel(x, y)) != 0 && index.emplace(c, int(colours.size())).second)
                    colours.push_back(c);
            }
    // At most 254 colours, black included, fit below index 255, which stays free for transparency;
    // 300 distinct colours would throw.
    check(colours.size() < 255, "too many colours");
    ColorMapObject *map = GifMakeMapObject(256, nullptr);
    for (size_t i = 0; i < colours.size(); ++i)
        map->Colors[i] = {GifByteType(qRed(colours[i])), GifByteType(qGreen(colours[i])), GifByteType(qBlue(colours[i]))};
    QByteArray out;
    int err = 0;
    GifFileType *gif = EGifOpen(&out, writeBytes, &err);
    check(gif, "EGifOpen");
    EGifSetGifVersion(gif, true);
    check(EGifPutScreenDesc(gif, canvas.width(), canvas.height(), 8, 0, map) == GIF_OK, "screen");
    if (plays != 1) {
        // The NETSCAPE2.0 count is the repeats after the first play, little-endian, with 0 for
        // ever: plays 3 gives bytes 2, 0 and plays 0 gives 0, 0.
        const GifByteType loops[3] = {1, GifByteType((plays == 0 ? 0 : plays - 1) & 0xFF),
                                      GifByteType((plays == 0 ? 0 : plays - 1) >> 8)};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(gif, 3, loops);
        EGifPutExtensionTrailer(gif);
    }
    for (const TestFrame &f : frames) {
        // GIF delays are hundredths of a second, so 100 ms becomes 10 and 15 ms becomes 1; 255 is
        // the transparent index.
        GraphicsControlBlock gcb{f.dispose, false, f.delay / 10, 255};
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK, "gcb");
        check(EGifPutImageDesc(gif, f.at.x(), f.at.y(), f.image.width(), f.image.height(), false, nullptr) == GIF_OK,
              "image");
        std::vector<GifPixelType> line(size_t(f.image.width()));
        for (int y = 0; y < f.image.height(); ++y) {
            for (int x = 0; x < f.image.width(); ++x) {
                const QRgb c = f.image.pixel(x, y);
                // index.at finds every opaque colour, since the first pass keyed the same colours
                // with alpha forced to 255.
                line[size_t(x)] = qAlpha(c) == 0 ? 255 : GifPixelType(index.at(c | 0xFF000000u));
            }
            check(EGifPutLine(gif, line.data(), int(line.size())) == GIF_OK, "line");
        }
    }
    // Closing writes the rest of the file through writeBytes, so out is complete only after this
    // call.
    check(EGifCloseFile(gif, &err) == GIF_OK, "close");
    GifFreeMapObject(map);
    return out;
}

namespace {

void chunk(QByteArray &png, const char *type, const QByteArray &body)
{
    char be[4];
    qToBigEndian<quint32>(quint32(body.size()), be);
    png.append(be, 4);
    const QByteArray typed = QByteArray(type, 4) + body;
    png.append(typed);
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))),
                          be);
    png.append(be, 4);
}

QByteArray be32s(std::initializer_list<quint32> values)
{
    QByteArray out;
    for (quint32 v : values) {
        char be[4];
        qToBigEndian<quint32>(v, be);
        out.append(be, 4);
    }
    return out;
}

// RGBA rows, each with filter type 0, deflated.
QByteArray deflated(const QImage &image)
{
    QByteArray raw;
    // Each row is a 0 filter byte then 4 bytes per pixel, so a 3×2 image gives 2×(1+12) = 26 raw
    // bytes.
    for (int y = 0; y < image.height(); ++y) {
        raw.append('\0');
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            const char px[4] = {char(qRed(c)), char(qGreen(c)), char(qBlue(c)), char(qAlpha(c))};
            raw.append(px, 4);
        }
    }
    // compressBound gives room for the worst case; compress writes a zlib stream, the form IDAT
    // and fdAT data take, and sets size to its real length.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
             uLong(raw.size()));
    out.truncate(qsizetype(size));
    return out;
}

} // namespace

QByteArray MakeApng(QSize canvas, const std::vector<TestFrame> &frames, int plays, bool hiddenDefault)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr = be32s({quint32(canvas.width()), quint32(canvas.height())});
    // After the 8-bit RGBA fields, compression, filter and interlace are all 0.
    ihdr.append("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    chunk(png, "IHDR", ihdr);
    chunk(png, "acTL", be32s({quint32(frames.size()), quint32(plays)}));
    // fcTL and fdAT share one running sequence number: two frames with no hidden default give fcTL
    // 0, IDAT, fcTL 1, fdAT 2.
    quint32 sequence = 0;
    // An IDAT before any fcTL is the default image but not a frame, which is how it stays hidden;
    // acTL's count leaves it out.
    if (hiddenDefault)
        chunk(png, "IDAT", deflated(Solid(canvas, qRgb(128, 128, 128))));
    for (size_t i = 0; i < frames.size(); ++i) {
        const TestFrame &f = frames[i];
        QByteArray fctl = be32s({sequence++, quint32(f.image.width()), quint32(f.image.height()), quint32(f.at.x()),
                                 quint32(f.at.y())});
        // The delay is a fraction with 1000 below it, both 16-bit big-endian, so delay counts
        // milliseconds; dispose and blend follow as single bytes.
        const char timing[6] = {char(f.delay >> 8), char(f.delay & 0xFF), char(1000 >> 8), char(1000 & 0xFF),
                                char(f.dispose), char(f.blend)};
        fctl.append(timing, 6);
        chunk(png, "fcTL", fctl);
        // The first frame's data goes in IDAT after its fcTL, making it both the default image and
        // frame 0; each later frame is an fdAT with its sequence number in front.
        if (i == 0 && !hiddenDefault)
            chunk(png, "IDAT", deflated(f.image));
        else
            chunk(png, "fdAT", be32s({sequence++}) + deflated(f.image));
    }
    chunk(png, "IEND", {});
    return png;
}

QByteArray MakeWebp(QSize canvas, const std::vector<TestFrame> &frames, int plays)
{
    WebPAnimEncoderOptions options;
    check(WebPAnimEncoderOptionsInit(&options), "options");
    options.anim_params.loop_count = plays;
    WebPAnimEncoder *enc = WebPAnimEncoderNew(canvas.width(), canvas.height(), &options);
    check(enc, "encoder");
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int time = 0;
    for (const TestFrame &f : frames) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        // ARGB pictures take whole canvases, so each frame's image must be at least canvas size;
        // its at is not used.
        pic.use_argb = 1;
        pic.width = canvas.width();
        pic.height = canvas.height();
        check(WebPPictureAlloc(&pic), "picture");
        // Format_ARGB32 rows are 32-bit ARGB values in native order, the layout pic.argb uses, so
        // each row is copied as it is.
        const QImage argb = f.image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < pic.height; ++y)
            std::memcpy(pic.argb + y * pic.argb_stride, argb.constScanLine(y), size_t(pic.width) * 4);
        check(WebPAnimEncoderAdd(enc, &pic, time, &config), "frame");
        WebPPictureFree(&pic);
        // Timestamps are start times: delays 100 and 200 give frames at 0 and 100 and an end, set
        // by the null picture below, at 300.
        time += f.delay;
    }
    WebPAnimEncoderAdd(enc, nullptr, time, nullptr);
    WebPData data;
    WebPDataInit(&data);
    check(WebPAnimEncoderAssemble(enc, &data), "assemble");
    WebPAnimEncoderDelete(enc);
    QByteArray out(reinterpret_cast<const char *>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    return out;
}

QByteArray MakeAvif(QSize canvas, const std::vector<TestFrame> &frames)
{
    avifEncoder *enc = avifEncoderCreate();
    // With a timescale of 1000, each duration passed to avifEncoderAddImage is in milliseconds.
    enc->timescale = 1000;
    enc->minQuantizer = enc->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    enc->speed = AVIF_SPEED_FASTEST;
    for (const TestFrame &f : frames) {
        avifImage *image = avifImageCreate(uint32_t(canvas.width()), uint32_t(canvas.height()), 8, AVIF_PIXEL_FORMAT_YUV444);
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        // BGRA in memory is how Format_ARGB32 lays out its bytes on a little-endian host, so the
        // QImage's bits are read as they are.
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        const QImage argb = f.image.convertToFormat(QImage::Format_ARGB32);
        rgb.pixels = const_cast<uint8_t *>(argb.constBits());
        rgb.rowBytes = uint32_t(argb.bytesPerLine());
        check(avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK, "yuv");
        check(avifEncoderAddImage(enc, image, uint64_t(f.delay), AVIF_ADD_IMAGE_FLAG_NONE) == AVIF_RESULT_OK, "add");
        avifImageDestroy(image);
    }
    avifRWData output = AVIF_DATA_EMPTY;
    check(avifEncoderFinish(enc, &output) == AVIF_RESULT_OK, "finish");
    QByteArray out(reinterpret_cast<const char *>(output.data), qsizetype(output.size));
    avifRWDataFree(&output);
    avifEncoderDestroy(enc);
    return out;
}

QByteArray MakeJxl(QSize canvas, const std::vector<TestFrame> &frames, int plays)
{
    JxlEncoder *enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo basic;
    JxlEncoderInitBasicInfo(&basic);
    basic.xsize = uint32_t(canvas.width());
    basic.ysize = uint32_t(canvas.height());
    basic.bits_per_sample = 8;
    basic.uses_original_profile = JXL_TRUE;
    basic.have_animation = JXL_TRUE;
    // 1000 ticks a second makes each header.duration a count of milliseconds; num_loops 0 plays
    // for ever.
    basic.animation.tps_numerator = 1000;
    basic.animation.tps_denominator = 1;
    basic.animation.num_loops = uint32_t(plays);
    check(JxlEncoderSetBasicInfo(enc, &basic) == JXL_ENC_SUCCESS, "basic");
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    check(JxlEncoderSetColorEncoding(enc, &srgb) == JXL_ENC_SUCCESS, "colour");
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    // Three 8-bit channels with no alpha, so transparency is not carried; alignment 0 means packed
    // rows.
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (const TestFrame &f : frames) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = uint32_t(f.delay);
        check(JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS, "header");
        const QImage rgb = f.image.convertToFormat(QImage::Format_RGB888);
        std::vector<uint8_t> pixels;
        // QImage pads each line to 4 bytes, so rows are copied one by one to pack them: a 5-pixel
        // row is 15 bytes, padded to 16.
        for (int y = 0; y < rgb.height(); ++y)
            pixels.insert(pixels.end(), rgb.constScanLine(y), rgb.constScanLine(y) + size_t(rgb.width()) * 3);
        check(JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) == JXL_ENC_SUCCESS, "frame");
    }
    JxlEncoderCloseInput(enc);
    return TakeJxlOutput(enc);
}

QByteArray TakeJxlOutput(JxlEncoderStruct *enc)
{
    QByteArray out(4096, '\0');
    uint8_t *next = reinterpret_cast<uint8_t *>(out.data());
    size_t avail = size_t(out.size());
    while (JxlEncoderProcessOutput(enc, &next, &avail) == JXL_ENC_NEED_MORE_OUTPUT) {
        // The write position is kept as an offset because resize may move the buffer: after a full
        // first round used is 4096, the size 8192 and avail 4096.
        const size_t used = size_t(next - reinterpret_cast<uint8_t *>(out.data()));
        out.resize(out.size() * 2);
        next = reinterpret_cast<uint8_t *>(out.data()) + used;
        avail = size_t(out.size()) - used;
    }
    // The loop ends on success or on an error; either way out is cut to the bytes written and the
    // encoder is destroyed.
    out.truncate(qsizetype(next - reinterpret_cast<uint8_t *>(out.data())));
    JxlEncoderDestroy(enc);
    return out;
}

} // namespace testing_support
