#include "MainUnit.h"

#include "JpegTransform.h"
#include "Rotate.h"
#include "RotateUnit.h"
#include "StatusBarEx.h"

#include <QCoreApplication>
#include <QSpinBox>

// ---- rotation -----------------------------------------------------------------------------

void TMainForm::Rotate4Click()
{
    TRotateForm dlg(this);
    dlg.SpinEdit->setValue(m_settings.Rotate);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const int degrees = dlg.SpinEdit->value();
    RotatePicture(degrees);
    m_settings.Rotate = degrees;
}

void TMainForm::RotatePicture(int degrees)
{
    StatusBar->setGauge(0);
    QCoreApplication::processEvents();
    struct Reset {
        TMainForm *f;
        ~Reset()
        {
            f->StatusBar->setGauge(0);
            QCoreApplication::processEvents();
        }
    } reset{this};
    // Nothing on show: turning nothing would make a one-pixel grey picture out of it.
    if (!m_shown.CurrentJpeg || m_shown.CurrentJpeg->isEmpty())
        return;
    stopAnimation(); // the frame on show is the one turned
    // Events run while it turns: a picture opened (or turned) meanwhile is not this one's to change.
    const quint64 picture = m_shown.serial;
    const auto stillOurs = [&] { return !m_closing && m_shown.CurrentJpeg && m_shown.serial == picture; };
    TBitmap src;
    src.assign(*m_shown.CurrentJpeg);
    src.setPixelFormat(TPixelFormat::pf32bit);
    int lastPercent = -1;
    TBitmap dst = RotateBitmap(src, degrees, [&](int j, int rows) {
        const int percent = j * 100 / rows;
        if (percent != lastPercent) {
            lastPercent = percent;
            StatusBar->setGauge(percent);
        }
        QCoreApplication::processEvents();
        return stillOurs();
    });
    if (!stillOurs())
        return;
    // A JPEG turned by quarters only can still be saved from its file without loss.
    m_shown.turnedBy(degrees);
    m_shown.CurrentJpeg->assign(dst);
    Image1->resizeToPixels(QSize(m_shown.CurrentJpeg->width(), m_shown.CurrentJpeg->height()));
    Image1->picture().assign(m_shown.CurrentJpeg.get());
}
