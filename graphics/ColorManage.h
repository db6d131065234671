#pragma once
// Colour profiles: a picture that carries an ICC profile is shown in the display's colours, sRGB
// unless the display publishes a profile of its own. A picture without one is left alone.

#include <QByteArray>
#include <QRgb>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <memory>

class TBitmap;

enum class TColorInput {
    Bgr,          // 24-bit rows as TBitmap holds them
    Bgra,         // 32-bit rows; the fourth byte passes through
    InvertedCmyk, // 4 bytes a pixel, as Adobe writes CMYK JPEGs
    Gray,         // 1 byte a pixel in, blue-green-red out
};

// A conversion from one picture profile to the display's; safe to share between threads.
class TColorTransform {
public:
    ~TColorTransform();
    // pixels from in to out, which may be the same buffer when both have the same size.
    void apply(const uint8_t *in, uint8_t *out, int pixels) const;
    // rows of a picture, each stride bytes apart (the same stride in and out).
    void applyRows(const uint8_t *in, uint8_t *out, int width, int height, std::ptrdiff_t stride) const;

private:
    friend std::shared_ptr<const TColorTransform> ColorTransformFor(const QByteArray &, TColorInput);
    TColorTransform() = default;
    void *m_handle = nullptr;
    int m_inBytes = 3;
};

// The display's profile; empty for sRGB. Changing it changes ColorTargetSerial().
void SetDisplayProfile(const QByteArray &icc);
QByteArray DisplayProfile();
int ColorTargetSerial();

// The transform for a picture's profile, made once and kept for the next picture with the same
// profile. Null when the profile cannot be read or is not of the colour model input needs.
std::shared_ptr<const TColorTransform> ColorTransformFor(const QByteArray &icc, TColorInput input);

// Converts a bitmap in place (an indexed one through its colour table); false (and untouched)
// when there is nothing to do. A grey profile takes the pictures' grey levels.
bool ConvertToDisplay(TBitmap &bitmap, const QByteArray &icc);

// Whether a profile is one of grey pictures (its colour space is GRAY).
bool IsGrayProfile(const QByteArray &icc);

// Converts a colour table in place (a grey profile takes each colour's grey level); false (and
// untouched) when there is nothing to do.
bool ConvertPalette(QVector<QRgb> &palette, const QByteArray &icc);

// The colour table of a grey decode: the 256 levels, in the display's colours when colours are
// managed and the picture's grey profile says what its levels are.
QVector<QRgb> GrayTable(const QByteArray &icc, bool managed);
