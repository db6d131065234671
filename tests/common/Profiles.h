#pragma once
// ICC profiles and lcms2's own conversions, for the tests and the benchmarks.

#include <QByteArray>

#include <vector>

namespace testing_support {

// ICC profiles made here with lcms2: Display P3 (P3 primaries, D65, the sRGB curve), and a
// CMYK printer profile of near-ideal inks (every conversion through it is easy to check).
QByteArray displayP3Profile();
QByteArray cmykTestProfile();
// lcms2's own conversion of packed 8-bit pixels (RGB, or CMYK stored inverted as Adobe
// writes it) from profile `from` to sRGB, or to `to` when given: the independent result.
std::vector<unsigned char> lcmsToSrgb(const QByteArray &from, const std::vector<unsigned char> &pixels, bool cmyk,
                                      const QByteArray &to = {});

} // namespace testing_support
