#pragma once
// Test support: EXIF data made as a camera makes it, and a JPEG carrying it.

#include <QByteArray>

#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// An EXIF block ("Exif\0\0" and its TIFF structure) made by libexif from entries given here, as a
// camera writes them.
class ExifMaker {
public:
    ExifMaker()
    {
        exif_data_unset_option(m_data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_set_byte_order(m_data, EXIF_BYTE_ORDER_MOTOROLA);
    }
    ~ExifMaker()
    {
        exif_data_unref(m_data);
        exif_mem_unref(m_mem);
    }
    void ascii(ExifIfd ifd, int tag, const char *text)
    {
        const size_t n = std::strlen(text) + 1;
        std::memcpy(add(ifd, tag, EXIF_FORMAT_ASCII, n)->data, text, n);
    }
    void shorts(ExifIfd ifd, int tag, ExifShort v)
    {
        exif_set_short(add(ifd, tag, EXIF_FORMAT_SHORT, 1)->data, EXIF_BYTE_ORDER_MOTOROLA, v);
    }
    void rationals(ExifIfd ifd, int tag, std::initializer_list<ExifRational> values)
    {
        ExifEntry *e = add(ifd, tag, EXIF_FORMAT_RATIONAL, values.size());
        unsigned char *p = e->data;
        for (const ExifRational &r : values) {
            exif_set_rational(p, EXIF_BYTE_ORDER_MOTOROLA, r);
            p += 8;
        }
    }
    QByteArray bytes()
    {
        unsigned char *buf = nullptr;
        unsigned int size = 0;
        exif_data_save_data(m_data, &buf, &size);
        QByteArray out(reinterpret_cast<const char *>(buf), qsizetype(size));
        free(buf);
        return out;
    }

private:
    ExifEntry *add(ExifIfd ifd, int tag, ExifFormat format, size_t count)
    {
        ExifEntry *e = exif_entry_new_mem(m_mem);
        e->tag = ExifTag(tag);
        e->format = format;
        e->components = count;
        e->size = unsigned(count * exif_format_get_size(format));
        e->data = static_cast<unsigned char *>(exif_mem_alloc(m_mem, e->size));
        exif_content_add_entry(m_data->ifd[ifd], e);
        exif_entry_unref(e);
        return e;
    }
    ExifMem *m_mem = exif_mem_new_default();
    ExifData *m_data = exif_data_new_mem(m_mem);
};

// jpeg with the EXIF block as its first segment (APP1), as cameras write it.
inline QByteArray withExif(const QByteArray &jpeg, const QByteArray &exif)
{
    const int length = int(exif.size()) + 2;
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif + jpeg.mid(2);
}
