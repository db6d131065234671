/*
 * Turns the EXIF block in a file's first bytes into display strings through libexif, and names an
 * ICC profile through Little CMS. entry() checks each tag's format, count and data size, so the
 * readers after it touch only bytes it has checked. A reader returns an empty string when its tag
 * is missing, malformed or out of range. ReadPhotoInfo fills the nine fields from these readers,
 * and its unique_ptr frees the ExifData on every return.
 */
#include "PhotoInfo.h"

#include <lcms2.h>
#include <libexif/exif-data.h>

#include <cmath>
#include <memory>

// True only when all nine fields are empty.
bool TPhotoInfo::isEmpty() const
{
    return camera.isEmpty() && lens.isEmpty() && exposure.isEmpty() && fNumber.isEmpty() && iso.isEmpty() &&
           focalLength.isEmpty() && taken.isEmpty() && orientation.isEmpty() && position.isEmpty();
}

namespace {

struct ExifDataUnref {
    void operator()(ExifData *d) const { exif_data_unref(d); }
};

// The entry of tag in one IFD, when it has the format and at least the values asked for.
const ExifEntry *entry(ExifData *d, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long count = 1)
{
    // A rational entry asked for with count 3 must hold at least 24 bytes, so readers may index up
    // to count - 1.
    const ExifEntry *e = exif_content_get_entry(d->ifd[ifd], tag);
    if (!e || e->format != format || e->components < count || !e->data ||
        e->size < count * exif_format_get_size(format))
        return nullptr;
    return e;
}

QString ascii(ExifData *d, ExifIfd ifd, ExifTag tag)
{
    const ExifEntry *e = entry(d, ifd, tag, EXIF_FORMAT_ASCII);
    if (!e)
        return {};
    // Up to the first NUL; cameras pad with NULs and spaces.
    qsizetype n = 0;
    // Bounded by size as well as by the NUL, so text without a terminator stops at the entry's
    // end.
    while (n < qsizetype(e->size) && e->data[n])
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char *>(e->data), n).trimmed();
}

// The value of a rational at index; nullopt-like NaN for a zero denominator.
double rational(ExifData *d, const ExifEntry *e, unsigned long index)
{
    // Each rational is 8 bytes, read in the block's byte order. Callers test the result with > 0,
    // which is false for NaN, so a zero denominator reads as missing.
    const ExifRational r = exif_get_rational(e->data + index * 8, exif_data_get_byte_order(d));
    return r.denominator ? double(r.numerator) / double(r.denominator) : std::nan("");
}

QString number(double v, int decimals)
{
    // Trailing zeros and a bare dot are cut: 8.0 at one decimal gives "8". The dot check keeps
    // "250" from losing its zero.
    QString s = QString::number(v, 'f', decimals);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

QString exposure(ExifData *d)
{
    const ExifEntry *e = entry(d, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, EXIF_FORMAT_RATIONAL);
    if (!e)
        return {};
    const double t = rational(d, e, 0);
    // Zero, negative and NaN are rejected. Short times show as a reciprocal, so 0.004 gives "1/250
    // 秒"; from 0.5 up, 2 gives "2 秒".
    if (!(t > 0))
        return {};
    if (t < 0.5)
        return QStringLiteral("1/%1 秒").arg(number(1.0 / t, 0));
    return QStringLiteral("%1 秒").arg(number(t, 1));
}

QString fNumber(ExifData *d)
{
    const ExifEntry *e = entry(d, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, EXIF_FORMAT_RATIONAL);
    const double f = e ? rational(d, e, 0) : std::nan("");
    return f > 0 ? QStringLiteral("f/%1").arg(number(f, 1)) : QString();
}

QString iso(ExifData *d)
{
    const ExifEntry *e = entry(d, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, EXIF_FORMAT_SHORT);
    if (!e)
        return {};
    const ExifShort v = exif_get_short(e->data, exif_data_get_byte_order(d));
    // Only the first value is used; zero counts as missing.
    return v ? QStringLiteral("ISO %1").arg(v) : QString();
}

QString focalLength(ExifData *d)
{
    const ExifEntry *e = entry(d, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, EXIF_FORMAT_RATIONAL);
    const double mm = e ? rational(d, e, 0) : std::nan("");
    if (!(mm > 0))
        return {};
    QString s = QStringLiteral("%1 mm").arg(number(mm, 1));
    // The 35 mm equivalent is appended only when present and non-zero.
    if (const ExifEntry *f35 = entry(d, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM, EXIF_FORMAT_SHORT)) {
        const ExifShort v = exif_get_short(f35->data, exif_data_get_byte_order(d));
        if (v)
            s += QStringLiteral(" (35mm 換算 %1 mm)").arg(v);
    }
    return s;
}

QString taken(ExifData *d)
{
    QString t = ascii(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    // Positions 4 and 7 are changed only when both are colons; any other text is returned as read.
    if (t.isEmpty())
        t = ascii(d, EXIF_IFD_0, EXIF_TAG_DATE_TIME);
    // "YYYY:MM:DD HH:MM:SS": the date's colons as dashes.
    if (t.size() >= 10 && t.at(4) == QLatin1Char(':') && t.at(7) == QLatin1Char(':')) {
        t[4] = QLatin1Char('-');
        t[7] = QLatin1Char('-');
    }
    return t;
}

QString orientation(ExifData *d)
{
    const ExifEntry *e = entry(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT);
    if (!e)
        return {};
    static const char *const names[] = {"通常",     "左右反転",          "180度回転", "上下反転", "左右反転+270度回転",
                                        "90度回転", "左右反転+90度回転", "270度回転"};
    const ExifShort v = exif_get_short(e->data, exif_data_get_byte_order(d));
    // Values 1 to 8 index names[v - 1], so 6 gives "6 (90度回転)"; anything else gives an empty
    // string.
    if (v < 1 || v > 8)
        return {};
    return QStringLiteral("%1 (%2)").arg(v).arg(QString::fromUtf8(names[v - 1]));
}

// Degrees, minutes and seconds as one signed figure.
double degrees(ExifData *d, ExifTag tag, ExifTag refTag, char negative)
{
    const ExifEntry *e = entry(d, EXIF_IFD_GPS, tag, EXIF_FORMAT_RATIONAL, 3);
    const ExifEntry *ref = entry(d, EXIF_IFD_GPS, refTag, EXIF_FORMAT_ASCII);
    if (!e || !ref)
        return std::nan("");
    // Degrees, minutes and seconds of 35, 30 and 36 give 35 + 0.5 + 0.01 = 35.51. A reference
    // whose first byte equals negative makes the figure negative.
    const double v = rational(d, e, 0) + rational(d, e, 1) / 60 + rational(d, e, 2) / 3600;
    return ref->data[0] == static_cast<unsigned char>(negative) ? -v : v;
}

QString position(ExifData *d)
{
    const double lat = degrees(d, ExifTag(EXIF_TAG_GPS_LATITUDE), ExifTag(EXIF_TAG_GPS_LATITUDE_REF), 'S');
    const double lon = degrees(d, ExifTag(EXIF_TAG_GPS_LONGITUDE), ExifTag(EXIF_TAG_GPS_LONGITUDE_REF), 'W');
    // A missing tag or a zero denominator gives NaN and fails isfinite. Coordinates beyond 90 or
    // 180 degrees are dropped.
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 || std::abs(lon) > 180)
        return {};
    // The sign becomes a hemisphere letter with six decimals, so -33.5 latitude is written
    // 33.500000°S.
    return QStringLiteral("%1°%2 %3°%4")
        .arg(QString::number(std::abs(lat), 'f', 6), lat < 0 ? QStringLiteral("S") : QStringLiteral("N"),
             QString::number(std::abs(lon), 'f', 6), lon < 0 ? QStringLiteral("W") : QStringLiteral("E"));
}

} // namespace

TPhotoInfo ReadPhotoInfo(const QByteArray &head)
{
    TPhotoInfo info;
    // Lengths above 0x7fffffff are refused before the conversion to unsigned.
    if (head.isEmpty() || head.size() > 0x7fffffff)
        return info;
    const std::unique_ptr<ExifData, ExifDataUnref> d(
        exif_data_new_from_data(reinterpret_cast<const unsigned char *>(head.constData()), unsigned(head.size())));
    if (!d)
        return info;
    // Make "ABC" with model "ABC 10" gives "ABC 10", as does model "10". An empty make gives the
    // model alone, and an empty model gives the make.
    const QString make = ascii(d.get(), EXIF_IFD_0, EXIF_TAG_MAKE);
    const QString model = ascii(d.get(), EXIF_IFD_0, EXIF_TAG_MODEL);
    // Most models name their maker already.
    info.camera = model.startsWith(make, Qt::CaseInsensitive) || make.isEmpty() ? model
                  : model.isEmpty()                                             ? make
                                                                                : make + QLatin1Char(' ') + model;
    info.lens = ascii(d.get(), EXIF_IFD_EXIF, ExifTag(0xa434)); // LensModel, EXIF 2.3
    info.exposure = exposure(d.get());
    info.fNumber = fNumber(d.get());
    info.iso = iso(d.get());
    info.focalLength = focalLength(d.get());
    info.taken = taken(d.get());
    info.orientation = orientation(d.get());
    info.position = position(d.get());
    return info;
}

QString ProfileName(const QByteArray &icc)
{
    if (icc.isEmpty())
        return {};
    // Bytes that are not a profile give null and an empty name. The zeroed buffer receives the
    // English description, limited to its size, and the profile is closed before the text is
    // converted.
    const cmsHPROFILE p = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    if (!p)
        return {};
    char text[256] = {};
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(p);
    return QString::fromLatin1(text).trimmed();
}
