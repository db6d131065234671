// The file list's large icons show the pictures: made by the thumbnail queue, shared with the
// desktop's cache; an archive shows its first page, taken out into the private folder.
#include "MainUnit.h"

#include "ARCHIVES.h"
#include "AppPaths.h"
#include "Picture.h"
#include "ShView.h"
#include "ThumbnailQueue.h"
#include "Thumbnailer.h"
#include "ToolbarIcons.h"

#include <QCollator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Whether a name is one of a picture the viewer opens: JPEG, or a plug-in's format.
bool pictureName(const QString &name)
{
    if (ExtensionKind(name) == TExtKind::Jpeg)
        return true;
    const QString ext = AsciiUpper(ExtractFileExt(name));
    return !ext.isEmpty() && AsciiUpper(TPicture::graphicFilter()).contains(ext);
}

// The first picture of an archive in the order of its names, numbers by their value (a
// comic's cover), as a thumbnail; null for an archive that cannot be read or asks a password.
// Runs on a thumbnail worker; throws what the archiver throws (a missing module).
QImage archiveCover(const QString &archive, int edge, const QString &privateFolder)
{
    QTemporaryDir out(privateFolder + QStringLiteral("cover-XXXXXX"));
    if (!out.isValid())
        return {};
    // No command line of the modules carries a quote: such an archive is read through a link of
    // a plain name.
    QString source = archive;
    if (archive.contains(QLatin1Char('"'))) {
        const QString suffix = QFileInfo(archive).suffix();
        source = out.path() + QStringLiteral("/archive.") + suffix;
        if (suffix.contains(QLatin1Char('"')) || !QFile::link(archive, source))
            return {};
    }
    TArchiveFile file;
    file.setFileName(source);
    if (!file.OpenArchive(0, 0))
        return {};
    QStringList pages;
    ArcIndividualInfo info;
    for (int r = file.FindFirst(QStringLiteral("*.*"), info); r == 0; r = file.FindNext(info)) {
        const QString name = QString::fromUtf8(info.szFileName);
        if (pictureName(name) && ExtensionKind(name) != TExtKind::Jpz)
            pages.append(name);
    }
    file.CloseArchive();
    if (pages.isEmpty())
        return {};
    QCollator order;
    order.setNumericMode(true);
    const QString cover = *std::min_element(pages.begin(), pages.end(), [&](const QString &a, const QString &b) {
        return order.compare(a, b) < 0;
    });
    TArchiveFile take;
    take.setFileName(source);
    take.Options().x = 0;
    take.Options().n = 0;
    const QStringList files{cover};
    if (take.Extract(0, out.path() + QLatin1Char('/'), &files) != 0)
        return {};
    return MakeThumbnail(out.path() + QLatin1Char('/') + cover.mid(cover.lastIndexOf(QLatin1Char('/')) + 1), edge)
        .image;
}

} // namespace

void TMainForm::buildThumbnails()
{
    // Device pixels: crisp at the screen's scale (256 at scale 2).
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const int edge = int(std::lround(TFileView::kThumbnailSide * std::max<qreal>(scale, 1.0)));
    m_thumbnails = new TThumbnailQueue(
        this, edge, [this](const QString &path) { return thumbnailKind(path); }, TFileView::kThumbnailSide);
    m_thumbnails->setLockPicture([edge] {
        QPixmap lock = ThemeIcon("dialog-password").pixmap(QSize(edge, edge) / 2);
        lock.setDevicePixelRatio(qreal(edge) / TFileView::kThumbnailSide);
        return lock;
    });
    m_thumbnails->setArchiveCover(
        [](const QString &archive, int side) { return archiveCover(archive, side, TempFolder()); });
    FileView1->SetThumbnails(m_thumbnails);
}

TThumbKind TMainForm::thumbnailKind(const QString &path)
{
    switch (ExtensionKind(path)) {
    case TExtKind::Jpeg:
        return TThumbKind::Picture;
    case TExtKind::Jpz:
        return TThumbKind::Locked;
    case TExtKind::Archive:
        LoadPlugins(); // its pages may be of any format
        return TThumbKind::Archive;
    case TExtKind::Other:
        break;
    }
    // The other formats are the plug-ins': they are loaded before one is asked for.
    LoadPlugins();
    return pictureName(path) ? TThumbKind::Picture : TThumbKind::None;
}
