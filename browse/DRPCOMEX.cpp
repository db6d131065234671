/*
 * Builds a popup menu of file commands for a list of local paths and supplies drag data for the
 * same paths. Each menu command reports through a shared handler whether it was carried out; Popup
 * returns that result and OnChanged runs after a success. Copies, moves, renames and deletions go
 * through the one reused TFileOperation, and OnFileOperation sees it after each. Clipboard data
 * carries URLs plus the markers that desktop file managers use to tell cut from copy. Send-to
 * targets come from a per-user folder of links, desktop entries and executables.
 */
#include "DRPCOMEX.h"

#include "Exceptions.h"
#include "MsgBox.h"
#include "ShellOps.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

namespace {

// More paths than this and BuildMenu returns null and Drag returns IgnoreAction.
constexpr int kMaxItems = 1024;
// Counts only accepted entries, taken in case-insensitive file-name order before the sort by shown
// name.
constexpr int kMaxSendTo = 100;

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

QList<QUrl> urlsOf(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    return urls;
}

// Every command line is started even after one fails. True only when there was at least one and
// all of them started.
bool runApplication(const TDesktopEntry &app, const QStringList &paths)
{
    const QList<QStringList> commands = ExecCommands(app, paths);
    bool all = !commands.isEmpty();
    for (const QStringList &argv : commands)
        all = StartProgram(argv.first(), argv.mid(1)) && all;
    return all;
}

// True when the operation did anything.
bool execute(TFileOperation &ops, TFileOp op, const QStringList &from, const QStringList &to)
{
    ops.Operation = op;
    ops.FilesFrom = from;
    ops.FilesTo = to;
    ops.Flags = fofAllowUndo;
    ops.Execute();
    return !ops.Result().done.isEmpty();
}

} // namespace

QMimeData *FileClipboardData(const QStringList &paths, bool cut)
{
    auto *data = new QMimeData;
    data->setUrls(urlsOf(paths));
    // GNOME's and KDE's file managers tell a cut from a copy by these.
    QByteArray gnome = cut ? "cut" : "copy";
    for (const QUrl &u : urlsOf(paths))
        gnome += '\n' + u.toEncoded();
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    data->setData(QStringLiteral("application/x-kde-cutselection"), cut ? "1" : "0");
    return data;
}

// Non-local URLs are left out; cut may be null when only the paths are wanted.
QStringList FilesOnClipboard(bool *cut)
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &u : data->urls()) {
        if (u.isLocalFile())
            paths << u.toLocalFile();
    }
    if (cut) {
        *cut = data->data(QStringLiteral("application/x-kde-cutselection")) == "1" ||
               data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("cut\n");
    }
    return paths;
}

TContextMenuEx::TContextMenuEx(QObject *owner) : QObject(owner)
{
    FileOp = new TFileOperation(this);
    // Default prompt over the active window; cancelling gives nullopt. Callers may replace it.
    AskNewName = [](const QString &oldName) -> std::optional<QString> {
        bool ok = false;
        const QString name = QInputDialog::getText(QApplication::activeWindow(), QStringLiteral("名前の変更"),
                                                   QStringLiteral("新しい名前"), QLineEdit::Normal, oldName, &ok);
        if (!ok)
            return std::nullopt;
        return name;
    };
}

TContextMenuEx::~TContextMenuEx() = default;

QString TContextMenuEx::SendToFolder()
{
    // Only an absolute XDG_DATA_HOME is used, as the base-directory standard requires; otherwise
    // ~/.local/share is the base.
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    return (home.startsWith(QLatin1Char('/')) ? home : QDir::homePath() + QStringLiteral("/.local/share")) +
           QStringLiteral("/Korvane/SendTo");
}

QList<TSendToEntry> TContextMenuEx::SendToEntries()
{
    QList<TSendToEntry> out;
    const QDir dir(SendToFolder());
    const QFileInfoList items = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : items) {
        if (out.size() == kMaxSendTo)
            break;
        TSendToEntry e;
        e.name = info.fileName();
        // A link to a folder sends to the folder it resolves to.
        if (info.isSymLink() && info.isDir()) {
            e.kind = TSendToEntry::Kind::Folder;
            e.folder = info.canonicalFilePath();
        } else if (!info.isDir() && info.suffix() == QLatin1String("desktop")) {
            TDesktopEntry d = ReadDesktopEntry(info.filePath());
            if (!d.valid || d.hidden)
                continue;
            e.name = d.name;
            const QUrl url(d.url);
            // A desktop entry counts only as a link to a local folder or as an application with an
            // Exec line; any other type is skipped.
            if (d.type == QLatin1String("Link") && url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
                e.kind = TSendToEntry::Kind::Folder;
                e.folder = url.toLocalFile();
            } else if (d.type == QLatin1String("Application") && !d.exec.isEmpty()) {
                e.application = d;
            } else {
                continue;
            }
        } else if (!info.isDir() && info.isExecutable()) {
            e.executable = info.absoluteFilePath();
        } else {
            continue; // a plain sub-folder, or nothing that takes a file
        }
        out << e;
    }
    // Listed by what they show, as a file manager lists them.
    std::sort(out.begin(), out.end(), [](const TSendToEntry &a, const TSendToEntry &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return out;
}

// Folder targets copy through ops and succeed when something was copied; applications and
// executables get the paths as arguments.
bool TContextMenuEx::SendTo(const TSendToEntry &entry, const QStringList &paths, TFileOperation &ops)
{
    if (entry.kind == TSendToEntry::Kind::Folder)
        return execute(ops, foCopy, paths, {entry.folder});
    if (entry.application.valid)
        return runApplication(entry.application, paths);
    return StartProgram(entry.executable, paths);
}

bool TContextMenuEx::PropertiesAvailable()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(kFileManager))
        return true;
    // The service counts as available when it is running or can be started on demand. This is
    // checked each time a menu is built.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kFileManager);
}

bool TContextMenuEx::runFileOp(TFileOp op, const QStringList &from, const QStringList &to)
{
    const bool done = execute(*FileOp, op, from, to);
    // Called even when nothing was done, so the caller sees the operation's result either way.
    if (OnFileOperation)
        OnFileOperation(*FileOp);
    return done;
}

void TContextMenuEx::launchFailed(QWidget *owner)
{
    MessageDlg(owner, QStringLiteral(" InvokeCommand failed! "), TMsgKind::Information, QMessageBox::Ok,
               QStringLiteral(" TContextMenuEx component version 2.05"));
}

std::unique_ptr<QMenu> TContextMenuEx::BuildMenu(QWidget *owner, const QStringList &paths)
{
    // Cleared so a menu that cannot be built leaves no earlier result behind.
    m_done = false;
    if (paths.isEmpty() || paths.size() > kMaxItems)
        return nullptr;
    auto menu = std::make_unique<QMenu>(owner);
    // Each command says whether it was carried out.
    auto command = [this](QMenu *in, const QString &caption, const std::function<bool()> &run) {
        QAction *a = in->addAction(caption);
        connect(a, &QAction::triggered, this, Guarded([this, run] {
                    m_done = run();
                    if (m_done && OnChanged)
                        OnChanged();
                }));
        return a;
    };
    const QFileInfo first(paths.first());
    // A single folder is the only selection that can take a paste, and it gets no open-with
    // submenu.
    const bool oneFolder = paths.size() == 1 && first.isDir();

    command(menu.get(), QStringLiteral("開く(&O)"), [this, owner, paths] {
        bool all = true;
        for (const QString &p : paths)
            all = QDesktopServices::openUrl(QUrl::fromLocalFile(p)) && all;
        if (!all)
            launchFailed(owner);
        return all;
    });
    if (!oneFolder) {
        QMenu *with = menu->addMenu(QStringLiteral("ﾌﾟﾛｸﾞﾗﾑから開く(&H)"));
        // Candidate applications follow the first path's MIME type alone, but run with all the
        // paths.
        const QString type = QMimeDatabase().mimeTypeForFile(first).name();
        for (const TDesktopEntry &app : ApplicationsFor(type)) {
            command(with, app.name, [this, owner, app, paths] {
                const bool ok = runApplication(app, paths);
                if (!ok)
                    launchFailed(owner);
                return ok;
            });
        }
        with->setEnabled(!with->isEmpty());
    }
    menu->addSeparator();
    for (const bool cut : {true, false}) {
        command(menu.get(), cut ? QStringLiteral("切り取り(&T)") : QStringLiteral("ｺﾋﾟｰ(&C)"), [paths, cut] {
            QApplication::clipboard()->setMimeData(FileClipboardData(paths, cut));
            return true;
        });
    }
    bool cut = false;
    // The clipboard is read when the menu is built; a later clipboard change does not reach this
    // menu's paste.
    const QStringList onClipboard = FilesOnClipboard(&cut);
    QAction *paste = command(menu.get(), QStringLiteral("貼り付け(&P)"), [this, onClipboard, cut, paths] {
        // The one selected folder is the destination.
        const bool done = runFileOp(cut ? foMove : foCopy, onClipboard, {paths.first()});
        // What was cut is gone from where it was: the clipboard no longer stands for it.
        if (cut && done)
            QApplication::clipboard()->clear();
        return done;
    });
    paste->setEnabled(oneFolder && !onClipboard.isEmpty());
    menu->addSeparator();
    QMenu *sendTo = menu->addMenu(QStringLiteral("送る(&N)"));
    for (const TSendToEntry &entry : SendToEntries()) {
        command(sendTo, entry.name, [this, owner, entry, paths] {
            const bool ok = SendTo(entry, paths, *FileOp);
            // Only folder targets use FileOp, so only they report it.
            if (entry.kind == TSendToEntry::Kind::Folder && OnFileOperation)
                OnFileOperation(*FileOp);
            // Only Program-kind failures show the message; a failed copy to a folder does not.
            if (!ok && entry.kind == TSendToEntry::Kind::Program)
                launchFailed(owner);
            return ok;
        });
    }
    sendTo->setEnabled(!sendTo->isEmpty());
    menu->addSeparator();
    command(menu.get(), QStringLiteral("ごみ箱に移動(&D)"), [this, paths] {
        return runFileOp(foDelete, paths, {});
    });
    QAction *rename = command(menu.get(), QStringLiteral("名前の変更(&M)"), [this, first] {
        const std::optional<QString> name = AskNewName(first.fileName());
        // Cancel, an empty or unchanged name, or one with a slash returns false and changes
        // nothing.
        if (!name || name->isEmpty() || *name == first.fileName() || name->contains(QLatin1Char('/')))
            return false;
        // Example: /a/x.txt renamed to y.txt becomes /a/y.txt, in the same folder.
        return runFileOp(foRename, {first.absoluteFilePath()}, {first.absolutePath() + QLatin1Char('/') + *name});
    });
    rename->setEnabled(paths.size() == 1);
    if (PropertiesAvailable()) {
        menu->addSeparator();
        command(menu.get(), QStringLiteral("ﾌﾟﾛﾊﾟﾃｨ(&R)"), [paths] {
            QStringList uris;
            for (const QUrl &u : urlsOf(paths))
                uris << u.toString(QUrl::FullyEncoded);
            QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, QStringLiteral("/org/freedesktop/FileManager1"),
                                                               kFileManager, QStringLiteral("ShowItemProperties"));
            // The list of fully encoded URIs, then an empty startup id.
            call << uris << QString();
            // True when the message was queued on the bus, not when the properties were shown.
            return QDBusConnection::sessionBus().send(call);
        });
    }
    return menu;
}

bool TContextMenuEx::Popup(QWidget *owner, const QStringList &paths, const QPoint &screenPos)
{
    // The menu is destroyed when this returns.
    const std::unique_ptr<QMenu> menu = BuildMenu(owner, paths);
    if (!menu)
        return false;
    m_done = false;
    // Blocks until the menu closes; a dismissed menu leaves m_done false.
    menu->exec(screenPos);
    return m_done;
}

TDropSourceEx::TDropSourceEx(QObject *owner) : QObject(owner) {}

QMimeData *TDropSourceEx::DragData(const QStringList &paths)
{
    auto *data = new QMimeData;
    data->setUrls(urlsOf(paths));
    // Plain text as well, one path per line, for targets that take no URLs.
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

Qt::DropActions TDropSourceEx::DragActions(Qt::KeyboardModifiers modifiers)
{
    // File managers move a drop from the same disk whenever a move is offered: the picture
    // would leave its folder behind the user's back. It moves when Shift says so.
    Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
    // Example: no modifier offers Copy and Link; with Shift held, Move as well.
    if (modifiers & Qt::ShiftModifier)
        actions |= Qt::MoveAction;
    return actions;
}

Qt::DropAction TDropSourceEx::Drag(QWidget *source, const QStringList &paths)
{
    if (!source || paths.isEmpty() || paths.size() > kMaxItems)
        return Qt::IgnoreAction;
    auto *drag = new QDrag(source);
    drag->setMimeData(DragData(paths));
    // Modifiers are read once when the drag starts; the drag defaults to copying, and the call
    // blocks until the drop and returns the action the target took.
    return drag->exec(DragActions(QApplication::keyboardModifiers()), Qt::CopyAction);
}
