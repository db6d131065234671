#pragma once
// Inside the graphics units: the TIFF structure of an EXIF block (what follows "Exif\0\0"), read
// in its own byte order. Every read is checked against the block's size.

#include <QtGlobal>

struct TExifTiff {
    const uchar *t = nullptr;
    qsizetype size = 0;
    bool little = false;

    // False when the block is no TIFF structure (no byte-order mark, no 42).
    bool open(const uchar *block, qsizetype blockSize)
    {
        t = block;
        size = blockSize;
        if (size < 8 || !((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M')))
            return false;
        little = t[0] == 'I';
        return u16(2) == 42;
    }
    quint32 u16(qsizetype at) const
    {
        return little ? quint32(t[at]) | (quint32(t[at + 1]) << 8) : (quint32(t[at]) << 8) | quint32(t[at + 1]);
    }
    quint32 u32(qsizetype at) const
    {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    }
    quint32 firstIfd() const { return u32(4); }
    // The first entry of tag in the IFD at ifd, or -1.
    qsizetype entry(quint32 ifd, quint32 tag) const
    {
        if (ifd < 8 || qsizetype(ifd) + 2 > size)
            return -1;
        const quint32 count = u16(ifd);
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype e = qsizetype(ifd) + 2 + qsizetype(i) * 12;
            if (e + 12 > size)
                return -1;
            if (u16(e) == tag)
                return e;
        }
        return -1;
    }
    // The offset of the IFD that follows the one at ifd, 0 when none.
    quint32 next(quint32 ifd) const
    {
        if (ifd < 8 || qsizetype(ifd) + 2 > size)
            return 0;
        const qsizetype at = qsizetype(ifd) + 2 + qsizetype(u16(ifd)) * 12;
        return at + 4 <= size ? u32(at) : 0;
    }
    // The one SHORT or LONG held in the entry itself.
    bool value(qsizetype e, quint32 &v) const
    {
        if (e < 0 || u32(e + 4) != 1)
            return false;
        const quint32 type = u16(e + 2);
        if (type == 3)
            v = u16(e + 8);
        else if (type == 4)
            v = u32(e + 8);
        else
            return false;
        return true;
    }
};
