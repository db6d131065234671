// iftiff.spi: TIFF for the plug-in host on libtiff; the first page, alpha dropped.
#include "Orientation.h"
#include "SpiSample.h"

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>

namespace {
struct Mem {
    const unsigned char *data;
    toff_t size, pos;
};
tmsize_t readMem(thandle_t h, void *out, tmsize_t n)
{
    auto *m = static_cast<Mem *>(h);
    const toff_t take = n <= 0 ? 0 : std::min<toff_t>(toff_t(n), m->size - m->pos);
    std::memcpy(out, m->data + m->pos, size_t(take));
    m->pos += take;
    return tmsize_t(take);
}
tmsize_t writeMem(thandle_t, void *, tmsize_t)
{
    return 0;
}
toff_t seekMem(thandle_t h, toff_t off, int whence)
{
    auto *m = static_cast<Mem *>(h);
    const toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    m->pos = std::min(base + off, m->size);
    return m->pos;
}
int closeMem(thandle_t)
{
    return 0;
}
toff_t sizeMem(thandle_t h)
{
    return static_cast<Mem *>(h)->size;
}
// The bytes are in memory already: libtiff reads them in place. Without this it reads tiles
// through readMem and refuses them ("Invalid tile byte count"), so no tiled TIFF opened.
int mapMem(thandle_t h, void **base, toff_t *size)
{
    auto *m = static_cast<Mem *>(h);
    *base = const_cast<unsigned char *>(m->data);
    *size = m->size;
    return 1;
}
void unmapMem(thandle_t, void *, toff_t) {}
void quiet(const char *, const char *, va_list) {}

// The TIFF in memory with its first page's stored size and its Orientation (1 to 8, as EXIF's);
// the caller closes it. Null when unreadable. libtiff turns pictures itself only by their rows
// (it reads 2 as 1, 6 as 1, 7 as 4...): it is told the page is stored top-left, and the caller
// turns the raster.
TIFF *openMem(Mem &m, uint32_t &w, uint32_t &h, uint16_t &orientation)
{
    // libtiff's handlers are the process's: set once, not by every thread that opens a picture.
    static const bool silenced = [] {
        TIFFSetErrorHandler(quiet);
        TIFFSetWarningHandler(quiet);
        return true;
    }();
    (void)silenced;
    TIFF *tif = TIFFClientOpen("memory", "r", &m, readMem, writeMem, seekMem, closeMem, sizeMem, mapMem, unmapMem);
    w = h = 0;
    orientation = ORIENTATION_TOPLEFT;
    if (tif) {
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
            orientation = ORIENTATION_TOPLEFT;
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    }
    return tif;
}

// Where the pixel at (x, y) of the upright picture is in the stored w x h raster.
size_t storedAt(uint16_t orientation, uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
    int sx = 0, sy = 0;
    OrientedSource(orientation, int(w), int(h), int(x), int(y), sx, sy);
    return size_t(sy) * w + size_t(sx);
}
// An 8-bit CIELab page (L* unsigned, a* and b* signed), stripped and interleaved: through lcms
// from Lab (D50, as the ICC's connection space and TIFF readers take it) to sRGB. libtiff's own
// conversion assumes its own display and lands up to 72 levels off.
bool isLab8(TIFF *tif)
{
    uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    return photometric == PHOTOMETRIC_CIELAB && bits == 8 && samples >= 3 && planar == PLANARCONFIG_CONTIG &&
           !TIFFIsTiled(tif);
}

int32_t readLab(TIFF *tif, uint32_t w, uint32_t h, std::vector<uint32_t> &raster, bool &partly)
{
    partly = false;
    uint16_t samples = 3;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        lab && srgb ? cmsCreateTransform(lab, TYPE_Lab_8, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, 0) : nullptr;
    if (lab)
        cmsCloseProfile(lab);
    if (srgb)
        cmsCloseProfile(srgb);
    if (!t)
        return SPI_NO_MEMORY;
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif))), packed(size_t(w) * 3);
    int32_t result = SPI_ALL_RIGHT;
    for (uint32_t y = 0; y < h; ++y) {
        if (row.size() < size_t(w) * samples || TIFFReadScanline(tif, row.data(), y, 0) < 0) {
            result = SPI_OUT_OF_ORDER;
            partly = y > 0;
            break;
        }
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *s = row.data() + size_t(x) * samples;
            packed[3 * x] = s[0];
            packed[3 * x + 1] = uint8_t(s[1] ^ 0x80); // signed to lcms's offset form
            packed[3 * x + 2] = uint8_t(s[2] ^ 0x80);
        }
        uint32_t *out = raster.data() + size_t(y) * w;
        cmsDoTransform(t, packed.data(), out, w);
        for (uint32_t x = 0; x < w; ++x)
            out[x] |= 0xFF000000u;
    }
    cmsDeleteTransform(t);
    return result;
}

// The first page as stored, top row first, strip by strip or tile by tile, reporting progress
// (a large picture then moves the host's gauge). A strip or tile that does not read stays black
// and the page is damaged; partly then says whether any of it was read.
int32_t readRaster(TIFF *tif, uint32_t w, uint32_t h, std::vector<uint32_t> &raster, SpiProgressCallback progress,
                   intptr_t lData, bool &partly)
{
    partly = false;
    char why[1024];
    if (!TIFFRGBAImageOK(tif, why))
        return SPI_OUT_OF_ORDER; // a kind of page libtiff does not draw
    uint32_t cw = w, ch = 0;     // a chunk's width and height
    const bool tiled = TIFFIsTiled(tif);
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &cw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &ch);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &ch);
        ch = std::min(ch, h);
    }
    if (cw == 0 || ch == 0 || uint64_t(cw) * ch > (uint64_t(1) << 29) || (!tiled && ch == h)) {
        // One strip: read in place, without a second raster to turn.
        if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
            return SPI_ALL_RIGHT;
        partly = std::any_of(raster.begin(), raster.end(), [](uint32_t p) { return p != 0; });
        return SPI_OUT_OF_ORDER;
    }
    std::vector<uint32_t> chunk(size_t(cw) * ch);
    bool damaged = false;
    for (uint32_t row = 0; row < h; row += ch) {
        const uint32_t rows = std::min(ch, h - row);
        for (uint32_t col = 0; col < w; col += cw) {
            const bool read = tiled ? TIFFReadRGBATileExt(tif, col, row, chunk.data(), 1)
                                    : TIFFReadRGBAStripExt(tif, row, chunk.data(), 1);
            damaged = damaged || !read;
            partly = partly || read;
            if (!read)
                continue;
            // A chunk comes bottom row first: a strip's of its own rows, a tile's of its full height.
            const uint32_t cols = std::min(cw, w - col), bottom = tiled ? ch : rows;
            for (uint32_t k = 0; k < rows; ++k)
                std::memcpy(raster.data() + size_t(row + k) * w + col, chunk.data() + size_t(bottom - 1 - k) * cw,
                            size_t(cols) * sizeof(uint32_t));
        }
        if (progress && progress(int32_t(uint64_t(row + rows) * 99 / h), 100, lData))
            return SPI_ABORT;
    }
    return damaged ? SPI_OUT_OF_ORDER : SPI_ALL_RIGHT;
}

} // namespace

SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char *buf, int32_t buflen)
{
    return spisample::info(infono, buf, buflen, "iftiff for Pictlane Type II (libtiff)", "*.tif;*.tiff",
                           "Tagged Image File Format");
}

SPI_EXPORT int32_t IsSupported(const char *, const void *dw)
{
    // Classic TIFF (42) and BigTIFF (43), which libtiff reads alike.
    return dw && (std::memcmp(dw, "II*\0", 4) == 0 || std::memcmp(dw, "MM\0*", 4) == 0 ||
                  std::memcmp(dw, "II+\0", 4) == 0 || std::memcmp(dw, "MM\0+", 4) == 0);
}

SPI_EXPORT int32_t GetPictureInfo(const char *buf, intptr_t len, uint32_t flag, SpiPictureInfo *info)
{
    return spisample::getPictureInfo(flag, info, 24, [&](int32_t &w, int32_t &h) {
        Mem m{reinterpret_cast<const unsigned char *>(buf), toff_t(len), 0};
        uint32_t tw = 0, th = 0;
        uint16_t orientation = 1;
        TIFF *tif = openMem(m, tw, th, orientation);
        if (!tif)
            return false;
        TIFFClose(tif);
        const bool across = orientation >= 5; // turned a quarter: width and height change places
        w = int32_t(across ? th : tw);
        h = int32_t(across ? tw : th);
        return true;
    });
}

SPI_EXPORT int32_t GetPicture(const char *buf, intptr_t len, uint32_t flag, void **pHBInfo, void **pHBm,
                              SpiProgressCallback progress, intptr_t lData)
{
    return spisample::getPicture(flag, progress, lData, [&] {
        Mem m{reinterpret_cast<const unsigned char *>(buf), toff_t(len), 0};
        uint32_t w = 0, h = 0;
        uint16_t orientation = 1;
        TIFF *tif = openMem(m, w, h, orientation);
        if (!tif)
            return int32_t(SPI_NOT_SUPPORT);
        int32_t result = SPI_OUT_OF_ORDER;
        if (w > 0 && h > 0 && uint64_t(w) * h <= (uint64_t(1) << 29)) {
            std::vector<uint32_t> raster(size_t(w) * h);
            bool partly = false;
            result = isLab8(tif) ? readLab(tif, w, h, raster, partly)
                                 : readRaster(tif, w, h, raster, progress, lData, partly);
            if (result == SPI_ALL_RIGHT || (result == SPI_OUT_OF_ORDER && partly)) {
                const int32_t read = result;
                const bool across = orientation >= 5;
                const uint32_t ow = across ? h : w, oh = across ? w : h;
                std::vector<uint8_t> row(size_t(ow) * 3);
                result = spisample::deliver(
                    int32_t(ow), int32_t(oh), 24, {},
                    [&](int y) {
                        for (uint32_t x = 0; x < ow; ++x) {
                            const uint32_t p = raster[storedAt(orientation, w, h, x, uint32_t(y))];
                            row[3 * x] = uint8_t(TIFFGetB(p));
                            row[3 * x + 1] = uint8_t(TIFFGetG(p));
                            row[3 * x + 2] = uint8_t(TIFFGetR(p));
                        }
                        return row.data();
                    },
                    pHBInfo, pHBm);
                if (result == SPI_ALL_RIGHT)
                    result = read; // what was read, and the word that the rest is damaged
            }
        }
        TIFFClose(tif);
        return result;
    });
}

SPI_EXPORT_THREAD_SAFE
