// "情報": the picture on show, its file and what the camera wrote, in a window of its own.
#include "MainUnit.h"

#include "Animation.h"
#include "InfoForm.h"
#include "Magic.h"
#include "PhotoInfo.h"

#include <QFile>
#include <QFileInfo>

void TMainForm::InfoMenuClick()
{
    if (!m_info)
        m_info = new TInfoForm(this);
    m_info->setFacts(pictureFacts());
    m_info->show();
    m_info->raise();
    m_info->activateWindow();
}

void TMainForm::refreshInfo()
{
    // Open, it follows the picture on show.
    if (m_info && m_info->isVisible())
        m_info->setFacts(pictureFacts());
}

TPictureFacts TMainForm::pictureFacts() const
{
    TPictureFacts f;
    if (m_shown.CurrentJpeg) {
        f.width = m_shown.CurrentJpeg->width();
        f.height = m_shown.CurrentJpeg->height();
    }
    if (m_animation && m_animation->active() && m_animation->frames() > 0)
        f.frames = m_animation->frames();
    f.path = m_shown.CurrentFile;
    const QFileInfo fi(f.path);
    if (f.path.isEmpty() || !fi.isFile())
        return f; // a capture, or an archive's page read and gone: the picture alone
    f.bytes = fi.size();
    f.modified = fi.lastModified();
    QFile file(f.path);
    if (!file.open(QIODevice::ReadOnly))
        return f;
    // The EXIF block sits in the first segments; 256 KB hold it with a large preview. What the
    // file is comes from the same bytes.
    const QByteArray head = file.read(256 * 1024);
    const TMagicFormat format = SniffFormat(head);
    f.format = FormatName(format);
    f.photo = ReadPhotoInfo(head);
    if (format == TMagicFormat::Jpeg) {
        try {
            TJPEGImage header; // the header only: no pixels are decoded
            header.loadFromFile(f.path);
            f.depth = header.grayscale() ? QStringLiteral("8 ﾋﾞｯﾄ (ｸﾞﾚｰ)") : QStringLiteral("8 ﾋﾞｯﾄ x 3");
            f.profile = ProfileName(header.iccProfile());
        } catch (const std::exception &) {
            // The picture on show was read; what its header says again is only for the words.
        }
    }
    return f;
}
