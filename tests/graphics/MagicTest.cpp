/*
 * Checks that SniffFormat names a picture format from the leading bytes alone, and that FormatName
 * gives the label shown for each format, with an empty label for Unknown. Each case is a short
 * head of bytes. Heads that are empty, too short, or that only begin like a format must come back
 * Unknown.
 */
#include "Magic.h"

#include <gtest/gtest.h>

TEST(Magic, TheFirstBytesNameTheFormat)
{
    // Takes an explicit length so that heads with zero bytes inside keep them; built from a plain
    // char pointer, the array would stop at the first zero.
    const auto bytes = [](const char *s, int n) { return QByteArray(s, n); };
    // The BMP head is built in three parts: the two letters, twelve zero bytes, then the
    // info-header size. The "text starting BM" case shows that the two letters alone are refused.
    QByteArray bmp("BM", 2);
    bmp += QByteArray(12, '\0');
    bmp += bytes("\x28\0\0\0", 4); // a 40-byte info header
    const struct Case {
        const char *name;
        QByteArray head;
        TMagicFormat format;
        const char *shown;
    } cases[] = {
        {"jpeg", bytes("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), TMagicFormat::Jpeg, "JPEG"},
        {"png", bytes("\x89PNG\r\n\x1A\n\0\0", 10), TMagicFormat::Png, "PNG"},
        {"gif", "GIF89a....", TMagicFormat::Gif, "GIF"},
        {"tiff little", bytes("II*\0\x08\0\0\0", 8), TMagicFormat::Tiff, "TIFF"},
        {"tiff big", bytes("MM\0*\0\0\0\x08", 8), TMagicFormat::Tiff, "TIFF"},
        {"webp", bytes("RIFF\x24\0\0\0WEBPVP8 ", 16), TMagicFormat::WebP, "WebP"},
        {"avif", bytes("\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1miaf", 28), TMagicFormat::Avif, "AVIF"},
        {"avif by a later brand", bytes("\0\0\0\x18" "ftypmif1\0\0\0\0mif1avif", 24), TMagicFormat::Avif, "AVIF"},
        {"heic", bytes("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), TMagicFormat::Heic, "HEIC"},
        {"heic by a later brand", bytes("\0\0\0\x18" "ftypmif1\0\0\0\0mif1heic", 24), TMagicFormat::Heic, "HEIC"},
        {"mp4 is no picture", bytes("\0\0\0\x18" "ftypisom\0\0\0\0isomiso2", 24), TMagicFormat::Unknown, ""},
        {"jxl codestream", bytes("\xFF\x0A\0\0", 4), TMagicFormat::JpegXl, "JPEG XL"},
        {"jxl container", bytes("\0\0\0\x0CJXL \r\n\x87\n", 12), TMagicFormat::JpegXl, "JPEG XL"},
        {"bmp", bmp, TMagicFormat::Bmp, "BMP"},
        {"text starting BM", "BMW owners' manual", TMagicFormat::Unknown, ""},
        {"empty", {}, TMagicFormat::Unknown, ""},
        {"short jpeg", bytes("\xFF\xD8", 2), TMagicFormat::Unknown, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SniffFormat(c.head), c.format);
        EXPECT_EQ(FormatName(c.format), QString::fromUtf8(c.shown));
    }
}
