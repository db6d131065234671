#pragma once
// TJPEGImage: a JPEG picture over libjpeg-turbo. Loading reads only the header; pixels are decoded
// into a cached TBitmap when first needed. Copies share the compressed body. A picture loaded from
// a file and not replaced since is saved back byte for byte; one made from a bitmap is compressed
// as a baseline JPEG at EncodeQuality. libjpeg's fatal errors arrive as EJPEG: what the error
// means for the file ("12 ビット JPEG には対応していません"), then "(JPEG ｴﾗｰ #<code>)".

#include "Bitmap.h"

#include <optional>

class EJPEG : public Exception {
public:
    // parm: the first number libjpeg gave with the error (a precision, a marker type).
    explicit EJPEG(int code, int parm = 0);
    int code() const { return m_code; }

private:
    int m_code;
};

// A picture whose pixels at full size would take more memory than the budget allows; viewable
// when it still shows scaled down and part by part.
class EPictureTooLarge : public Exception {
public:
    EPictureTooLarge(int width, int height, qint64 budget, bool viewable);
};

struct TJPEGDefaults {
    int EncodeQuality = 90;
    bool GrayOutput = false;
    bool FastDecode = false;
    bool EightBitOutput = false;
    bool ProgressiveRedraw = false;
    bool ProgressiveWrite = false;
    int ScaleShift = 0;
    bool BlockSmoothing = true;
    // Pictures with a colour profile decode to the display's colours.
    bool ColorManage = true;
    // The most one picture's decoded pixels (and libjpeg's working memory for it) may take.
    // A larger picture is shown part by part or scaled down, never whole.
    qint64 MemoryBudget = qint64(1) << 30;
};

// Options every new TJPEGImage starts with. Set EightBitOutput once at start-up for 8-bit screens.
extern TJPEGDefaults JpegDefaults;

// The shared body of JPEG pictures: the compressed file, its size and colour space. Copies of a
// TJPEGImage share it.
struct TJPEGData;
class TArrivingBytes;

class TJPEGImage : public TGraphic {
public:
    TJPEGImage(); // with JpegDefaults: the user-interface thread's
    // With options of its own: what another thread uses, so it never reads JpegDefaults.
    explicit TJPEGImage(const TJPEGDefaults &options);
    ~TJPEGImage() override;

    std::unique_ptr<TGraphic> clone() const override;
    // From a TJPEGImage: shares its body, copies its bitmap. From a TBitmap: an empty body and a
    // copy of the bitmap. Anything else: EInvalidGraphic.
    void assign(const TGraphic &source) override;

    void draw(QPainter &painter, const QRect &dest) override;
    // From the decoded pixels; before they are, through libjpeg's DCT scaling to the smallest
    // size still as large, so a view smaller than the picture never waits for the whole of it.
    // Null for a picture drawn part by part (oversized()).
    QImage shrunk(const QSize &size) override;
    // Makes a view of size now from an eighth-size decode, so the first paint has it at hand and a
    // damaged file fails here rather than in the paint; where an eighth is smaller than size, the
    // exact view follows from another thread (changed() says when). Throws EJPEG.
    void prepareShrunk(const QSize &size);
    // Decodes ahead, at the smallest DCT scale still at least size, what prepareShrunk() later
    // makes its view from when that is no larger (the first picture's, decoded while the window
    // comes up). False, doing nothing, for a picture not drawn through a scaled whole or one that
    // fits size as it is (it is decoded whole). Throws EJPEG.
    bool keepScaled(const QSize &size);
    // The bytes keepScaled() holds.
    qint64 keptBytes() const { return qint64(m_kept.width()) * m_kept.height() * 4; }
    bool equals(const TGraphic &other) const override;
    bool isEmpty() const override;
    int width() const override;
    int height() const override;
    // Both raise EInvalidGraphicOperation: a JPEG's size cannot be changed.
    void setWidth(int value) override;
    void setHeight(int value) override;
    QVector<QRgb> palette() const override;

    // Reads the header only. The file stays open until the compressed data is first needed
    // (decode or save), so opening costs the same for any size. Throws EInOutError, EJPEG.
    void loadFromFile(const QString &fileName) override;
    void loadFromStream(QIODevice &stream) override;
    // From bytes another thread still makes: the header is read as soon as it is there, and a
    // decode runs alongside the producer, waiting only where it catches up. The body keeps the
    // bytes once complete. Throws EJPEG; a producer's failure surfaces as EInOutError from the
    // decode (or whatever needs the whole file).
    void loadFromArriving(std::shared_ptr<TArrivingBytes> bytes);
    void saveToStream(QIODevice &stream) override;

    // The decoded picture, decoding on demand. Throws EJPEG (and EInOutError when the file
    // behind a lazily loaded body can no longer be read), EPictureTooLarge when oversized().
    const TBitmap &bitmap();
    // Too large to hold whole within the memory budget. Such a picture still draws: scaled down
    // through libjpeg's DCT scaling, at 1:1 and above the part in view, each decoded on its own.
    bool oversized() const;
    qint64 memoryBudget() const { return m_memoryBudget; }
    void setMemoryBudget(qint64 bytes);
    bool hasBitmap() const { return m_bitmap != nullptr; }
    // The last decode made here (whole, a part, a view made small) met damaged data: the file
    // ended early or a stretch of it was skipped, and what is shown is partly made up.
    bool damaged() const { return m_damaged; }
    // A quick look at the top-left part: decodes `size` of it (less where the picture is
    // smaller), pixel for pixel as the full decode, into a new 24-bit bitmap, and leaves this
    // picture as it was. Empty for pictures that decode to a palette (grayscale,
    // 8-bit output). Throws EJPEG.
    TBitmap decodeTopLeft(const QSize &size);
    bool hasCompressedData() const;
    // The compressed file as read (or as compressed), whole. Throws EInOutError.
    QByteArray compressedData();
    // A picture that shares this one's compressed body and holds no pixels: what keeps the file's
    // bytes for a later save without keeping its decoded picture alive.
    std::unique_ptr<TJPEGImage> compressedOnly() const;
    // Compresses the bitmap when the body holds no compressed data yet.
    void JPEGNeeded();
    void DIBNeeded() { bitmap(); }

    bool grayscale() const;           // the file's colour space is grayscale
    bool progressiveEncoding() const; // the file has multiple scans

    bool blockSmoothing() const { return m_blockSmoothing; }
    void setBlockSmoothing(bool v) { m_blockSmoothing = v; }
    bool grayOutput() const { return m_grayOutput; }
    void setGrayOutput(bool v);
    bool eightBitOutput() const { return m_eightBitOutput; }
    void setEightBitOutput(bool v);
    int encodeQuality() const { return m_encodeQuality; }
    void setEncodeQuality(int q) { m_encodeQuality = qBound(1, q, 100); }
    bool progressiveRedraw() const { return m_progressiveRedraw; }
    void setProgressiveRedraw(bool v) { m_progressiveRedraw = v; }
    bool progressiveWrite() const { return m_progressiveWrite; }
    void setProgressiveWrite(bool v) { m_progressiveWrite = v; }
    bool fastDecode() const { return m_fastDecode; }
    void setFastDecode(bool v);
    int scaleShift() const { return m_scaleShift; }
    void setScaleShift(int v);
    // The embedded ICC profile; empty when the file has none.
    QByteArray iccProfile() const;
    // The EXIF orientation of the file, 1 to 8; 1 without one, and for a picture made from pixels.
    int exifOrientation() const;
    bool colorManaged() const { return m_colorManaged; }
    // Also decodes again when the display's profile changed since the pixels were made.
    void setColorManaged(bool v);

    // A palette used on 8-bit displays; an image decoded with EightBitOutput maps onto it.
    void setTemporaryPalette(const QVector<QRgb> &pal) { m_tempPalette = pal; }

protected:
    bool assignTo(TGraphic &dest) const override;

private:
    void dropBitmap();
    // A newly read file's body becomes this picture's, its old pixels gone.
    void takeBody(std::shared_ptr<TJPEGData> body);
    void decode();
    void compress();
    void calcScaledSize() const;
    void drawPart(QPainter &painter, const QRect &dest);
    // Columns and rows `part` of the picture scaled down by 2^shift, into a new bitmap.
    TBitmap decodePart(int shift, const QRect &part);
    // The same on another thread; the result arrives through the event loop, then changed().
    void requestPart(int shift, const QRect &part, bool overview);
    void forgetParts();
    friend struct JpegProgress;

    std::shared_ptr<TJPEGData> m_body;
    std::unique_ptr<TBitmap> m_bitmap;
    std::optional<QVector<QRgb>> m_tempPalette;
    mutable int m_scaledWidth = 0;
    mutable int m_scaledHeight = 0;
    mutable bool m_needRecalc = true;
    bool m_blockSmoothing;
    bool m_grayOutput;
    bool m_eightBitOutput;
    int m_encodeQuality;
    bool m_progressiveRedraw;
    bool m_progressiveWrite;
    bool m_fastDecode;
    int m_scaleShift;
    bool m_colorManaged;
    int m_decodedTarget = 0; // the display profile the pixels were converted for
    qint64 m_memoryBudget;
    // What an oversized picture decoded for drawing: a part at one scale, and the whole at an
    // eighth to draw from while a part it now needs is made on another thread.
    struct TPart {
        int shift = -1;
        QRect rect;
        TBitmap pixels;
    };
    struct TRequest {
        int shift;
        QRect rect;
    };
    std::unique_ptr<TPart> m_part;
    std::unique_ptr<TPart> m_overview;
    // In flight; a result whose request is no longer this picture's is dropped.
    std::shared_ptr<TRequest> m_request;
    std::shared_ptr<TRequest> m_overviewRequest;
    bool m_damaged = false;
    bool m_partFailed = false; // decode here next time, so the failure is reported
    // What prepareShrunk() made, until the pixels change; rough while it is enlarged from an eighth
    // and the exact one is still to come (in flight while m_shrunkRequest is set).
    QImage m_shrunk;
    bool m_shrunkRough = false;
    TBitmap m_kept; // keepScaled()'s decode, at m_keptShift
    int m_keptShift = -1;
    std::shared_ptr<QSize> m_shrunkRequest;
    QRect scaledRect(int shift) const;
    int shrinkShift(const QSize &size) const;
    bool shrinksByDct() const;
    void requestShrunk(int shift, const QSize &size);
};
