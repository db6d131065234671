/*
 * Shows the shell namespace as a lazily filled tree and as a drop-down of a folder's ancestry,
 * both reading it through TShellFolder objects bound from the desktop on demand. Each tree node
 * keeps only its own relative item; absolute lists are rebuilt by concatenating items from the
 * root down, while the combo stores whole absolute lists in entries that run parallel to its
 * items. A tree selection change flows to OnChange, OnFolderSelected, the linked file list and
 * then the combo, and m_busy silences fills and notifications while the tree edits its own nodes.
 * Sub-folder marks for large or hidden folders are computed on a pool thread and posted back in
 * batches, which are dropped once a Rebuild has changed m_epoch.
 */
#include "ShView.h"

#include "DRPCOMEX.h"
#include "Exceptions.h"
#include "ShellIcons.h"
#include "Workers.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Up to this many sub-folders are looked into at once; more, in the background.
constexpr size_t kMarkHere = 256;
// The worker posts its marks in batches of this size, so a folder of 1200 children gets three
// updates, for children 0, 512 and 1024 onward, rather than one per child or one at the end.
constexpr size_t kMarkBatch = 512;

// Copies IdListSize bytes, the size this file treats as 2 for an empty list, so the bytes can
// later be read back as a list as they stand, as the combo's activated handler and insertPath do.
QByteArray bytesOf(PCItemIDList list)
{
    return QByteArray(reinterpret_cast<const char *>(list), qsizetype(IdListSize(list)));
}

// A node of the tree: its own item (relative to its parent), its name and its picture, held
// as they are rather than as variants, since a large folder makes thousands at once.
class TNode : public QTreeWidgetItem {
public:
    // Every node starts renamable; Rebuild clears the flag on the root alone.
    TNode(TIdList id, QString name, TIconKind kind) : m_name(std::move(name)), m_kind(kind), id(std::move(id))
    {
        setFlags(flags() | Qt::ItemIsEditable);
    }
    QVariant data(int column, int role) const override
    {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            // A listed child's name is its item's bytes: read when first shown.
            if (m_name.isNull())
                m_name = ChildName(id.get());
            return m_name;
        }
        if (column == 0 && role == Qt::DecorationRole)
            return ShellIcons::NodeIcon(m_kind);
        return QTreeWidgetItem::data(column, role);
    }
    void setData(int column, int role, const QVariant &value) override
    {
        // A new name goes only into the cached field, never into the base storage, so
        // emitDataChanged is what lets the view repaint the row.
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            m_name = value.toString();
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    mutable QString m_name;
    TIconKind m_kind;

public:
    TIdList id;
    bool filled = false; // its sub-folders have been read
};

// Every item this file puts into the tree is a TNode, made by makeNode or by Rebuild, which is
// what this unchecked cast relies on.
TNode *nodeOf(QTreeWidgetItem *item)
{
    return static_cast<TNode *>(item);
}

// Busy while nodes change: no fill and no notification in between.
struct Busy {
    bool &flag;
    explicit Busy(bool &f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
};

// The tree's editor hands the new name to the namespace instead of writing it into the node.
class TRenameDelegate : public QStyledItemDelegate {
public:
    explicit TRenameDelegate(TFolderView *tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // The node's text is not written here: RenameNode asks the namespace and shows the name it
        // reports, so an unchanged text does nothing and a refused one falls back to the old name.
        const QString text = editor->property("text").toString();
        QTreeWidgetItem *node = m_tree->itemFromIndex(index);
        if (node && text != node->text(0))
            m_tree->RenameNode(node, text);
    }
    // A row's size from its text and the picture's box, without the picture: asking a node for
    // its picture loads the icon theme, which a start with the pane closed never needs.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem row = option;
        row.index = index;
        row.text = index.data(Qt::DisplayRole).toString();
        // Claiming a decoration makes the style reserve the picture's box although no picture was
        // fetched, so rows are as tall as they will be once icons load.
        row.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        const QWidget *view = option.widget;
        return (view ? view->style() : QApplication::style())->sizeFromContents(QStyle::CT_ItemViewItem, &row, {}, view);
    }

private:
    TFolderView *m_tree;
};

} // namespace

TFolderView::TFolderView(QWidget *parent) : QTreeWidget(parent), m_desktop(TShellFolder::Desktop())
{
    resize(200, 200);
    setHeaderHidden(true);
    setColumnCount(1);
    setSortingEnabled(false);
    setRootIsDecorated(false);
    // Every row is as high as the first: a large folder lays out without asking each for its icon.
    setUniformRowHeights(true);
    // Renaming starts only from the edit key; the delegate routes the result to RenameNode.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setItemDelegate(new TRenameDelegate(this));
    connect(this, &QTreeWidget::itemExpanded, this, Guarded([this](QTreeWidgetItem *node) { ExpandNode(node); }));
    connect(this, &QTreeWidget::currentItemChanged, this, Guarded([this] { currentFolderChanged(); }));
}

TFolderView::~TFolderView()
{
    // The flag is shared with any running mark worker, which checks it before each sub-folder and
    // stops; sharing keeps it alive after the view is gone.
    m_stop->store(true);
}

PCItemIDList TFolderView::NodeData(const QTreeWidgetItem *node)
{
    return node ? static_cast<const TNode *>(node)->id.get() : nullptr;
}

TIdList TFolderView::NodeIdList(const QTreeWidgetItem *node) const
{
    // Collects the node and its ancestors, then concatenates their items root first onto an empty
    // list. When a concatenation yields null the loop stops and the null list is returned, so
    // callers must check it.
    std::vector<const QTreeWidgetItem *> chain;
    for (const QTreeWidgetItem *n = node; n; n = n->parent())
        chain.push_back(n);
    TIdList list(IdListAlloc(2));
    for (auto it = chain.rbegin(); it != chain.rend() && list; ++it)
        list.reset(IdListConcat(list.get(), NodeData(*it)));
    return list;
}

std::unique_ptr<TShellFolder> TFolderView::folderOf(const QTreeWidgetItem *node) const
{
    if (!node || !m_desktop)
        return nullptr;
    // Binds anew from the desktop with the node's absolute list on each call; the caller owns the
    // result.
    return m_desktop->BindToObject(NodeIdList(node).get());
}

QTreeWidgetItem *TFolderView::makeNode(TShellItem &item, const TShellFolder &folder, bool marked)
{
    // The icon kind is read before the id is moved out of item, which is left emptied.
    const TIconKind kind = folder.IconKindOf(item.id.get());
    auto *node = new TNode(std::move(item.id), std::move(item.name), kind);
    node->setChildIndicatorPolicy(marked ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
    return node;
}

void TFolderView::Rebuild()
{
    if (m_busy || !m_desktop)
        return;
    QTreeWidgetItem *root = nullptr;
    {
        const Busy busy(m_busy);
        clear();
        // clear() deleted every node: the epoch change makes marks still posted for old nodes be
        // dropped, and m_last and m_previous must stop pointing at them.
        ++m_epoch;
        m_last = m_previous = nullptr;
        const TIdList empty(IdListAlloc(2));
        const QString name = m_desktop->GetDisplayNameOf(empty.get(), SHGDN_INFOLDER);
        // The root's own item is an empty list, so its absolute list is empty too and binds to the
        // desktop itself.
        root = new TNode(TIdList(IdListAlloc(2)), name, TIconKind::Desktop);
        addTopLevelItem(root);
        root->setFlags(root->flags() & ~Qt::ItemIsEditable); // the root keeps its name
        // Selecting inside the busy block keeps currentFolderChanged silent; the linked controls
        // are told once, at the end.
        setCurrentItem(root);
    }
    // Filling runs after the busy block ends because ExpandNode returns at once while m_busy is
    // set. Expanding the root then fires itemExpanded, which finds it filled and returns.
    ExpandNode(root);
    root->setExpanded(true);
    m_last = root;
    notifyLinked(root);
}

void TFolderView::ExpandNode(QTreeWidgetItem *node)
{
    if (m_busy || !node || !NodeData(node) || nodeOf(node)->filled)
        return;
    const std::unique_ptr<TShellFolder> folder = folderOf(node);
    std::vector<TShellItem> items;
    if (!folder || !folder->EnumItems(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, 0, items)) {
        // A folder that cannot be listed stays unfilled, so a later expand tries again, and the
        // selection returns to the last current node.
        if (m_last && m_last != node)
            setCurrentItem(m_last);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        const Busy busy(m_busy);
        folder->SortItems(items);
        // A large folder gets its nodes at once and their expand buttons as its sub-folders are
        // looked into off this thread; a small one is looked into here.
        // So does any folder while the tree is off screen (the closed pane at start-up).
        const bool offScreen = !isVisible() || visibleRegion().isEmpty();
        // Marks go to the worker only for folders with a path on disk, since it tests paths.
        // Example: 300 sub-folders in a shown tree, or any count while the tree is hidden, give
        // every child a button at once; 10 sub-folders in a shown tree ask the namespace about
        // each child here.
        const bool later = (items.size() > kMarkHere || offScreen) && !folder->Path().isEmpty();
        QList<QTreeWidgetItem *> nodes;
        nodes.reserve(qsizetype(items.size()));
        for (TShellItem &item : items)
            nodes.append(makeNode(item, *folder, later || folder->GetAttributesOf(item.id.get(), SFGAO_HASSUBFOLDER)));
        node->addChildren(nodes);
        nodeOf(node)->filled = true;
        // An empty folder loses its own button; otherwise it keeps the policy it had.
        if (items.empty())
            node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        if (later)
            markLater(node, folder->Path());
    }
    QApplication::restoreOverrideCursor();
}

void TFolderView::markLater(QTreeWidgetItem *node, const QString &path)
{
    // The names from the nodes themselves, which own the items now.
    QStringList names;
    // Names come from the new child nodes because makeNode moved the items into them; the worker
    // gets copies and never touches a node.
    names.reserve(node->childCount());
    for (int i = 0; i < node->childCount(); ++i)
        names.append(ChildName(NodeData(node->child(i))));
    QPointer<TFolderView> self(this);
    // The epoch and stop flag are captured now so the worker and its posts can tell that a Rebuild
    // or the view's end came after this fill.
    const int epoch = m_epoch;
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    RunOnWorker(*QThreadPool::globalInstance(), [self, node, epoch, stop, path, names] {
        std::vector<bool> marks;
        marks.reserve(size_t(names.size()));
        const auto post = [&](qsizetype from) {
            // marks is captured by value, so each batch keeps its own copy before the loop clears
            // it; the node pointer is used only while the epoch still matches, because Rebuild
            // deletes every node.
            PostToWindow(self, [self, node, epoch, from, marks] {
                if (self->m_epoch == epoch)
                    self->applyMarks(node, int(from), marks);
            });
        };
        qsizetype from = 0;
        for (const QString &name : names) {
            // After a stop the worker returns without posting the rest.
            if (stop->load())
                return;
            marks.push_back(HasSubFolder(path + QLatin1Char('/') + name));
            if (marks.size() == kMarkBatch) {
                post(from);
                from += qsizetype(marks.size());
                marks.clear();
            }
        }
        if (!marks.empty())
            post(from);
    });
}

void TFolderView::applyMarks(QTreeWidgetItem *node, int from, const std::vector<bool> &marks)
{
    // from places the batch among the children, and the bound keeps it within the children there
    // are now. Marks only ever remove buttons, and a child that already has children keeps its
    // own.
    for (size_t i = 0; i < marks.size() && from + int(i) < node->childCount(); ++i) {
        QTreeWidgetItem *child = node->child(from + int(i));
        if (!marks[i] && child->childCount() == 0)
            child->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    }
}

QTreeWidgetItem *TFolderView::FindChild(QTreeWidgetItem *node, PCItemIDList relative)
{
    if (!node || !NodeData(node) || !relative)
        return nullptr;
    const std::unique_ptr<TShellFolder> folder = folderOf(node);
    if (!folder)
        return nullptr;
    ExpandNode(node);
    // Worked example: children A, C, E and a missing D: A and C compare below D, so at ends at 2
    // and D is inserted between C and E.
    int at = 0; // where a missing one would stand among its siblings
    for (int i = 0; i < node->childCount(); ++i) {
        const int c = CompareItems(*folder, NodeData(node->child(i)), relative);
        if (c == 0)
            return node->child(i);
        if (c < 0)
            at = i + 1;
    }
    // A folder made since the node was read joins its siblings now.
    std::vector<TShellItem> items;
    // The folder is read again, but not while busy, following the rule of no fill while nodes
    // change.
    if (m_busy || !folder->EnumItems(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, 0, items))
        return nullptr;
    for (TShellItem &item : items) {
        if (CompareItems(*folder, item.id.get(), relative) != 0)
            continue;
        const bool marked = folder->GetAttributesOf(item.id.get(), SFGAO_HASSUBFOLDER);
        QTreeWidgetItem *added = makeNode(item, *folder, marked);
        node->insertChild(at, added);
        // The parent now has a child, so it shows a button even if a mark or an empty read removed
        // it.
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        return added;
    }
    return nullptr;
}

QTreeWidgetItem *TFolderView::FindNode(PCItemIDList absolute)
{
    QTreeWidgetItem *node = topLevelItem(0);
    if (!node || !absolute)
        return nullptr;
    ExpandNode(node);
    // Each step copies the first item of what remains and descends to its child node; a step that
    // finds nothing ends the walk with null.
    for (PCItemIDList rest = absolute; node && IdListSize(rest) > 2;) {
        const TIdList first(IdListCopyFirst(rest));
        node = FindChild(node, first.get());
        // The copy measures the item plus the 2 bytes of an empty list, so this advances rest past
        // the item alone.
        rest += IdListSize(first.get()) - 2;
    }
    return node;
}

void TFolderView::SetCurrentPath(const QString &path)
{
    if (!m_desktop)
        return;
    const TIdList list = m_desktop->ParseDisplayName(path);
    // A path the namespace cannot parse yields a null list and changes nothing.
    if (list)
        SelectIdList(list.get());
}

void TFolderView::SelectIdList(PCItemIDList absolute)
{
    if (QTreeWidgetItem *node = FindNode(absolute)) {
        // Opening each ancestor makes the node visible; FindNode already read their children, so
        // the itemExpanded handler finds them filled.
        for (QTreeWidgetItem *p = node->parent(); p; p = p->parent())
            p->setExpanded(true);
        setCurrentItem(node);
    }
}

void TFolderView::SelectChild(PCItemIDList relative)
{
    // With nothing selected FindChild returns null and nothing happens.
    if (QTreeWidgetItem *node = FindChild(currentItem(), relative)) {
        currentItem()->setExpanded(true);
        setCurrentItem(node);
    }
}

void TFolderView::setFileView(TFileView *list)
{
    // The old list is unlinked first so it no longer points back at this tree.
    if (m_fileView)
        m_fileView->m_tree = nullptr;
    m_fileView = list;
    if (list)
        list->m_tree = this;
}

void TFolderView::FolderListed()
{
    // A good listing rearms the one retry FolderFailed allows.
    m_retried = false;
}

void TFolderView::FolderFailed()
{
    QTreeWidgetItem *failed = currentItem();
    if (!failed)
        return;
    // The first failure since the last good listing goes back to the node selected before;
    // m_retried makes the next failure climb instead.
    if (!m_retried && m_previous && m_previous != failed) {
        m_retried = true;
        setCurrentItem(m_previous);
        return;
    }
    // Up from the folder that failed: the root (the desktop) can always be listed.
    QTreeWidgetItem *up = failed->parent();
    while (up && up->parent() &&
           !QFileInfo(m_desktop->GetDisplayNameOf(NodeIdList(up).get(), SHGDN_FORPARSING)).isReadable())
        up = up->parent();
    if (up)
        setCurrentItem(up);
}

std::unique_ptr<TShellFolder> TFolderView::parentFolderOf(const QTreeWidgetItem *node) const
{
    if (!node || !node->parent())
        return nullptr;
    return folderOf(node->parent());
}

bool TFolderView::RenameNode(QTreeWidgetItem *node, const QString &name)
{
    const std::unique_ptr<TShellFolder> parent = parentFolderOf(node);
    if (!parent || !NodeData(node))
        return false;
    // A null result means the namespace refused; otherwise it is the node's new relative item.
    TIdList renamed = parent->SetNameOf(NodeData(node), name);
    const bool ok = bool(renamed);
    {
        const Busy busy(m_busy);
        if (ok)
            nodeOf(node)->id = std::move(renamed);
        // The shown name is read back from the namespace either way: on refusal this restores the
        // old name, since the editor never wrote into the node.
        node->setText(0, parent->GetDisplayNameOf(NodeData(node), SHGDN_NORMAL));
    }
    // The selected folder's absolute list may run through the renamed node, so the combo is shown
    // it again.
    if (ok && m_combo && currentItem())
        m_combo->ShowFolder(NodeIdList(currentItem()).get());
    return ok;
}

void TFolderView::ItemRenamed(PCItemIDList oldId, PCItemIDList newId)
{
    QTreeWidgetItem *node = FindChild(currentItem(), oldId);
    if (!node)
        return;
    const std::unique_ptr<TShellFolder> parent = folderOf(currentItem());
    // Only the first item of newId is kept, as the node's id relative to the selected folder.
    TIdList first(IdListCopyFirst(newId));
    if (!parent || !first)
        return;
    {
        const Busy busy(m_busy);
        node->setText(0, parent->GetDisplayNameOf(first.get(), SHGDN_NORMAL));
        nodeOf(node)->id = std::move(first);
    }
    if (m_combo && currentItem())
        m_combo->ShowFolder(NodeIdList(currentItem()).get());
}

QString TFolderView::GetCurrentPath() const
{
    const QTreeWidgetItem *node = currentItem();
    if (!node || !m_desktop)
        return QString();
    return m_desktop->GetDisplayNameOf(NodeIdList(node).get(), SHGDN_FORPARSING);
}

QString TFolderView::shellItemPath() const
{
    const QTreeWidgetItem *node = currentItem();
    if (!node || !node->parent())
        return {};
    const QString path = GetCurrentPath();
    // Example: "/home/user" qualifies; "/" and parsing names not starting with '/' give empty, so
    // neither drags nor menus act on them.
    return path.startsWith(QLatin1Char('/')) && path != QLatin1String("/") ? path : QString();
}

void TFolderView::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
    const bool onNode = itemAt(event->position().toPoint()) != nullptr;
    // A drag may start only from a left press on a node; a null point means none is pending.
    m_dragStart = event->button() == Qt::LeftButton && onNode ? event->position().toPoint() : QPoint();
}

void TFolderView::mouseMoveEvent(QMouseEvent *event)
{
    if (DropSource && !m_dragStart.isNull() && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
        // Clearing the start first means one press starts at most one drag; when it starts, the
        // tree's own handling of this move is skipped. It drags the selected node's path, and
        // nothing when that is empty.
        m_dragStart = QPoint();
        const QString path = shellItemPath();
        if (!path.isEmpty()) {
            DropSource->Drag(this, {path});
            return;
        }
    }
    QTreeWidget::mouseMoveEvent(event);
}

void TFolderView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragStart = QPoint();
    QTreeWidget::mouseReleaseEvent(event);
    // The menu comes after the tree's own handling and acts on the selected node's path, not on
    // the point clicked.
    if (event->button() != Qt::RightButton || !ContextMenu)
        return;
    const QString path = shellItemPath();
    if (!path.isEmpty())
        ContextMenu->Popup(window(), {path}, event->globalPosition().toPoint());
}

void TFolderView::currentFolderChanged()
{
    if (m_busy)
        return;
    // OnChange runs before the linked controls are told.
    if (OnChange)
        OnChange();
    QTreeWidgetItem *node = currentItem();
    // m_previous changes only when the node really differs, so FolderFailed has a distinct node to
    // go back to.
    if (node != m_last) {
        m_previous = m_last;
        m_last = node;
    }
    notifyLinked(node);
}

void TFolderView::notifyLinked(QTreeWidgetItem *node)
{
    if (!node || m_busy)
        return;
    const TIdList list = NodeIdList(node);
    if (OnFolderSelected)
        OnFolderSelected(list.get());
    if (m_fileView)
        m_fileView->SetFolder(list.get());
    // A folder the list could not read has moved the selection on already.
    if (currentItem() != node)
        return;
    if (m_combo)
        m_combo->ShowFolder(list.get());
}

// ---- TComboView ------------------------------------------------------------------------------

namespace {

// Each combo item carries its depth for indenting and its icon kind for the pictures ensureIcons
// fetches later.
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kKindRole = Qt::UserRole + 2;

// The drop-down list indents each entry by its depth; the closed field shows the name alone.
class TComboDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        // Ten pixels per level: an entry at level 3 starts 30 pixels in.
        o.rect.setLeft(o.rect.left() + index.data(kLevelRole).toInt() * 10);
        QStyledItemDelegate::paint(painter, o, index);
    }
};

} // namespace

TComboView::TComboView(QWidget *parent) : QComboBox(parent), m_desktop(TShellFolder::Desktop())
{
    setMaxVisibleItems(8);
    resize(200, height());
    setItemDelegate(new TComboDelegate(this));
    connect(this, &QComboBox::activated, this, Guarded([this](int index) {
                // The item index is also an index into m_entries, since addEntry and ShowFolder
                // change both at the same position.
                if (m_tree && index >= 0 && size_t(index) < m_entries.size())
                    m_tree->SelectIdList(reinterpret_cast<PCItemIDList>(m_entries[size_t(index)].id.constData()));
            }));
}

void TComboView::ensureIcons()
{
    // Pictures come from the icon theme, which takes a while to load the first time: only once
    // the combo is painted or opened, never while the window starts with the pane closed.
    for (int i = 0; i < count(); ++i)
        if (itemIcon(i).isNull())
            setItemIcon(i, ShellIcons::NodeIcon(TIconKind(itemData(i, kKindRole).toInt())));
}

void TComboView::paintEvent(QPaintEvent *event)
{
    ensureIcons();
    QComboBox::paintEvent(event);
}

void TComboView::showPopup()
{
    ensureIcons();
    QComboBox::showPopup();
}

void TComboView::setFolderView(TFolderView *tree)
{
    // The old tree is unlinked first so it no longer points back at this combo.
    if (m_tree)
        m_tree->m_combo = nullptr;
    m_tree = tree;
    if (tree)
        tree->m_combo = this;
}

QString TComboView::nameOf(PCItemIDList absolute, TIconKind *kind) const
{
    const TItemInFolder split = SplitIdList(absolute);
    if (!split.folder)
        return QString();
    *kind = split.folder->IconKindOf(split.item.get());
    return split.folder->GetDisplayNameOf(split.item.get(), SHGDN_INFOLDER);
}

void TComboView::addEntry(int index, int level, PCItemIDList absolute)
{
    // Entries added while m_building is set are temporary; inserting at the same index in the
    // items and in m_entries keeps the two parallel.
    Entry e{bytesOf(absolute), level, m_building};
    TIconKind kind = TIconKind::Folder;
    const QString name = nameOf(absolute, &kind);
    insertItem(index, name);
    setItemData(index, int(kind), kKindRole);
    setItemData(index, level, kLevelRole);
    m_entries.insert(m_entries.begin() + index, std::move(e));
}

int TComboView::insertPath(PCItemIDList absolute)
{
    // Walks the prefixes of absolute, one item longer per level, looking for each among that
    // level's entries after the previous match; position tracks where a missing one goes, after
    // the last entry that sorts below it.
    const auto idAt = [this](size_t i) { return reinterpret_cast<PCItemIDList>(m_entries[i].id.constData()); };
    int level = 1, position = 1;
    // The scan starts past entry 0, the desktop at level 0.
    size_t start = 1;
    TIdList prefix(IdListAlloc(2));
    for (PCItemIDList rest = absolute; prefix && IdListSize(rest) > 2;) {
        const TIdList first(IdListCopyFirst(rest));
        rest += IdListSize(first.get()) - 2;
        prefix.reset(IdListConcat(prefix.get(), first.get()));
        bool found = false;
        for (size_t i = start; i < m_entries.size(); ++i) {
            if (m_entries[i].level != level)
                continue;
            const int c = m_desktop->CompareIDs(idAt(i), prefix.get());
            if (c == 0) {
                position = int(i) + 1;
                start = i + 1;
                found = true;
                break;
            }
            if (c < 0)
                position = int(i) + 1;
        }
        // Worked example: entries Desktop, then Computer and Home at level 1, and path
        // Computer/Root. Level 1 finds Computer at 1, so position becomes 2; level 2 finds no
        // Computer/Root, inserts it at 2 and 2 is returned.
        if (!found) {
            addEntry(position, level, prefix.get());
            ++position;
            start = size_t(position);
        }
        ++level;
    }
    return position - 1;
}

void TComboView::Rebuild()
{
    if (!m_desktop)
        return;
    // Entries made before m_building is set are fixed, so ShowFolder never removes them.
    m_building = false;
    clear();
    m_entries.clear();
    const TIdList desktop(IdListAlloc(2));
    addEntry(0, 0, desktop.get());
    std::vector<TIdList> ids;
    if (m_desktop->EnumObjects(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, ids))
        for (const TIdList &id : ids)
            insertPath(id.get());
    // My Computer's own folders (the root and the media) are fixed too; the root's route
    // starts with My Computer.
    const TIdList computerId(IdListCopyFirst(TIdList(m_desktop->ParseDisplayName(QStringLiteral("/"))).get()));
    if (const std::unique_ptr<TShellFolder> computer = m_desktop->BindToObject(computerId.get())) {
        std::vector<TIdList> drives;
        if (computer->EnumObjects(SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, drives))
            for (const TIdList &d : drives)
                insertPath(TIdList(IdListConcat(computerId.get(), d.get())).get());
    }
    m_building = true;
    // setCurrentIndex does not emit activated, so the tree's selection is untouched.
    setCurrentIndex(0);
}

void TComboView::ShowFolder(PCItemIDList absolute)
{
    if (!absolute || !m_desktop)
        return;
    // Removing from the back keeps the indices of entries not yet visited valid.
    for (size_t i = m_entries.size(); i-- > 0;)
        if (m_entries[i].temporary) {
            removeItem(int(i));
            m_entries.erase(m_entries.begin() + qsizetype(i));
        }
    const TIdList desktop(IdListAlloc(2));
    // The desktop is entry 0 and needs nothing added; any other folder gets its missing ancestors
    // as temporary entries, and the returned index of its own entry is selected.
    setCurrentIndex(m_desktop->CompareIDs(absolute, desktop.get()) == 0 ? 0 : insertPath(absolute));
}
