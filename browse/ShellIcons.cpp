/*
 * Supplies the icons the file browser draws. Node kinds get fixed icons from the application
 * style; file types get icons from the icon theme with fallbacks, a drawn picture sheet, and a
 * link mark painted over the base. Both lookups keep function-local caches, so a repeated request
 * returns the icon built the first time. TTypeNames maps file names to indices into a list of MIME
 * type descriptions, remembering each extension key and the last answer so runs of similar names
 * skip the database. The remaining free functions adapt folder items to names, icons and ordering.
 */
#include "ShellIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

QIcon standard(QStyle::StandardPixmap which)
{
    return QApplication::style()->standardIcon(which);
}

// One icon whose Normal state is the closed picture and Selected state the open one, at 16 and 32
// pixels, so a view that draws the Selected state gets the open picture.
QIcon withOpenPicture(const QIcon &closed, const QIcon &open)
{
    QIcon icon;
    for (const int size : {16, 32}) {
        icon.addPixmap(closed.pixmap(size), QIcon::Normal);
        icon.addPixmap(open.pixmap(size), QIcon::Selected);
    }
    return icon;
}

// The mark of a symbolic link: a small white box with a bent arrow, at the lower left.
QIcon withLinkMark(const QIcon &base)
{
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        QPixmap pixmap = base.pixmap(size);
        if (pixmap.isNull())
            continue;
        // Side length in device-independent pixels, so the mark keeps its relative size on dense
        // screens; a 64-wide pixmap at ratio 2 gives s = 32.
        const qreal s = pixmap.width() / pixmap.devicePixelRatio();
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The box is 45% of the side but never under 7: 7.2 at 16, 21.6 at 48. Its half-pixel
        // offset from the left and bottom edges lets a one-pixel outline fall on whole pixels.
        const qreal box = qMax<qreal>(7, s * 0.45);
        const QRectF r(0.5, s - box - 0.5, box, box);
        p.setPen(QPen(Qt::black, qMax<qreal>(1, s / 24)));
        p.setBrush(Qt::white);
        p.drawRect(r);
        QPainterPath arrow;
        // Shaft: from near the box's lower left up and curving right, ending at the arrowhead's
        // tip height, 35% down from the top.
        arrow.moveTo(r.left() + box * 0.25, r.bottom() - box * 0.2);
        arrow.quadTo(r.left() + box * 0.25, r.top() + box * 0.35, r.right() - box * 0.25, r.top() + box * 0.35);
        p.setBrush(Qt::NoBrush);
        p.drawPath(arrow);
        QPolygonF head;
        head << QPointF(r.right() - box * 0.15, r.top() + box * 0.35)
             << QPointF(r.right() - box * 0.4, r.top() + box * 0.12)
             << QPointF(r.right() - box * 0.4, r.top() + box * 0.58);
        p.setBrush(Qt::black);
        p.drawPolygon(head);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A picture file where the desktop has no picture for it: a sheet with a sky, a sun and a hill.
QIcon drawnPictureIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Everything is laid out on a 16-unit grid scaled by m, so the 32 and 48 versions are the
        // 16-pixel picture magnified by 2 and 3.
        const qreal m = size / 16.0;
        const QRectF sheet(1.5 * m, 2.5 * m, 13 * m, 11 * m);
        p.setPen(QPen(QColor(90, 90, 90), qMax<qreal>(1, m * 0.8)));
        p.setBrush(QColor(150, 200, 245));
        p.drawRect(sheet);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 210, 60));
        p.drawEllipse(QPointF(5 * m, 6 * m), 1.6 * m, 1.6 * m);
        p.setBrush(QColor(70, 150, 70));
        QPainterPath hill;
        // The hill's outline climbs the sheet's left side to 11 units, curves across to the right
        // edge at 10.5, and closes along the bottom, filling the lower part of the sheet.
        hill.moveTo(sheet.bottomLeft());
        hill.lineTo(sheet.left(), 11 * m);
        hill.quadTo(7 * m, 6.5 * m, sheet.right(), 10.5 * m);
        hill.lineTo(sheet.bottomRight());
        hill.closeSubpath();
        p.drawPath(hill);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon ShellIcons::NodeIcon(TIconKind kind)
{
    // Keyed by kind and never cleared: each kind is built once, on its first request.
    static QHash<int, QIcon> cache;
    const auto found = cache.constFind(int(kind));
    if (found != cache.constEnd())
        return *found;
    QIcon icon;
    switch (kind) {
    case TIconKind::Desktop:
        icon = standard(QStyle::SP_DesktopIcon);
        break;
    case TIconKind::Computer:
        icon = standard(QStyle::SP_ComputerIcon);
        break;
    case TIconKind::Home:
        icon = standard(QStyle::SP_DirHomeIcon);
        break;
    case TIconKind::Drive:
        icon = standard(QStyle::SP_DriveHDIcon);
        break;
    case TIconKind::Folder:
        // Folders carry the open picture in their Selected state; GetItemIcon reads it back for
        // the small-open request.
        icon = withOpenPicture(standard(QStyle::SP_DirClosedIcon), standard(QStyle::SP_DirOpenIcon));
        break;
    case TIconKind::File:
        icon = standard(QStyle::SP_FileIcon);
        break;
    }
    cache.insert(int(kind), icon);
    return icon;
}

QIcon ShellIcons::TypeIcon(const QString &iconName, const QString &genericIconName, bool folder, bool link)
{
    static QHash<QString, QIcon> cache;
    // The key joins iconName with the folder and link flags; genericIconName is not part of it, so
    // calls sharing those three get the first call's icon. E.g. "text-plain", a file, not a link,
    // becomes "text-plain\nf-".
    const QString key = iconName + QLatin1Char('\n') + QLatin1Char(folder ? 'd' : 'f') + QLatin1Char(link ? 'l' : '-');
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // Fallback order: the style's folder icon for folders, else the theme icon by name; then the
    // theme's generic name; then, for generic images only, the drawn picture; last the style's
    // plain file icon.
    QIcon icon = folder ? standard(QStyle::SP_DirIcon) : QIcon::fromTheme(iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(genericIconName);
    if (icon.isNull() && genericIconName == QLatin1String("image-x-generic"))
        icon = drawnPictureIcon();
    if (icon.isNull())
        icon = standard(QStyle::SP_FileIcon);
    if (link)
        icon = withLinkMark(icon);
    cache.insert(key, icon);
    return icon;
}

// Appends a new entry on every call, even when an equal type is already listed, and returns its
// position; the description is cut to 80 characters.
int TTypeNames::add(const QMimeType &mime, bool folder)
{
    m_types.push_back(Type{mime.comment().left(80), mime.iconName(), mime.genericIconName(), folder});
    return int(m_types.size() - 1);
}

int TTypeNames::Of(const QString &fileName, bool folder)
{
    if (folder) {
        // The folder entry is made on first use and shared by every folder.
        if (m_folder < 0)
            m_folder = add(m_db.mimeTypeForName(QStringLiteral("inode/directory")), true);
        return m_folder;
    }
    // The last two extensions decide ("x.tar.gz"); names that differ only before them share
    // one lookup.
    const qsizetype last = fileName.lastIndexOf(QLatin1Char('.'));
    // before is the dot ahead of the last one. For "x.tar.gz", last is 5 and before is 1, giving
    // ".tar.gz". For ".bashrc", last is 0, so before stays -1 and the key is the whole name.
    const qsizetype before = last > 0 ? fileName.lastIndexOf(QLatin1Char('.'), last - 1) : -1;
    const QStringView view = last < 0 ? QStringView() : QStringView(fileName).mid(before >= 0 ? before : last);
    // Sorted names mostly share their extension with the one before.
    if (m_lastIndex >= 0 && view == m_lastKey)
        return m_lastIndex;
    const QString key = view.toString();
    auto found = m_byKey.constFind(key);
    // An unseen key is looked up by extension only, as "x" plus the key, so file contents are
    // never read and every name with that key shares the one entry.
    if (found == m_byKey.constEnd())
        found = m_byKey.insert(key,
                               add(m_db.mimeTypeForFile(QLatin1Char('x') + key, QMimeDatabase::MatchExtension), false));
    // The key is stored as a string because the view points into fileName, which does not outlive
    // the call.
    m_lastKey = key;
    m_lastIndex = *found;
    return m_lastIndex;
}

QString GetItemName(const TShellFolder &folder, PCItemIDList id, uint32_t flags, bool *ok)
{
    // A null id gives an empty name, which also reports failure through ok; ok may be null.
    QString name = id ? folder.GetDisplayNameOf(id, flags) : QString();
    if (ok)
        *ok = !name.isEmpty();
    return name;
}

QIcon GetItemIcon(PCItemIDList absolute, uint32_t flags)
{
    const TItemInFolder split = SplitIdList(absolute);
    if (!split.folder)
        return QIcon();
    const TIconKind kind = split.folder->IconKindOf(split.item.get());
    QIcon icon = ShellIcons::NodeIcon(kind);
    // Only the small-open request on a folder differs: a 16-pixel icon holding the Selected
    // picture, which NodeIcon set to the open folder.
    if (flags == SHGFI_SMALLOPEN_INDEX && kind == TIconKind::Folder) {
        QIcon open;
        open.addPixmap(icon.pixmap(16, QIcon::Selected));
        return open;
    }
    return icon;
}

int CompareItems(const TShellFolder &folder, PCItemIDList a, PCItemIDList b)
{
    // A null on either side, or both, gives -1 without asking the folder.
    if (!a || !b)
        return -1;
    return folder.CompareIDs(a, b);
}
