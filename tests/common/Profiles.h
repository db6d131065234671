#pragma once
// ICC profiles and lcms2's own conversions, for the tests and the benchmarks.

#include <QByteArray>

#include <vector>

namespace testing_support {

// ICC profiles made here with lcms2: Display P3 (P3 primaries, D65, the sRGB curve), and a
// CMYK printer profile of near-ideal inks (every conversion through it is easy to check).
QByteArray displayP3Profile();
QByteArray cmykTestProfile();
// A grey profile with a plain gamma curve (2.2 as "Gray Gamma 2.2"; 1.0 for linear light).
QByteArray grayProfile(double gamma);
// lcms2's conversion of L*a*b* (D50; L* 0 to 100, a* and b* -128 to 127) to packed sRGB.
std::vector<unsigned char> lcmsLabToSrgb(const std::vector<double> &lab);
// lcms2's own conversion of grey levels through a grey profile to packed sRGB.
std::vector<unsigned char> lcmsGrayToSrgb(const QByteArray &from, const std::vector<unsigned char> &levels);
// lcms2's own conversion of packed 8-bit pixels (RGB, or CMYK stored inverted as Adobe
// writes it) from profile `from` to sRGB, or to `to` when given: the independent result.
std::vector<unsigned char> lcmsToSrgb(const QByteArray &from, const std::vector<unsigned char> &pixels, bool cmyk,
                                      const QByteArray &to = {});

} // namespace testing_support
