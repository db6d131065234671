#pragma once
// Animated pictures made for tests and benchmarks with each format's own library (the PNG's by
// hand, chunk by chunk), not with the program's code.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>

#include <vector>

struct JxlEncoderStruct;

namespace testing_support {

struct TestFrame {
    QImage image;     // alpha 0 is transparent (in a GIF, the transparent index)
    QPoint at;        // its place on the canvas (GIF and PNG; the others take whole canvases)
    int delay = 100;  // milliseconds
    int dispose = 0;  // GIF: 1 keep, 2 background, 3 previous; PNG: 0 keep, 1 clear, 2 previous
    int blend = 0;    // PNG: 0 source, 1 over
};

QImage Solid(QSize size, QRgb colour);
// plays: 0 for ever; a GIF played once has no looping extension.
QByteArray MakeGif(QSize canvas, const std::vector<TestFrame> &frames, int plays);
// The first frame is the default image unless hiddenDefault, when a grey default image comes first.
QByteArray MakeApng(QSize canvas, const std::vector<TestFrame> &frames, int plays, bool hiddenDefault = false);
QByteArray MakeWebp(QSize canvas, const std::vector<TestFrame> &frames, int plays);
QByteArray MakeAvif(QSize canvas, const std::vector<TestFrame> &frames);
QByteArray MakeJxl(QSize canvas, const std::vector<TestFrame> &frames, int plays);
// All a JPEG XL encoder whose input is closed has to give, and the encoder destroyed.
QByteArray TakeJxlOutput(JxlEncoderStruct *enc);

} // namespace testing_support
