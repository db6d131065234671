/*
 * Builds ICC profiles in memory with lcms2 for colour tests, and converts sample pixels to sRGB
 * through lcms2 alone to give expected values. Each profile maker hands its finished profile to
 * saveProfile, which serialises and closes it; each converter opens its profiles, makes one
 * transform, runs it over the whole buffer and frees everything.
 */
#include "Profiles.h"

#include <lcms2.h>

namespace testing_support {

namespace {

QByteArray saveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // Asks for the size with a null buffer first, then writes; the profile is closed here, so
    // callers must not use it afterwards.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

void describe(cmsHPROFILE profile, const wchar_t *text)
{
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// CMYK (ICC: 0 is no ink) to PCS Lab through the subtractive model and sRGB, with a cyan
// that also takes a third of the green, as real cyan inks do.
int cmykSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo)
{
    // In ICC CMYK 0 means no ink; pure cyan (c 1, others 0) gives RGB (0, 2/3, 1), the green cut
    // by a third.
    const double c = in[0] / 65535.0, k = in[3] / 65535.0;
    const cmsFloat64Number rgb[3] = {(1 - c) * (1 - k), (1 - in[1] / 65535.0) * (1 - c / 3) * (1 - k),
                                     (1 - in[2] / 65535.0) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    // Returning non-zero lets sampling go on to the next grid point.
    return 1;
}

} // namespace

QByteArray displayP3Profile()
{
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    // White point D65 and the red, green and blue primaries as chromaticities, each with Y set to
    // 1.
    const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // The sRGB curve: IEC 61966-2-1's parametric type 4.
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &p3, curves);
    cmsFreeToneCurve(curve);
    describe(profile, L"Display P3 (test)");
    return saveProfile(profile);
}

QByteArray cmykTestProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 4, 3);
    // 9 grid points on each of the 4 inputs gives 9^4 = 6561 samples, each filled by cmykSampler
    // with toLab as cargo.
    cmsStage *clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, cmykSampler, toLab, 0);
    // An A-to-B table needs its curves, even straight ones.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    describe(profile, L"Ideal CMYK (test)");
    // The transform is needed only while sampling, so it and its two profiles are freed once the
    // table is written.
    cmsPipelineFree(lut);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return saveProfile(profile);
}

QByteArray grayProfile(double gamma)
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    describe(profile, L"Gray (test)");
    return saveProfile(profile);
}

std::vector<unsigned char> lcmsLabToSrgb(const std::vector<double> &lab)
{
    cmsHPROFILE in = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_Lab_DBL, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    // lab holds L, a, b triples, so the 8-bit RGB output has as many values: two colours are 6
    // doubles in and 6 bytes out.
    std::vector<unsigned char> rgb(lab.size());
    cmsDoTransform(t, lab.data(), rgb.data(), cmsUInt32Number(lab.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return rgb;
}

std::vector<unsigned char> lcmsGrayToSrgb(const QByteArray &from, const std::vector<unsigned char> &levels)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(from.constData(), cmsUInt32Number(from.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_GRAY_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::vector<unsigned char> rgb(levels.size() * 3);
    // If from gives no transform, the result stays all zeros, three per level.
    if (t)
        cmsDoTransform(t, levels.data(), rgb.data(), cmsUInt32Number(levels.size()));
    if (t)
        cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return rgb;
}

std::vector<unsigned char> lcmsToSrgb(const QByteArray &from, const std::vector<unsigned char> &pixels, bool cmyk,
                                      const QByteArray &to)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(from.constData(), cmsUInt32Number(from.size()));
    cmsHPROFILE out =
        to.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(to.constData(), cmsUInt32Number(to.size()));
    cmsHTRANSFORM t =
        cmsCreateTransform(in, cmyk ? TYPE_CMYK_8_REV : TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // Bytes past the last whole pixel are not converted: 10 RGB bytes give 3 pixels.
    const size_t count = pixels.size() / (cmyk ? 4 : 3);
    std::vector<unsigned char> result(count * 3);
    cmsDoTransform(t, pixels.data(), result.data(), cmsUInt32Number(count));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return result;
}

} // namespace testing_support
