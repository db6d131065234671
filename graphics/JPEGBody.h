#pragma once
// Inside TJPEGImage: the compressed body its copies share, and what both its whole decode
// (JPEG.cpp) and its part-by-part drawing (JPEGParts.cpp) use. Not for other units.

#include "ArrivingBytes.h"
#include "ColorManage.h"
#include "Exceptions.h"
#include "Handles.h"
#include "JPEG.h"
#include "JPEGLib.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

#include <jerror.h>

// The shared, reference-counted body.
struct TJPEGData {
    QByteArray bytes; // the compressed file, complete once fd is closed and arriving gone
    TFd fd;           // the file the rest of the bytes still come from
    std::shared_ptr<TArrivingBytes> arriving; // or the bytes another thread still makes
    qint64 fileSize = 0;
    QString fileName;
    bool hasData = false; // false: made from a bitmap and not compressed yet
    int width = 0;
    int height = 0;
    bool grayscale = false;
    bool multiScan = false;
    int orientation = 1; // EXIF
    QByteArray icc;

    // The complete compressed data. Throws EInOutError when the file cannot be read any more.
    const QByteArray &all()
    {
        if (arriving) {
            bytes = arriving->takeAll();
            arriving.reset();
            return bytes;
        }
        if (!fd)
            return bytes;
        QByteArray full(fileSize, Qt::Uninitialized);
        qint64 got = 0;
        while (got < fileSize) {
            const ssize_t n = ::pread(fd.get(), full.data() + got, size_t(fileSize - got), got);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const QString why = QString::fromLocal8Bit(std::strerror(errno));
                throw EInOutError(ioErrorMessage(QStringLiteral("ﾌｧｲﾙを読み込む"), fileName, why));
            }
            if (n == 0)
                break; // the file shrank since it was opened: decode what is there
            got += n;
        }
        full.truncate(got);
        bytes = std::move(full);
        fd.reset();
        return bytes;
    }
};

namespace jpegbody {

using namespace jpegc;

inline void convertThroughProfile(const void *context, const JSAMPLE *in, JSAMPLE *out, int pixels) noexcept
{
    static_cast<const TColorTransform *>(context)->apply(in, out, pixels);
}

// Points the job at the conversion from the picture's profile, when it needs one; the
// transform returned must outlive the job's run.
inline std::shared_ptr<const TColorTransform> useProfile(DecodeJob &job, const QByteArray &icc, bool wanted)
{
    job.convert = nullptr;
    job.convertContext = nullptr;
    if (!wanted || icc.isEmpty() || job.quantize || job.gray)
        return nullptr;
    auto transform = ColorTransformFor(icc, job.cmyk ? TColorInput::InvertedCmyk : TColorInput::Bgr);
    if (transform) {
        job.convert = convertThroughProfile;
        job.convertContext = transform.get();
    }
    return transform;
}

// libjpeg ran out of the memory it may use: a progressive picture too large for the budget.
[[noreturn]] inline void throwDecodeError(int code, int width, int height, qint64 budget)
{
    if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)
        throw EPictureTooLarge(width, height, budget, false);
    throw EJPEG(code);
}

} // namespace jpegbody
