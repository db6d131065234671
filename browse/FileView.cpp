/*
 * Shows one folder's items in two views that share a TFileModel and one selection model. The
 * QListView shows large icons, small icons or a list; the QTreeView shows a four-column report.
 * SetFolder and Refresh create a Job that reads, filters by Mask and sorts the items on a worker
 * thread. apply() installs the rows on the user-interface thread, but only for the current,
 * unstopped job that has not yet been applied. A job waits until the view is on screen before
 * reading. Mouse and key events on the views start drags, open the context menu and report to the
 * callbacks.
 */
#include "FileView.h"

#include "DRPCOMEX.h"
#include "Exceptions.h"
#include "JobDone.h"
#include "ShView.h"
#include "ShellIcons.h"
#include "Workers.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <numeric>

// Static, so every TFileView shares it. SortColumn flips an entry before sorting and apply resets
// all four to 1. As a result, the first click on a column after a listing sorts it descending.
int TFileView::ColumnSign[4] = {1, 1, 1, 1};

QString SizeText(int64_t size)
{
    // Kilobytes are size/1024 + 1, right-aligned in 8 places. For example, 0 bytes shows 1KB and
    // 2048 bytes shows 3KB.
    return QString::asprintf("%8lldKB", static_cast<long long>(size) / 1024 + 1);
}

QString DateText(int64_t secondsSinceEpoch)
{
    const time_t t = time_t(secondsSinceEpoch);
    struct tm local {};
    // A time localtime_r cannot convert shows as empty text.
    if (!localtime_r(&t, &local))
        return QString();
    // The year is shown as two digits (tm_year % 100), followed by month, day, hour and minute.
    return QString::asprintf("%02d/%02d/%02d %02d:%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour, local.tm_min);
}

bool MaskShows(const QStringList &mask, const QString &name, bool folder)
{
    // An empty mask shows everything and folders are always shown. Otherwise the extension,
    // including its dot, must equal a mask entry. For example, ".txt" matches "a.TXT"; "a.tar.gz"
    // is compared as ".gz"; a name without a dot is hidden.
    if (mask.isEmpty() || folder)
        return true;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot);
    // ASCII case only: "É" and "é" are different extensions, as they are to the file system.
    const auto asciiEqual = [](QStringView a, QStringView b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            // Only A–Z are folded, by adding 32; every other code unit must match exactly.
            char16_t x = a[i].unicode(), y = b[i].unicode();
            if (x >= 'A' && x <= 'Z')
                x = char16_t(x + 32);
            if (y >= 'A' && y <= 'Z')
                y = char16_t(y + 32);
            if (x != y)
                return false;
        }
        return true;
    };
    return std::any_of(mask.begin(), mask.end(), [&](const QString &m) { return asciiEqual(extension, m); });
}

// ---- the rows -------------------------------------------------------------------------------

namespace {

const char *const kCaptions[4] = {"名前", "ｻｲｽﾞ", "ﾌｧｲﾙの種類", "更新日時"};
// The report's starting column widths in pixels: name, size, type, date.
const int kWidths[4] = {120, 60, 120, 120};
// A listing that takes longer than this is left to fill in when it is read.
constexpr int kWaitMs = 20;

// One listed item. type indexes the model's types (-1 for none), and found says whether size and
// mtime were read.
struct TFileRow {
    TIdList id;
    QString name;
    int type = -1;
    TIconKind kind = TIconKind::File;
    bool folder = false, link = false, found = false;
    int64_t size = 0, mtime = 0;
    uint32_t rank = 0; // place in the namespace's order of names
};

} // namespace

// A flat four-column table over rows. The rename and thumbnail callbacks are set by TFileView, and
// readOnly blocks editing.
class TFileModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    std::vector<TFileRow> rows;
    std::vector<TTypeNames::Type> types;
    std::vector<int> typeRank; // types in the order of their names
    bool readOnly = false;
    std::function<bool(int, const QString &)> rename;
    // A file's picture in place of its type's icon, when there is one at hand.
    std::function<QPixmap(int)> thumbnail;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // No row has children, so both views show a flat list.
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 4; }

    QString text(const TFileRow &r, int column) const
    {
        switch (column) {
        case 0:
            return r.name;
        case 1:
            // Rows without find data show empty size and date texts.
            return r.found ? SizeText(r.size) : QString();
        case 2:
            return r.type >= 0 && size_t(r.type) < types.size() ? types[size_t(r.type)].name : QString();
        case 3:
            return r.found ? DateText(r.mtime) : QString();
        default:
            return QString();
        }
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || size_t(index.row()) >= rows.size())
            return {};
        const TFileRow &r = rows[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return text(r, index.column());
        case Qt::DecorationRole:
            if (index.column() != 0)
                return {};
            // Icon choice, in order: kinds other than Folder or File get their node icon, then a
            // thumbnail for non-folders, then the type's icon, and finally a generic file or
            // folder icon.
            if (r.kind != TIconKind::Folder && r.kind != TIconKind::File)
                return ShellIcons::NodeIcon(r.kind);
            if (thumbnail && !r.folder)
                if (const QPixmap picture = thumbnail(index.row()); !picture.isNull())
                    return picture;
            if (r.type >= 0 && size_t(r.type) < types.size())
                return ShellIcons::TypeIcon(types[size_t(r.type)].iconName, types[size_t(r.type)].genericIconName,
                                            r.folder, r.link);
            return ShellIcons::TypeIcon(QString(), QString(), r.folder, r.link);
        case Qt::TextAlignmentRole:
            return index.column() == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromUtf8(kCaptions[section]);
        if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == 1)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // Only the name column becomes editable, and only when the view is not read-only.
        if (index.isValid() && index.column() == 0 && !readOnly)
            f |= Qt::ItemIsEditable;
        return f;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Edits go to the rename callback. dataChanged is emitted even when the rename fails, so
        // the view reads back the name it actually has.
        if (role != Qt::EditRole || index.column() != 0 || !rename)
            return false;
        const bool ok = rename(index.row(), value.toString());
        emit dataChanged(index, index);
        return ok;
    }

    // The rows replaced are handed back: a large folder's are let go off this thread.
    std::vector<TFileRow> replace(std::vector<TFileRow> newRows, std::vector<TTypeNames::Type> newTypes)
    {
        // After the swap, newRows holds the old rows. They are returned so the caller can free a
        // large list off this thread.
        beginResetModel();
        rows.swap(newRows);
        types = std::move(newTypes);
        rankTypes();
        endResetModel();
        return newRows;
    }

    int addType(const TTypeNames::Type &type)
    {
        // A type equal in name, icon name and folder flag is reused. New types are appended, so
        // indexes held by existing rows stay valid.
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i].name == type.name && types[i].iconName == type.iconName && types[i].folder == type.folder)
                return int(i);
        types.push_back(type);
        rankTypes();
        return int(types.size() - 1);
    }

    void rankTypes()
    {
        // typeRank[i] is type i's place in locale order of names; equal names keep index order.
        // For example, names b, a, c give typeRank 1, 0, 2.
        std::vector<int> order(types.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return QString::localeAwareCompare(types[size_t(a)].name, types[size_t(b)].name) < 0;
        });
        typeRank.assign(types.size(), 0);
        for (size_t i = 0; i < order.size(); ++i)
            typeRank[size_t(order[i])] = int(i);
    }

    // Reorders the rows by a comparison of two of them; the selection follows its items.
    template <typename Less> void sortRows(Less less)
    {
        // Sorts row indexes stably, moves the rows into that order, and records newRowOf[old] =
        // new. For example, A, B, C sorted to C, A, B gives order 2, 0, 1 and newRowOf 1, 2, 0.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<uint32_t> order(rows.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return less(rows[a], rows[b]); });
        std::vector<int> newRowOf(rows.size());
        std::vector<TFileRow> sorted;
        sorted.reserve(rows.size());
        for (size_t i = 0; i < order.size(); ++i) {
            newRowOf[order[i]] = int(i);
            sorted.push_back(std::move(rows[order[i]]));
        }
        rows.swap(sorted);
        // The persistent indexes still carry the old row numbers here; newRowOf moves them, so the
        // selection and current item follow their rows.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &i : before)
            after.append(index(newRowOf[size_t(i.row())], i.column()));
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
};

// Every item of the icon and list views takes its grid cell: the views ask one item for its
// size (uniform sizes, for speed), and the first item's own would cut every longer name.
class TCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The size every item reports; while it is invalid, the default size hint is used.
    QSize cell;
    // The picture's box above the name, when set: pictures of any shape sit in its middle, and
    // every name on the same line.
    QSize decoration;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return cell.isValid() ? cell : QStyledItemDelegate::sizeHint(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only top-decorated items (icon mode) get the fixed picture box, so names line up under
        // pictures of any shape.
        if (decoration.isValid() && option->decorationPosition == QStyleOptionViewItem::Top)
            option->decorationSize = decoration;
    }
};

// ---- listing --------------------------------------------------------------------------------

struct TFileView::Job {
    // The list view's columns are as wide as the widest name: measuring every name would hold
    // the window up, so the few that look widest (a wide character counting twice) are measured.
    void findLongest()
    {
        // Weighs each name by counting code units at or above 0x1100 as two. For example, two such
        // characters weigh 4, more than "abc" at 3.
        std::vector<std::pair<int, uint32_t>> weights;
        weights.reserve(rows.size());
        for (uint32_t i = 0; i < rows.size(); ++i) {
            int w = 0;
            for (const QChar c : rows[i].name)
                w += c.unicode() >= 0x1100 ? 2 : 1;
            weights.emplace_back(w, i);
        }
        // At most 24 names are kept, and partial_sort orders only those.
        const size_t n = std::min<size_t>(weights.size(), 24);
        std::partial_sort(weights.begin(), weights.begin() + qsizetype(n), weights.end(),
                          [](const auto &a, const auto &b) { return a.first > b.first; });
        for (size_t i = 0; i < n; ++i)
            longest.append(rows[weights[i].second].name);
    }

    TIdList folderList;
    QStringList mask;
    // Set by the user-interface thread when the job is replaced or the view is destroyed.
    // EnumItems checks it, and apply drops a stopped job.
    std::atomic<bool> stop{false};
    TJobDone done;
    // Prevents launch() from starting the same job twice.
    bool launched = false; // handed to a reading thread
    // Set once apply has installed this job's result. After that, WaitFilled returns at once and a
    // second apply does nothing.
    bool applied = false;
    bool ok = false;
    // Moved into the view by apply on success; its parsing names give the rows' paths.
    std::unique_ptr<TShellFolder> folder;
    std::vector<TFileRow> rows;
    std::vector<TTypeNames::Type> types;
    QStringList longest; // the names likely the widest

    // Off the user-interface thread: everything the rows show, read and sorted. A failure
    // (no memory for a huge folder) is a folder that could not be read.
    void run()
    {
        // Any exception clears the result to a failed read. done.finish runs either way, so a
        // WaitFilled waiter always wakes.
        try {
            read();
        } catch (...) {
            ok = false;
            rows.clear();
            types.clear();
        }
        done.finish();
    }

    void read()
    {
        const std::unique_ptr<TShellFolder> desktop = TShellFolder::Desktop();
        if (desktop)
            folder =
                IdListSize(folderList.get()) <= 2 ? TShellFolder::Desktop() : desktop->BindToObject(folderList.get());
        std::vector<TShellItem> items;
        // Hidden items are listed too. stop lets a replaced read end early.
        ok = folder && folder->EnumItems(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                                         TShellFolder::kWantNames | TShellFolder::kWantDetails, items, &stop);
        if (ok) {
            // The mask is applied before sorting, so rank numbers only the rows that are shown.
            items.erase(std::remove_if(items.begin(), items.end(),
                                       [&](const TShellItem &i) { return !MaskShows(mask, i.name, i.folder); }),
                        items.end());
            // rank records the position after SortItems, so sorting column 0 by rank restores the
            // namespace's order.
            folder->SortItems(items);
            TTypeNames names;
            rows.reserve(items.size());
            // A file-system folder decides the icon kind from the folder flag alone; virtual
            // folders ask IconKindOf for each item.
            const bool plain = !folder->Path().isEmpty(); // a file-system folder: no virtual items
            for (size_t i = 0; i < items.size(); ++i) {
                TShellItem &item = items[i];
                TFileRow row;
                row.kind =
                    plain ? (item.folder ? TIconKind::Folder : TIconKind::File) : folder->IconKindOf(item.id.get());
                // names.Of returns an index into names.Types(), which becomes the model's types
                // list.
                row.type = names.Of(item.name, item.folder);
                row.folder = item.folder;
                row.link = item.link;
                row.found = item.found;
                row.size = item.size;
                row.mtime = item.mtime;
                row.rank = uint32_t(i);
                row.name = std::move(item.name);
                row.id = std::move(item.id);
                rows.push_back(std::move(row));
            }
            types = names.Types();
            findLongest();
        }
    }
};

TFileView::TFileView(QWidget *parent) : QWidget(parent)
{
    resize(200, 200);
    m_model = new TFileModel(this);
    // Name edits in either view end in RenameItem.
    m_model->rename = [this](int row, const QString &name) { return RenameItem(row, name); };
    m_model->thumbnail = [this](int row) {
        // Thumbnails are offered only in large-icon style with a source set.
        if (!m_thumbs || m_style != TViewStyle::vsIcon)
            return QPixmap();
        return m_thumbs->thumbnail(GetItemPath(row));
    };
    m_selection = new QItemSelectionModel(m_model, this);

    m_icons = new QListView(this);
    m_details = new QTreeView(this);
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_icons), static_cast<QAbstractItemView *>(m_details)}) {
        // setModel creates a selection model of its own. It is replaced by the shared one and
        // deleted, so switching styles keeps the selection.
        QItemSelectionModel *own = (view->setModel(m_model), view->selectionModel());
        view->setSelectionModel(m_selection);
        delete own;
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Editing starts only from the edit key; clicks and double-clicks never open the editor.
        view->setEditTriggers(QAbstractItemView::EditKeyPressed);
        // The view is filtered for key presses and its viewport for mouse events.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::clicked, this, Guarded([this] {
                    if (OnClick)
                        OnClick();
                }));
        connect(view, &QAbstractItemView::doubleClicked, this, Guarded([this] { doubleClicked(); }));
    }
    // Uniform sizes are safe because the delegate's fixed cell gives every item the same size.
    m_icons->setUniformItemSizes(true);
    m_cells = new TCellDelegate(m_icons);
    m_icons->setItemDelegate(m_cells);
    // Large folders are laid out 2000 items at a time.
    m_icons->setLayoutMode(QListView::Batched);
    m_icons->setBatchSize(2000);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setMovement(QListView::Static);
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
    // The report never sorts itself; header clicks go to SortColumn, which reorders the model.
    m_details->setSortingEnabled(false);
    m_details->setAllColumnsShowFocus(true);
    QHeaderView *header = m_details->header();
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    for (int c = 0; c < 4; ++c)
        header->resizeSection(c, kWidths[c]);
    connect(header, &QHeaderView::sectionClicked, this, Guarded([this](int column) { SortColumn(column); }));

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_icons);
    m_stack->addWidget(m_details);
    SetViewStyle(TViewStyle::vsIcon);
}

TFileView::~TFileView()
{
    // Stopping the job makes any later apply of it return without effect. A wait cursor still set
    // is removed.
    if (m_job)
        m_job->stop.store(true);
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
}

void TFileView::SetViewStyle(TViewStyle style)
{
    m_style = style;
    // The report only switches pages; the icon view's settings stay as they were.
    if (style == TViewStyle::vsReport) {
        m_stack->setCurrentWidget(m_details);
        return;
    }
    const bool large = style == TViewStyle::vsIcon;
    m_icons->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    // Large icons are kThumbnailSide square when a thumbnail source is set, otherwise 32.
    const int largeSide = m_thumbs ? kThumbnailSide : 32;
    m_icons->setIconSize(large ? QSize(largeSide, largeSide) : QSize(16, 16));
    fitGrid();
    m_icons->setWordWrap(large);
    m_icons->setTextElideMode(large ? Qt::ElideMiddle : Qt::ElideRight);
    // Small icons run across and wrap; the list runs down in columns.
    m_icons->setFlow(style == TViewStyle::vsList ? QListView::TopToBottom : QListView::LeftToRight);
    m_icons->setWrapping(true);
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    m_stack->setCurrentWidget(m_icons);
}

void TFileView::fitGrid()
{
    const QFontMetrics metrics(m_icons->font());
    QSize grid;
    // Large icons: a width of at least 88, and a height of the icon plus 8 plus two lines of text.
    // For example, side 32 with a 16-pixel line gives 88×72.
    if (m_style == TViewStyle::vsIcon) {
        // Two lines of name below the icon.
        const int side = m_thumbs ? kThumbnailSide : 32;
        grid = QSize(std::max(88, side + 16), side + 8 + 2 * metrics.height());
    } else {
        int widest = 0;
        for (const QString &name : m_longest)
            widest = std::max(widest, metrics.horizontalAdvance(name));
        // List and small icons: the widest measured name plus 30, kept within 60..320. For
        // example, a name 400 wide gives 320.
        grid = QSize(std::clamp(widest + 16 + 14, 60, 320), std::max(18, metrics.height() + 3));
    }
    // Each item is 4×2 smaller than its grid cell, leaving a gap between neighbours.
    m_cells->cell = grid - QSize(4, 2);
    m_cells->decoration = m_style == TViewStyle::vsIcon && m_thumbs ? QSize(kThumbnailSide, kThumbnailSide) : QSize();
    m_icons->setGridSize(grid);
}

void TFileView::SetRowSelect(bool on)
{
    m_details->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TFileView::SetGridLines(bool on)
{
    m_details->setStyleSheet(on ? QStringLiteral("QTreeView::item { border-bottom: 1px solid palette(mid); "
                                                 "border-right: 1px solid palette(mid); }")
                                : QString());
}

void TFileView::SetHotTrack(bool on)
{
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_icons), static_cast<QAbstractItemView *>(m_details)})
        view->setMouseTracking(on), view->viewport()->setAttribute(Qt::WA_Hover, on);
}

void TFileView::SetReadOnly(bool on)
{
    // Blocks both the editable flag and RenameItem.
    m_model->readOnly = on;
}

QAbstractItemView *TFileView::currentView() const
{
    return m_style == TViewStyle::vsReport ? static_cast<QAbstractItemView *>(m_details) : m_icons;
}

void TFileView::SetMask(const QStringList *mask)
{
    // A null mask keeps the current one. The mask is copied at the next startFill, so it applies
    // from the next SetFolder or Refresh.
    if (mask)
        Mask = *mask;
}

PCItemIDList TFileView::FolderIdList() const
{
    // The current job's folder, which may still be unlisted.
    return m_job ? m_job->folderList.get() : nullptr;
}

void TFileView::SetThumbnails(TThumbnailSource *source)
{
    m_thumbs = source;
    if (source)
        source->onReady = [this](const QString &path) {
            // Only a row of this folder by that name: the list may have changed meanwhile.
            const QString name = QFileInfo(path).fileName();
            for (size_t row = 0; row < m_model->rows.size(); ++row)
                if (m_model->rows[row].name == name && GetItemPath(int(row)) == path) {
                    const QModelIndex at = m_model->index(int(row), 0);
                    emit m_model->dataChanged(at, at, {Qt::DecorationRole});
                    return;
                }
        };
    // Reapplying the style brings the icon size and grid in line with the thumbnail setting.
    SetViewStyle(m_style); // the icon size follows
}

void TFileView::SetFolder(PCItemIDList absolute)
{
    if (!absolute)
        return;
    // Pending thumbnail requests of the old folder are dropped.
    if (m_thumbs)
        m_thumbs->forgetRequests();
    TIdList copy(IdListConcat(absolute, nullptr));
    // When the id list cannot be copied, the current folder and job stay as they are.
    if (!copy)
        return;
    if (m_job)
        m_job->stop.store(true);
    m_job = std::make_shared<Job>();
    m_job->folderList = std::move(copy);
    startFill();
}

void TFileView::Refresh()
{
    if (!m_job)
        return;
    // The folder is read again from a copy of its id list; the old job keeps its own.
    TIdList copy(IdListConcat(m_job->folderList.get(), nullptr));
    if (!copy)
        return;
    m_job->stop.store(true);
    m_job = std::make_shared<Job>();
    m_job->folderList = std::move(copy);
    startFill();
}

void TFileView::startFill()
{
    // The mask is copied into the job, so later changes to Mask do not affect a read under way.
    m_job->mask = Mask;
    // A list not on screen is read when it comes on screen or is waited for: at start-up the
    // pane is closed, and the first picture has the second core to itself.
    if (!onScreen())
        return;
    launch(m_job);
    // Waits up to kWaitMs. A slower read sets the wait cursor once; apply removes it.
    if (!WaitFilled(kWaitMs) && !m_waitCursor) {
        m_waitCursor = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void TFileView::launch(const std::shared_ptr<Job> &job)
{
    // Each job is started at most once, whichever of startFill, showEvent, resizeEvent or
    // WaitFilled comes first.
    if (job->launched)
        return;
    job->launched = true;
    QPointer<TFileView> self(this);
    // The worker and the posted apply each hold the job, so it lives until both are done, even
    // after SetFolder replaces it.
    RunOnWorker(*QThreadPool::globalInstance(), [job, self] {
        job->run();
        PostToWindow(self, [self, job] { self->apply(job); });
    });
}

bool TFileView::onScreen() const
{
    // A closed pane keeps its controls visible, in no room at all.
    return isVisible() && !visibleRegion().isEmpty();
}

void TFileView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A job deferred while the view was hidden starts once the view is shown with room on screen.
    if (m_job && !m_job->applied && onScreen())
        launch(m_job);
}

void TFileView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_job && !m_job->applied && onScreen())
        launch(m_job);
}

bool TFileView::Filling() const
{
    // True from SetFolder until apply, including while the read is deferred.
    return m_job && !m_job->applied;
}

bool TFileView::WaitFilled(int ms)
{
    // A local copy keeps the job alive for this call. A deferred job is started here. On time-out
    // it returns false with nothing applied. Otherwise the result is applied now, and the posted
    // apply later finds applied set.
    const std::shared_ptr<Job> job = m_job;
    if (!job || job->applied)
        return true;
    launch(job);
    if (!job->done.wait(ms))
        return false;
    apply(job);
    return true;
}

namespace {

// Freeing a hundred thousand rows takes a while; the window need not wait for it.
void letGo(std::vector<TFileRow> rows)
{
    // Fewer than 2000 rows are freed here on return; larger lists are handed to a worker to free.
    if (rows.size() < 2000)
        return;
    auto old = std::make_shared<std::vector<TFileRow>>(std::move(rows));
    RunOnWorker(*QThreadPool::globalInstance(), [old]() mutable { old.reset(); });
}

} // namespace

void TFileView::apply(const std::shared_ptr<Job> &job)
{
    // Ignores a job that is no longer current, one already applied by WaitFilled or the posted
    // call, and one that was stopped.
    if (job != m_job || job->applied || job->stop.load())
        return;
    job->applied = true;
    if (m_waitCursor) {
        m_waitCursor = false;
        QApplication::restoreOverrideCursor();
    }
    if (!job->ok) {
        // Rows of another folder would give wrong paths under this one.
        letGo(m_model->replace({}, {}));
        if (m_tree)
            m_tree->FolderFailed();
    } else {
        std::fill(std::begin(ColumnSign), std::end(ColumnSign), 1);
        m_folder = std::move(job->folder);
        // Sort directions reset, the folder and rows are taken over, and the old rows are freed by
        // letGo.
        letGo(m_model->replace(std::move(job->rows), std::move(job->types)));
        m_longest = std::move(job->longest);
        // The grid depends on the new longest names; the report has no grid, and SetViewStyle
        // recomputes it when the style changes.
        if (m_style != TViewStyle::vsReport)
            fitGrid();
        if (m_tree)
            m_tree->FolderListed();
    }
    if (OnFilled)
        OnFilled();
}

// ---- reading the rows -----------------------------------------------------------------------

int TFileView::Count() const
{
    return int(m_model->rows.size());
}

QString TFileView::ItemText(int row, int column) const
{
    if (row < 0 || row >= Count())
        return QString();
    return m_model->text(m_model->rows[size_t(row)], column);
}

PCItemIDList TFileView::ItemData(int row) const
{
    return row >= 0 && row < Count() ? m_model->rows[size_t(row)].id.get() : nullptr;
}

bool TFileView::ItemIsLink(int row) const
{
    return row >= 0 && row < Count() && m_model->rows[size_t(row)].link;
}

QString TFileView::GetItemPath(int row) const
{
    const PCItemIDList id = ItemData(row);
    // The path is the folder's parsing name for the row's id; empty without a listed folder or a
    // valid row.
    if (!m_folder || !id)
        return QString();
    return m_folder->GetDisplayNameOf(id, SHGDN_FORPARSING);
}

int TFileView::Selected() const
{
    // The current item if it is selected, else the first fully selected row, else the row of the
    // first selected cell, else -1.
    const QModelIndex current = m_selection->currentIndex();
    if (current.isValid() && m_selection->isSelected(current))
        return current.row();
    const QModelIndexList rows = m_selection->selectedRows();
    if (!rows.isEmpty())
        return rows.first().row();
    const QModelIndexList cells = m_selection->selectedIndexes();
    return cells.isEmpty() ? -1 : cells.first().row();
}

void TFileView::SetSelected(int row)
{
    if (row < 0 || row >= Count()) {
        m_selection->clear();
        return;
    }
    // Selects the whole row and makes it current; a row out of range clears the selection.
    m_selection->setCurrentIndex(m_model->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QString TFileView::GetSelectedPath() const
{
    return GetItemPath(Selected());
}

QStringList TFileView::SelectedPaths() const
{
    QList<int> rows;
    // Each selected cell gives its row, so rows are sorted and deduplicated.
    for (const QModelIndex &i : m_selection->selectedIndexes())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList paths;
    for (const int row : rows) {
        const QString path = GetItemPath(row);
        // Only paths starting with '/' are kept, which drops items without a local file path.
        if (path.startsWith(QLatin1Char('/')))
            paths << path;
    }
    return paths;
}

// ---- sorting, renaming, opening -------------------------------------------------------------

void TFileView::SortColumn(int column)
{
    if (column < 0 || column > 3)
        return;
    ColumnSign[column] = -ColumnSign[column];
    const int sign = ColumnSign[column];
    const auto byRank = [](const TFileRow &a, const TFileRow &b) { return a.rank < b.rank; };
    // A row without find data shows empty texts, which come before every other text.
    const auto timeOf = [](const TFileRow &r) { return r.found ? r.mtime : INT64_MIN; };
    const auto sizeOf = [](const TFileRow &r) { return r.found ? r.size : INT64_C(-1); };
    const auto typeOf = [this](const TFileRow &r) {
        // Types order by the locale rank of their names; a row without a type sorts first.
        return r.type >= 0 && size_t(r.type) < m_model->typeRank.size() ? m_model->typeRank[size_t(r.type)] : -1;
    };
    const auto by = [&](auto key) {
        m_model->sortRows([&](const TFileRow &a, const TFileRow &b) {
            const auto x = key(a), y = key(b);
            // Ties fall back to namespace rank in ascending order, so equal keys keep a stable
            // order in either direction.
            if (x != y)
                return sign > 0 ? x < y : y < x;
            return byRank(a, b);
        });
    };
    switch (column) {
    case 0:
        by([](const TFileRow &r) { return int64_t(r.rank); });
        break;
    case 1:
        by(sizeOf);
        break;
    case 2:
        by(typeOf);
        break;
    default:
        by(timeOf);
        break;
    }
    // The header shows the direction just applied.
    m_details->header()->setSortIndicatorShown(true);
    m_details->header()->setSortIndicator(column, sign > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

bool TFileView::RenameItem(int row, const QString &name)
{
    if (!m_folder || row < 0 || row >= Count() || m_model->readOnly)
        return false;
    TFileRow &r = m_model->rows[size_t(row)];
    // SetNameOf returns the new id; a null id leaves the row unchanged and reports failure.
    TIdList renamed = m_folder->SetNameOf(r.id.get(), name);
    if (!renamed)
        return false;
    // The tree is told while r.id still holds the old id.
    if (m_tree && r.folder)
        m_tree->ItemRenamed(r.id.get(), renamed.get());
    r.id = std::move(renamed);
    // The name shown is read back from the folder, not taken from what was typed.
    r.name = m_folder->GetDisplayNameOf(r.id.get(), SHGDN_NORMAL);
    // The type follows the new extension.
    TTypeNames names;
    const int type = names.Of(r.name, r.folder);
    // The fresh TTypeNames indexes only its own list; addType maps that type into the model's
    // list.
    r.type = m_model->addType(names.Types()[size_t(type)]);
    return true;
}

void TFileView::doubleClicked()
{
    // OnDblClick runs first, even when nothing is selected.
    if (OnDblClick)
        OnDblClick();
    const int row = Selected();
    const PCItemIDList id = ItemData(row);
    if (!id || !m_folder)
        return;
    // Folders, and items with file-system descendants, open in the tree. Other local files open
    // with the desktop's default program, but only when FileExecute is set.
    if (m_folder->GetAttributesOf(id, SFGAO_FOLDER | SFGAO_FILESYSANCESTOR) && m_tree) {
        m_tree->SelectChild(id);
    } else if (FileExecute) {
        const QString path = GetItemPath(row);
        if (path.startsWith(QLatin1Char('/')))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
}

bool TFileView::eventFilter(QObject *watched, QEvent *event)
{
    const bool onItems = watched == m_icons->viewport() || watched == m_details->viewport();
    if (onItems && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool onItem = currentView()->indexAt(mouse->position().toPoint()).isValid();
        // Only a left press on an item arms a drag; any other press clears it.
        m_dragStart = mouse->button() == Qt::LeftButton && onItem ? mouse->position().toPoint() : QPoint();
        if (OnMouseDown)
            OnMouseDown(mouse->button(), mouse->globalPosition().toPoint());
    } else if (onItems && event->type() == QEvent::MouseMove && DropSource && !m_dragStart.isNull()) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
            // Clearing the start point allows one drag per press. The event is consumed only when
            // a drag actually ran.
            m_dragStart = QPoint();
            const QStringList paths = SelectedPaths();
            if (!paths.isEmpty()) {
                DropSource->Drag(this, paths);
                return true;
            }
        }
    } else if (onItems && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        m_dragStart = QPoint();
        // The menu opens on right-button release, for the selected local paths only, and needs a
        // listed folder.
        if (mouse->button() == Qt::RightButton && ContextMenu && m_folder) {
            const QStringList paths = SelectedPaths();
            if (!paths.isEmpty()) {
                ContextMenu->Popup(window(), paths, mouse->globalPosition().toPoint());
                return true;
            }
        }
    } else if (event->type() == QEvent::KeyPress && OnKeyDown && (watched == m_icons || watched == m_details)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key presses on either view are reported but still passed on, so the view handles them
        // too.
        OnKeyDown(key->key(), key->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}
