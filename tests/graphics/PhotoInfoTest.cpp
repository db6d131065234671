/*
 * Builds EXIF blocks with ExifMaker and checks the display strings ReadPhotoInfo makes from them:
 * camera, lens, exposure, aperture, ISO, focal length, date, orientation and position. The second
 * test feeds odd values, a zero denominator, a short GPS triple and cut-off data. It expects those
 * fields to come back empty rather than guessed, and the reader to return on every truncation.
 */
#include "PhotoInfo.h"

#include "ExifMaker.h"

#include <gtest/gtest.h>

TEST(PhotoInfo, APhotographersFieldsInWords)
{
    ExifMaker exif;
    exif.ascii(EXIF_IFD_0, EXIF_TAG_MAKE, "Canon");
    exif.ascii(EXIF_IFD_0, EXIF_TAG_MODEL, "Canon EOS R6");
    exif.shorts(EXIF_IFD_0, EXIF_TAG_ORIENTATION, 6);
    exif.rationals(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, {{1, 250}});
    exif.rationals(EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, {{28, 10}});
    exif.shorts(EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, 400);
    exif.rationals(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, {{50, 1}});
    exif.shorts(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM, 80);
    exif.ascii(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:05:01 12:34:56");
    // The lens model is written by its bare tag number; no named constant is used for it here.
    exif.ascii(EXIF_IFD_EXIF, 0xa434, "RF24-105mm F4 L IS USM");
    exif.ascii(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, "N");
    // Degrees, minutes and seconds as rationals: 35 + 39/60 + 30.90/3600 = 35.658583, printed to
    // six decimals with the N reference after it.
    exif.rationals(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, {{35, 1}, {39, 1}, {3090, 100}});
    exif.ascii(EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF, "E");
    exif.rationals(EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE, {{139, 1}, {44, 1}, {4356, 100}});
    const TPhotoInfo info = ReadPhotoInfo(exif.bytes());
    // The model already starts with the maker, so the maker is not put in front again; in the next
    // test the model lacks it and the two are joined with a space.
    EXPECT_EQ(info.camera, "Canon EOS R6") << "the maker once";
    EXPECT_EQ(info.lens, "RF24-105mm F4 L IS USM");
    EXPECT_EQ(info.exposure, "1/250 秒");
    EXPECT_EQ(info.fNumber, "f/2.8");
    EXPECT_EQ(info.iso, "ISO 400");
    EXPECT_EQ(info.focalLength, "50 mm (35mm 換算 80 mm)");
    EXPECT_EQ(info.taken, "2024-05-01 12:34:56");
    EXPECT_EQ(info.orientation, "6 (90度回転)");
    EXPECT_EQ(info.position, "35.658583°N 139.745433°E");
}

TEST(PhotoInfo, OddValuesAndBrokenDataLeaveFieldsEmpty)
{
    ExifMaker exif;
    exif.ascii(EXIF_IFD_0, EXIF_TAG_MAKE, "NIKON CORPORATION");
    exif.ascii(EXIF_IFD_0, EXIF_TAG_MODEL, "Z 6");
    exif.rationals(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, {{2, 1}});
    // A rational with a zero denominator gives no aperture at all rather than a number.
    exif.rationals(EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, {{28, 0}}); // no denominator
    exif.shorts(EXIF_IFD_0, EXIF_TAG_ORIENTATION, 9);           // no such orientation
    exif.ascii(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, "S");
    // With only two of the three latitude values, no position comes out even though a reference is
    // present.
    exif.rationals(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, {{33, 1}, {0, 1}}); // two of three values
    const QByteArray bytes = exif.bytes();
    const TPhotoInfo info = ReadPhotoInfo(bytes);
    EXPECT_EQ(info.camera, "NIKON CORPORATION Z 6");
    EXPECT_EQ(info.exposure, "2 秒");
    EXPECT_TRUE(info.fNumber.isEmpty());
    EXPECT_TRUE(info.orientation.isEmpty());
    EXPECT_TRUE(info.position.isEmpty());
    // Every shortened copy reads without harm, and nothing at all is empty.
    for (qsizetype n = 0; n < bytes.size(); n += 7)
        ReadPhotoInfo(bytes.left(n));
    EXPECT_TRUE(ReadPhotoInfo(QByteArray("Exif\0\0garbage", 13)).isEmpty());
    EXPECT_TRUE(ReadPhotoInfo({}).isEmpty());
}
