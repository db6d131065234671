/*
 * Wraps libjpeg so that its fatal errors come back as return codes. Every function named with a
 * trailing C sets a setjmp guard on the ErrorMgr, and errorExit longjmps back to it, so the
 * guarded function returns the first error code recorded. The source manager feeds the decoder
 * from memory, from a file read in chunks with pread, or from bytes another thread is still
 * producing. It waits for those bytes when the decoder catches up. Input that ends early gets a
 * fake EOI marker and a counted warning. On one decompressor, decodeSetupC comes first, then
 * either decodeRunC for the whole picture or cropStartC followed by cropRowsC for a part;
 * compressC writes a new JPEG into memory.
 */
#include "JPEGLib.h"

#include "ArrivingBytes.h"
#include "JPEG.h"

#include <cstring>

#include <unistd.h>

#include <jerror.h>

namespace jpegc {

extern "C" void errorExit(j_common_ptr cinfo)
{
    // The cast holds only because ci->err points at the pub member of an ErrorMgr, which the
    // create helpers arrange.
    auto *err = reinterpret_cast<ErrorMgr *>(cinfo->err);
    // Only the first error is kept: a later error exit leaves code and parm as they were first
    // set.
    if (err->code == 0) {
        err->code = cinfo->err->msg_code;
        // The first integer parameter of the message, such as a precision or a marker type, which
        // EJPEG receives as parm.
        err->parm = cinfo->err->msg_parm.i[0];
    }
    // Jumps to the setjmp guard most recently armed on err->jump, so that guarded function returns
    // the code.
    std::longjmp(err->jump, 1);
}

// Nothing is printed; a warning (data ended early, a damaged stretch skipped) is counted, so the
// caller can tell a decode that kept going from a whole one.
extern "C" void emitMessage(j_common_ptr cinfo, int level)
{
    // libjpeg passes negative levels for warnings and non-negative ones for trace messages, which
    // are dropped.
    if (level < 0)
        ++cinfo->err->num_warnings;
}
extern "C" void outputMessage(j_common_ptr) {}

extern "C" void resetErrorMgr(j_common_ptr cinfo)
{
    // Clears the count when libjpeg starts a new image, so num_warnings covers only the current
    // picture; err->code is left as it is.
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

void initErrorMgr(ErrorMgr &err)
{
    // jpeg_std_error fills in every default first; the handlers below then replace the ones that
    // would print or exit.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
    err.pub.reset_error_mgr = resetErrorMgr;
    err.code = 0;
    err.parm = 0;
}

// The two bytes of an end-of-image marker, handed to the decoder when the real data runs out.
const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

extern "C" void initSource(j_decompress_ptr) {}
extern "C" void termSource(j_decompress_ptr) {}

// Sources are tried in order: bytes still arriving, then the file, then the fake EOI.
extern "C" boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<SourceMgr *>(cinfo->src);
    if (src->arriving) {
        // Blocks until more than `given` bytes exist. Example: given 4096, ready 10000 hands over
        // data+4096 with 5904 bytes and sets given to 10000.
        const qsizetype ready = src->arriving->waitBeyond(src->given);
        if (ready > src->given) {
            src->startOfFile = false;
            src->pub.next_input_byte = src->data + src->given;
            src->pub.bytes_in_buffer = size_t(ready - src->given);
            src->given = ready;
            return TRUE;
        }
    }
    // Reads up to one chunk at filePos and retries on EINTR. An error or end of file falls through
    // to the end-of-data handling below.
    if (src->fd >= 0) {
        ssize_t n;
        do
            n = ::pread(src->fd, src->chunk, sizeof src->chunk, src->filePos);
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            src->startOfFile = false;
            src->filePos += n;
            src->pub.next_input_byte = src->chunk;
            src->pub.bytes_in_buffer = size_t(n);
            return TRUE;
        }
    }
    // No byte was ever delivered, so this is a fatal JERR_INPUT_EMPTY through errorExit, not a
    // picture filled in from nothing.
    if (src->startOfFile)
        ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // Truncated data ends in a fake EOI, as libjpeg's own sources do: the decoder warns and
    // fills the rest of the picture instead of failing.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kFakeEOI;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

// libjpeg calls this to skip marker data it does not keep; counts of zero or less are ignored.
extern "C" void skipInputData(j_decompress_ptr cinfo, long count)
{
    auto *src = reinterpret_cast<SourceMgr *>(cinfo->src);
    if (count <= 0)
        return;
    // The skip lies within the bytes already buffered, so only the pointer moves.
    if (size_t(count) <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= size_t(count);
        return;
    }
    // Example: skipping 100 bytes with 30 buffered moves filePos or given on by 70. The next read
    // then starts after the skipped stretch.
    if (src->fd >= 0)
        src->filePos += off_t(size_t(count) - src->pub.bytes_in_buffer);
    if (src->arriving)
        src->given += qsizetype(size_t(count) - src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
    // From a file this reads on after the skipped bytes; from memory it is the end of the data.
    fillInputBuffer(cinfo);
}

// With no file and no arriving bytes, data/size is the whole input. startOfFile is set only when
// that is empty, so an empty source fails instead of ending in a fake EOI.
void initSourceMgr(SourceMgr &src, const JOCTET *data, size_t size, int fd, TArrivingBytes *arriving)
{
    src.pub.init_source = initSource;
    src.pub.fill_input_buffer = fillInputBuffer;
    src.pub.skip_input_data = skipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = termSource;
    src.pub.next_input_byte = data;
    src.pub.bytes_in_buffer = size;
    src.data = data;
    src.size = size;
    src.fd = fd;
    src.filePos = 0;
    src.arriving = arriving;
    src.given = 0;
    src.startOfFile = size == 0;
    // For arriving bytes the buffer starts empty; every byte comes through fillInputBuffer from
    // the arriving buffer, whatever data/size say.
    if (arriving) {
        src.data = reinterpret_cast<const JOCTET *>(arriving->constData());
        src.size = size_t(arriving->size());
        src.pub.bytes_in_buffer = 0;
        src.startOfFile = true;
    }
}

int readHeaderC(jpeg_decompress_struct *ci, ErrorMgr *err, SourceMgr *src, HeaderInfo *out)
{
    // Returns a nonzero code even if errorExit recorded none.
    if (setjmp(err->jump))
        return err->code ? err->code : JERR_UNKNOWN_MARKER;
    ci->src = &src->pub;
    out->icc = nullptr;
    out->iccSize = 0;
    // Marker saving must be requested before the header is read: APP1 holds EXIF and APP2 the ICC
    // profile, each kept up to 0xFFFF bytes.
    jpeg_save_markers(ci, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(ci, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(ci, TRUE);
    // A broken profile is no reason to refuse the picture: it shows unconverted.
    if (!jpeg_read_icc_profile(ci, &out->icc, &out->iccSize)) {
        out->icc = nullptr;
        out->iccSize = 0;
    }
    out->width = int(ci->image_width);
    out->height = int(ci->image_height);
    out->grayscale = ci->jpeg_color_space == JCS_GRAYSCALE;
    out->multiScan = jpeg_has_multiple_scans(ci);
    return 0;
}

int decodeSetupC(jpeg_decompress_struct *ci, ErrorMgr *err, DecodeJob *job)
{
    if (setjmp(err->jump))
        return err->code;
    ci->src = &job->src.pub;
    jpeg_read_header(ci, TRUE);
    ci->scale_num = 1;
    // Example: scaleShift 3 gives 1/8. jpeg_calc_output_dimensions rounds up, so a width of 4001
    // becomes 501.
    ci->scale_denom = 1u << job->scaleShift;
    ci->do_block_smoothing = job->smoothing ? TRUE : FALSE;
    job->cmyk = ci->jpeg_color_space == JCS_CMYK || ci->jpeg_color_space == JCS_YCCK;
    // CMYK and YCCK are decoded as CMYK and turned into BGR later by storeCmykRow; other colour
    // pictures come out as 3-byte BGR.
    if (job->grayOut || ci->jpeg_color_space == JCS_GRAYSCALE)
        ci->out_color_space = JCS_GRAYSCALE;
    else if (job->cmyk)
        ci->out_color_space = JCS_CMYK;
    else
        ci->out_color_space = JCS_EXT_BGR;
    // Grey output keeps every one of its 256 levels; only colour is quantised for 8-bit screens.
    job->gray = ci->out_color_space == JCS_GRAYSCALE;
    job->quantize = job->quantize && !job->gray && !job->cmyk;
    if (job->quantize) {
        ci->quantize_colors = TRUE;
        ci->desired_number_of_colors = 236;
    }
    // Fast decoding trades accuracy for speed: integer fast DCT, one-pass quantising, ordered
    // dither.
    if (job->fast) {
        ci->dct_method = JDCT_IFAST;
        ci->two_pass_quantize = FALSE;
        ci->dither_mode = JDITHER_ORDERED;
    }
    // Buffered-image mode, which shows scans as they arrive, is used only when the file has more
    // than one scan.
    job->buffered = job->buffered && jpeg_has_multiple_scans(ci);
    if (job->buffered) {
        ci->buffered_image = TRUE;
        if (job->quantize) {
            ci->enable_1pass_quant = TRUE;
            ci->enable_2pass_quant = ci->two_pass_quantize;
        }
    }
    // A preset palette of presetColors entries per channel takes the place of the one libjpeg
    // would choose, so the pixels map onto the caller's colours.
    if (job->quantize && job->presetColors > 0) {
        ci->colormap =
            (*ci->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(ci), JPOOL_IMAGE, JDIMENSION(job->presetColors), 3);
        for (int c = 0; c < 3; ++c)
            std::memcpy(ci->colormap[c], job->presetMap[c], size_t(job->presetColors));
        ci->actual_number_of_colors = job->presetColors;
    }
    // libjpeg's own working memory (a progressive picture keeps all its coefficients) has the
    // same limit as the pixels: beyond it the decode fails instead of swapping the desktop out.
    if (job->memoryLimit > 0)
        ci->mem->max_memory_to_use = job->memoryLimit;
    // Output size, component count and colour choices are fixed from here on; the run or crop
    // functions rely on them.
    jpeg_calc_output_dimensions(ci);
    job->outWidth = int(ci->output_width);
    job->outHeight = int(ci->output_height);
    job->components = ci->out_color_components;
    return 0;
}

void copyColormap(jpeg_decompress_struct *ci, DecodeJob *job)
{
    job->mapColors = 0;
    if (!ci->quantize_colors || !ci->colormap)
        return;
    // The palette is capped at 256 entries, the size the job's map can hold.
    job->mapColors = ci->actual_number_of_colors > 256 ? 256 : ci->actual_number_of_colors;
    for (int c = 0; c < ci->out_color_components && c < 3; ++c)
        std::memcpy(job->map[c], ci->colormap[c], size_t(job->mapColors));
}

// One row of CMYK to BGR: through the picture's profile, or as Photoshop writes it (inverted,
// which is how nearly every CMYK JPEG comes).
void storeCmykRow(const DecodeJob *job, const JSAMPLE *row, JSAMPLE *out, int width)
{
    if (job->convert) {
        job->convert(job->convertContext, row, out, width);
        return;
    }
    // Example: inverted C=200, M=100, Y=50, K=128 gives B=50*128/255=25, G=50, R=100.
    for (int x = 0; x < width; ++x) {
        const unsigned k = row[x * 4 + 3];
        out[x * 3 + 0] = JSAMPLE(row[x * 4 + 2] * k / 255);
        out[x * 3 + 1] = JSAMPLE(row[x * 4 + 1] * k / 255);
        out[x * 3 + 2] = JSAMPLE(row[x * 4 + 0] * k / 255);
    }
}

void readRowsC(jpeg_decompress_struct *ci, DecodeJob *job)
{
    while (ci->output_scanline < ci->output_height) {
        const JDIMENSION y = ci->output_scanline;
        // CMYK rows are read one at a time into the scratch row, since the bitmap holds only three
        // bytes per pixel.
        if (job->cmyk) {
            JSAMPROW row = job->cmykRow;
            jpeg_read_scanlines(ci, &row, 1);
            storeCmykRow(job, row, job->base + ptrdiff_t(y) * job->stride, job->outWidth);
            continue;
        }
        JSAMPROW rows[16];
        JDIMENSION n = 1;
        // Reads up to rec_outbuf_height rows at once, at most 16 and never past the bottom,
        // straight into the bitmap.
        if (job->multiRow) {
            n = JDIMENSION(ci->rec_outbuf_height);
            if (n > 16)
                n = 16;
            if (n > ci->output_height - y)
                n = ci->output_height - y;
        }
        for (JDIMENSION k = 0; k < n; ++k)
            rows[k] = job->base + ptrdiff_t(y + k) * job->stride;
        const JDIMENSION got = jpeg_read_scanlines(ci, rows, n);
        // The profile conversion runs in place, over only the rows actually returned.
        if (job->convert)
            for (JDIMENSION k = 0; k < got; ++k)
                job->convert(job->convertContext, rows[k], rows[k], job->outWidth);
    }
}

int decodeRunC(jpeg_decompress_struct *ci, ErrorMgr *err, DecodeJob *job)
{
    if (setjmp(err->jump))
        return err->code;
    jpeg_start_decompress(ci);
    if (!job->buffered) {
        copyColormap(ci, job);
        readRowsC(ci, job);
    } else {
        // In buffered mode, every pass before the input is complete uses the fast settings. These
        // lines keep the chosen settings so the final pass can restore them.
        const J_DCT_METHOD finalDct = ci->dct_method;
        const boolean finalTwoPass = ci->two_pass_quantize;
        const J_DITHER_MODE finalDither = ci->dither_mode;
        while (!jpeg_input_complete(ci)) {
            ci->dct_method = JDCT_IFAST;
            ci->two_pass_quantize = FALSE;
            ci->dither_mode = JDITHER_ORDERED;
            // The palette is cleared so this pass's quantiser builds its own. copyColormap then
            // gives the job the colours of the rows just written.
            if (ci->quantize_colors)
                ci->colormap = nullptr;
            // Outputs every scan received so far, so each pass redraws the whole picture more
            // sharply.
            jpeg_start_output(ci, ci->input_scan_number);
            copyColormap(ci, job);
            readRowsC(ci, job);
            jpeg_finish_output(ci);
        }
        ci->dct_method = finalDct;
        ci->two_pass_quantize = finalTwoPass;
        ci->dither_mode = finalDither;
        if (ci->quantize_colors)
            ci->colormap = nullptr;
        jpeg_start_output(ci, ci->input_scan_number);
        copyColormap(ci, job);
        readRowsC(ci, job);
        jpeg_finish_output(ci);
    }
    jpeg_finish_decompress(ci);
    return 0;
}

int cropStartC(jpeg_decompress_struct *ci, ErrorMgr *err, JDIMENSION *x, JDIMENSION *width, JDIMENSION skipRows)
{
    if (setjmp(err->jump))
        return err->code;
    jpeg_start_decompress(ci);
    // Clamps the part to the picture. Example: output width 1000, x 1200 and width 50 become x 999
    // and width 1; x 100 and width 2000 become width 900.
    if (*x >= ci->output_width)
        *x = ci->output_width - 1;
    if (*width > ci->output_width - *x)
        *width = ci->output_width - *x;
    // jpeg_crop_scanline can move x left and widen the part to a block boundary, so the caller
    // must use the x and width it hands back.
    if (*width < ci->output_width)
        jpeg_crop_scanline(ci, x, width);
    if (skipRows > 0)
        jpeg_skip_scanlines(ci, skipRows);
    return 0;
}

int cropRowsC(jpeg_decompress_struct *ci, ErrorMgr *err, DecodeJob *job, JDIMENSION rows)
{
    if (setjmp(err->jump))
        return err->code;
    const JDIMENSION first = ci->output_scanline;
    while (ci->output_scanline < first + rows) {
        // Rows are placed relative to the first row read here, not to the picture's top.
        JSAMPROW row = job->base + ptrdiff_t(ci->output_scanline - first) * job->stride;
        if (job->cmyk) {
            JSAMPROW in = job->cmykRow;
            if (jpeg_read_scanlines(ci, &in, 1) == 1)
                storeCmykRow(job, in, row, int(ci->output_width));
        } else if (jpeg_read_scanlines(ci, &row, 1) == 1 && job->convert) {
            // output_width is the cropped width by now, since jpeg_crop_scanline narrows it.
            job->convert(job->convertContext, row, row, int(ci->output_width));
        }
    }
    return 0;
}

int compressC(jpeg_compress_struct *ci, ErrorMgr *err, CompressJob *job)
{
    if (setjmp(err->jump))
        return err->code;
    // jpeg_mem_dest hands job->out and outSize to libjpeg, which fills them as compressed bytes
    // are written.
    jpeg_mem_dest(ci, &job->out, &job->outSize);
    ci->image_width = JDIMENSION(job->width);
    ci->image_height = JDIMENSION(job->height);
    ci->input_components = job->components;
    ci->in_color_space = job->inSpace;
    // in_color_space must be set before jpeg_set_defaults, which picks its defaults from it.
    jpeg_set_defaults(ci);
    // force_baseline TRUE keeps the quantisation tables within 8 bits, so the output stays
    // baseline.
    jpeg_set_quality(ci, job->quality, TRUE);
    if (job->gray)
        jpeg_set_colorspace(ci, JCS_GRAYSCALE);
    if (job->progressive)
        jpeg_simple_progression(ci);
    jpeg_start_compress(ci, TRUE);
    while (ci->next_scanline < ci->image_height) {
        const JDIMENSION y = ci->next_scanline;
        // With multiRow every remaining row is offered at once; libjpeg may take fewer, and the
        // loop resumes from next_scanline.
        const JDIMENSION n = job->multiRow ? ci->image_height - y : 1;
        jpeg_write_scanlines(ci, job->rows + y, n);
    }
    jpeg_finish_compress(ci);
    return 0;
}

// The decompressor must not be created inside a setjmp function either: jpeg_create_* can only
// fail on memory, which it reports through the error exit, so it gets its own small guard.
int createDecompressC(jpeg_decompress_struct *ci, ErrorMgr *err)
{
    if (setjmp(err->jump))
        return err->code;
    // The error manager has to be attached before creation, since a failure during creation
    // already goes through it.
    ci->err = &err->pub;
    jpeg_create_decompress(ci);
    return 0;
}

int createCompressC(jpeg_compress_struct *ci, ErrorMgr *err)
{
    if (setjmp(err->jump))
        return err->code;
    ci->err = &err->pub;
    jpeg_create_compress(ci);
    return 0;
}

std::unique_ptr<jpeg_decompress_struct, DecompressDeleter> newDecompressor(ErrorMgr &err)
{
    auto *ci = new jpeg_decompress_struct{};
    if (const int code = createDecompressC(ci, &err)) {
        // Creation failed, so the struct is only freed; it is not passed to the deleter.
        delete ci;
        throw EJPEG(code, err.parm);
    }
    return std::unique_ptr<jpeg_decompress_struct, DecompressDeleter>(ci);
}

} // namespace jpegc
