#pragma once
// An animated PNG (APNG) read frame by frame through the program's PNG codec: the frames'
// chunks are found once, each frame inflated only when it is asked for and composed on the
// canvas as its disposal and blending say. Alpha takes part in the blending and is dropped from
// what is handed out, as the still reader drops it.

#include <QByteArray>
#include <QVector>
#include <QRgb>

#include <cstdint>
#include <vector>

class TPngAnimation {
public:
    // False for a PNG without animation control, with fewer than two frames, or one this reader
    // cannot take (then the still reader has the last word). data must outlive the reader.
    bool open(const QByteArray &data);
    int frames() const { return int(m_frames.size()); }
    int plays() const { return m_plays; } // 0: for ever
    int width() const { return int(m_width); }
    int height() const { return int(m_height); }
    // The next frame as the canvas shows it: width() x height() pixels of blue, green, red, top
    // row first; delay its time on show in milliseconds. False after the last frame, or at a
    // damaged frame once one has been shown.
    bool next(std::vector<uint8_t> &bgr, int &delay);

private:
    struct Segment {
        size_t offset, length;
    };
    struct Frame {
        uint32_t width, height, x, y;
        int delay;
        uint8_t dispose, blend;
        std::vector<Segment> data;
    };
    bool decode(const Frame &f, std::vector<uint8_t> &rgba) const;
    int channels() const { return m_colorType == 2 ? 3 : m_colorType == 4 ? 2 : m_colorType == 6 ? 4 : 1; }
    void toRgba(const uint8_t *row, uint32_t pixels, uint8_t *out) const;

    QByteArray m_data;
    uint32_t m_width = 0, m_height = 0;
    int m_depth = 0, m_colorType = 0, m_interlace = 0, m_plays = 0;
    QVector<QRgb> m_palette;
    std::vector<uint8_t> m_paletteAlpha;
    int m_transparent[3] = {-1, -1, -1}; // tRNS of grey (first) or colour pictures
    std::vector<Frame> m_frames;
    size_t m_next = 0;
    std::vector<uint8_t> m_canvas, m_saved; // RGBA
};
