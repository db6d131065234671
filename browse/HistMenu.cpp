/*
 * Keeps a list of recent paths, read lazily from the registry store under KeyName\SectionName, and
 * mirrors its first entries as actions in a menu tied to a target action. setTargetMenuItem
 * decides from the target's place whether the entries go right after it, when it is a separator,
 * or into the target's own submenu, which is created when needed. Each change to the list, the
 * count, the target or the active state goes through rebuild. When the menu and the number of
 * entries are unchanged, rebuild only rewrites captions. Items are owned by this object, taken out
 * of their menus and deleted later.
 */
#include "HistMenu.h"

#include "Exceptions.h"
#include "Registry.h"

#include <QAction>
#include <QMenu>

namespace {

QMenu *containingMenu(const QAction *action)
{
    // Returns the first QMenu among the objects the action is added to. A menu bar is not a QMenu,
    // so an action that sits only on a menu bar gives null.
    for (QObject *o : action->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(o))
            return menu;
    }
    return nullptr;
}

} // namespace

THistoryMenu::THistoryMenu(QObject *owner) : QObject(owner) {}

THistoryMenu::~THistoryMenu()
{
    // Items leave their menus first, then unsaved changes go to the store. A store failure is
    // reported instead of being thrown out of the destructor.
    removeItems();
    try {
        Save();
    } catch (const Exception &e) {
        ReportError(e.message());
    }
}

QString THistoryMenu::storeKey() const
{
    return KeyName + QLatin1Char('\\') + SectionName;
}

void THistoryMenu::ensureLoaded()
{
    if (m_loaded)
        return;
    m_list.Load(storeKey());
    m_loaded = true;
}

const THistoryList &THistoryMenu::List()
{
    ensureLoaded();
    return m_list;
}

void THistoryMenu::setActive(bool on)
{
    if (on) {
        ensureLoaded();
        // Without a target the menu stays inactive and the caller gets an exception.
        if (!m_target) {
            m_active = false;
            throw Exception(QStringLiteral("ターゲットが指定されていません"));
        }
        m_active = true;
        rebuild();
    } else {
        m_active = false;
        removeItems();
    }
}

void THistoryMenu::setHistoryNum(int n)
{
    // Capped at the list's maximum. A negative count is kept as it is and shows no items.
    n = std::min(n, THistoryList::MaxCount);
    if (n == m_historyNum)
        return;
    m_historyNum = n;
    rebuild();
}

void THistoryMenu::setTargetMenuItem(QAction *target)
{
    if (target == m_target)
        return;
    removeItems();
    m_target = target;
    if (!target) {
        m_active = false;
        return;
    }
    QMenu *parent = containingMenu(target);
    // A separator inside a menu takes the entries after it. A target in a top-level menu, or in no
    // menu, is Popup; a target further down is SubItems. Both put the entries into the target's
    // submenu, and only Popup may add a separator.
    if (target->isSeparator() && parent)
        m_mode = Mode::AfterSeparator;
    else if (!parent || containingMenu(parent->menuAction()) == nullptr)
        m_mode = Mode::Popup;
    else
        m_mode = Mode::SubItems;
    rebuild();
}

void THistoryMenu::AddHistory(const QString &path)
{
    if (path.isEmpty())
        return;
    ensureLoaded();
    m_list.Add(path);
    m_dirty = true;
    rebuild();
}

void THistoryMenu::Save()
{
    // Nothing is written when the list was never read or has not changed since the last write.
    if (!m_loaded || !m_dirty)
        return;
    m_list.Save(storeKey());
    m_dirty = false;
}

void THistoryMenu::Clear()
{
    TRegistry reg;
    reg.DeleteKey(storeKey());
    reg.CloseKey();
    m_list.Clear();
    // Marked loaded so that the deleted store is not read back in.
    m_loaded = true;
    m_dirty = false;
    rebuild();
}

QString THistoryMenu::Caption(int i, int n, const QString &path)
{
    // Pads the caption to the widest index: with n = 12 the width is 2 + 2 = 4, and item 3 reads "
    // &3 ", where the "&" makes the digit its shortcut. Doubling each "&" in the path keeps it
    // from becoming a mnemonic.
    const int width = int(QString::number(std::max(n - 1, 0)).size()) + 2;
    QString escaped = path;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QStringLiteral("&%1 ").arg(i).rightJustified(width) + escaped;
}

QMenu *THistoryMenu::menuOfTarget() const
{
    if (!m_target)
        return nullptr;
    if (m_mode == Mode::AfterSeparator)
        return containingMenu(m_target);
    // The submenu is made on demand, parented to the target's menu.
    if (!m_target->menu())
        m_target->setMenu(new QMenu(containingMenu(m_target)));
    return m_target->menu();
}

void THistoryMenu::removeItems()
{
    // An item may be the one whose click is being handled: it goes once that is over.
    for (QAction *a : std::as_const(m_items)) {
        for (QObject *o : a->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(o))
                menu->removeAction(a);
        }
        a->deleteLater();
    }
    m_items.clear();
    m_itemsMenu = nullptr;
}

void THistoryMenu::rebuild()
{
    QMenu *menu = m_active ? menuOfTarget() : nullptr;
    // The number of entries shown: the list's count, cut to the history number and never below 0.
    const int n = int(std::min<qsizetype>(m_list.Count(), std::max(m_historyNum, 0)));
    // Every picture shown moves its path to the top: the items in place only change captions.
    const qsizetype first = !m_items.isEmpty() && m_items.first()->isSeparator() ? 1 : 0;
    // The fast path holds only while the same menu shows the same number of entries; otherwise
    // every item is removed and built anew.
    if (menu && n > 0 && menu == m_itemsMenu && m_items.size() - first == n) {
        for (int i = 0; i < n; ++i) {
            QAction *item = m_items[first + i];
            item->setText(Caption(i, n, m_list[i]));
            item->setData(m_list[i]);
        }
        return;
    }
    removeItems();
    m_itemsMenu = menu;
    if (!menu || n == 0)
        return;
    // In its menu the target is followed by the entries; elsewhere they are appended.
    QAction *before = nullptr;
    if (m_mode == Mode::AfterSeparator) {
        const QList<QAction *> actions = menu->actions();
        const qsizetype at = actions.indexOf(m_target);
        // Inserts before the action that follows the target; null appends when the target is the
        // last action.
        before = at + 1 < actions.size() ? actions[at + 1] : nullptr;
    }
    // A popup gets a separator only when it already holds other actions, so a popup holding only
    // history starts with the entries.
    if (m_mode == Mode::AfterSeparator || (m_mode == Mode::Popup && !menu->actions().isEmpty())) {
        auto *separator = new QAction(this);
        separator->setSeparator(true);
        menu->insertAction(before, separator);
        m_items.append(separator);
    }
    for (int i = 0; i < n; ++i) {
        const QString path = m_list[i];
        // Owned here: the menus may go first, or this.
        auto *item = new QAction(Caption(i, n, path), this);
        item->setData(path);
        connect(item, &QAction::triggered, this, Guarded([this, item] {
                    if (!OnHistorySelected)
                        return;
                    // The path is read from the action's data at click time, because the fast path
                    // rewrites that data in place.
                    const QString path = item->data().toString();
                    OnHistorySelected(path);
                    // Re-adding the chosen path records the choice and rebuilds the menu. That
                    // rebuild may delete this very item later through removeItems.
                    AddHistory(path);
                }));
        menu->insertAction(before, item);
        m_items.append(item);
    }
}
