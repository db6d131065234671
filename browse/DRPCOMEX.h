#pragma once
// TContextMenuEx: the menu a right click on items of the folder tree or the file list opens:
// open, open with the desktop's programs for the type, cut, copy, paste, send to, move to the
// Trash, rename, properties. TDropSourceEx: dragging items out to other programs (copy or link
// as the drop target chooses; move too when Shift is held). User-interface thread only.
//
// The Send To entries are the user's folder $XDG_DATA_HOME/Korvane/SendTo/: application
// .desktop files (the items are handed to the program), Link .desktop files to a folder and
// links to folders (the items are copied there), and executables (started with the items'
// paths). Send To acts on its target directly, never through the clipboard.

#include "DesktopEntry.h"
#include "FileOp.h"

#include <QObject>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;
class QWidget;

struct TSendToEntry {
    enum class Kind { Program, Folder };
    QString name;   // as shown
    Kind kind = Kind::Program;
    QString folder; // Folder: where the items are copied
    TDesktopEntry application; // Program from a .desktop file
    QString executable;        // Program: an executable file (when application is not valid)
};

class TContextMenuEx : public QObject {
public:
    explicit TContextMenuEx(QObject *owner = nullptr);
    ~TContextMenuEx() override;

    // Kept for callers; the menu does not use it.
    QStringList CMFileName;

    // Shows the menu for 1 to 1,024 items at a screen point and carries out what is picked;
    // true when a command was carried out. Other counts show nothing.
    bool Popup(QWidget *owner, const QStringList &paths, const QPoint &screenPos);
    // The menu Popup shows, to be shown or triggered by the caller; null for a count outside
    // 1..1,024. Its commands report through LastDone().
    std::unique_ptr<QMenu> BuildMenu(QWidget *owner, const QStringList &paths);
    bool LastDone() const { return m_done; }

    static QString SendToFolder();
    // The entries of the Send To folder by name, at most 100.
    static QList<TSendToEntry> SendToEntries();
    // Hands paths to an entry. Copies ask through ops' prompts.
    static bool SendTo(const TSendToEntry &entry, const QStringList &paths, TFileOperation &ops);
    // Whether the desktop's file manager can show an item's properties.
    static bool PropertiesAvailable();

    // The file operations the commands run (their questions can be answered by tests).
    TFileOperation *FileOp = nullptr;
    // Asks for a new name; an empty optional is a cancel.
    std::function<std::optional<QString>(const QString &oldName)> AskNewName;
    // After a command that changed files.
    std::function<void()> OnChanged;
    // After each run of FileOp (paste, Send To a folder, Trash, rename), with what it did.
    std::function<void(const TFileOperation &op)> OnFileOperation;

private:
    void launchFailed(QWidget *owner);
    // Runs FileOp as set up; true when it did anything.
    bool runFileOp(TFileOp op, const QStringList &from, const QStringList &to);
    bool m_done = false;
};

class TDropSourceEx : public QObject {
public:
    explicit TDropSourceEx(QObject *owner = nullptr);

    // Kept for callers; the drag does not use it.
    QStringList DSFileName;

    // Drags 1 to 1,024 items from source; runs until the drop or Escape. The action taken.
    Qt::DropAction Drag(QWidget *source, const QStringList &paths);
    // What a drag started with these keys held offers.
    static Qt::DropActions DragActions(Qt::KeyboardModifiers modifiers);
    // What the drag carries: the items as file URLs (text/uri-list) and as plain paths.
    static QMimeData *DragData(const QStringList &paths);
};

// The clipboard's side of cut, copy and paste of files.
QMimeData *FileClipboardData(const QStringList &paths, bool cut);
// The local files on the clipboard and whether they were cut; empty when it holds none.
QStringList FilesOnClipboard(bool *cut);
