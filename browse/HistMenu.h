#pragma once
// THistoryMenu: a history list kept in the registry and shown as numbered items under a menu
// item, the target. Picking an item reports its path and moves it to the top.
//
// Where the items go: a target that sits directly in a pop-up menu takes them as its sub-items,
// after its own ones and a separator; a separator as target has them follow it in its menu,
// after a further separator; any other target takes them as sub-items.
//
// The list is read from the registry the first time it is needed and written by Save() (at
// close, where an error can still be shown) or, failing that, quietly when the component goes.
// Moving to another target neither writes nor rereads it. User-interface thread only.

#include "HistStrs.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;

class THistoryMenu : public QObject {
public:
    explicit THistoryMenu(QObject *owner = nullptr);
    ~THistoryMenu() override;

    // Registry key and the sub-key of the list (default "History").
    QString KeyName;
    QString SectionName = QStringLiteral("History");
    std::function<void(const QString &FileName)> OnHistorySelected;

    bool Active() const { return m_active; }
    // Activating without a target throws Exception("ターゲットが指定されていません").
    void setActive(bool on);
    void Activate() { setActive(true); }
    void Deactivate() { setActive(false); }
    int HistoryNum() const { return m_historyNum; }
    // At most the list's 32.
    void setHistoryNum(int n);
    QAction *TargetMenuItem() const { return m_target; }
    // Moves the shown entries under target; null deactivates.
    void setTargetMenuItem(QAction *target);

    // Puts path at the top of the list and rebuilds the items; an empty path is ignored.
    void AddHistory(const QString &path);
    const THistoryList &List();
    // Writes the list when it changed since it was read or written. Throws EInOutError.
    void Save();
    // Empties the list and removes its key from the registry. Throws EInOutError.
    void Clear();
    // The items shown now.
    QList<QAction *> Items() const { return m_items; }

    // Entry i of n: "&i " right-aligned in (digits of n - 1) + 2 characters, then the path
    // with its own "&" doubled.
    static QString Caption(int i, int n, const QString &path);

private:
    enum class Mode { Popup, AfterSeparator, SubItems };
    QString storeKey() const;
    void ensureLoaded();
    void removeItems();
    void rebuild();
    QMenu *menuOfTarget() const;

    THistoryList m_list;
    bool m_loaded = false;
    bool m_dirty = false;
    bool m_active = false;
    int m_historyNum = 8;
    QPointer<QAction> m_target;
    Mode m_mode = Mode::SubItems;
    QList<QAction *> m_items;
    QPointer<QMenu> m_itemsMenu; // where m_items are
};
