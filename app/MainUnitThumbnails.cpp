// The file list's large icons show the pictures: made by the thumbnail queue, shared with the
// desktop's cache.
#include "MainUnit.h"

#include "ShView.h"
#include "Picture.h"
#include "ThumbnailQueue.h"
#include "ToolbarIcons.h"

#include <QGuiApplication>

void TMainForm::buildThumbnails()
{
    // Device pixels: crisp at the screen's scale (256 at scale 2).
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const int edge = int(TFileView::kThumbnailSide * std::max<qreal>(scale, 1.0) + 0.5);
    m_thumbnails = new TThumbnailQueue(this, edge, [this](const QString &path) { return hasThumbnail(path); });
    m_thumbnails->setLockPicture(ToolbarIcon("dialog-password").pixmap(QSize(edge, edge) / 2).toImage());
    FileView1->SetThumbnails(m_thumbnails);
}

bool TMainForm::hasThumbnail(const QString &path)
{
    switch (ExtensionKind(path)) {
    case TExtKind::Jpeg:
        return true;
    case TExtKind::Jpz: // a lock, never the picture
    case TExtKind::Archive:
        return false;
    case TExtKind::Other:
        break;
    }
    // The other formats are the plug-ins': they are loaded before one is asked for.
    LoadPlugins();
    return ClassifyFile(path, TExtKind::Other) == fkPicture;
}
