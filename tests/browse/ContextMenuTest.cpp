/*
 * Tests that desktop-entry Exec lines become program and argument lists without a shell, that
 * applications for a MIME type are ordered and filtered through mimeapps.list, and that the
 * context menu's send-to, copy, paste, rename and trash actions change real files in fresh
 * directories. The ContextMenu fixture points XDG_DATA_HOME at a fresh directory, creates the
 * send-to folder, and replaces the file prompts so each test can see what was asked. Drag tests
 * check the file URLs and the offered drop actions.
 */
#include "DRPCOMEX.h"
#include "DesktopEntry.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Walks submenus depth-first and returns the first action whose text matches exactly, or nullptr
// if none in the tree does.
QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = findAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

// A program that writes the arguments it was started with, one a line, to out.
QString recorder(const QString &dir, const QString &out)
{
    const QString path = dir + "/record.sh";
    // Arguments are printed one per line into out.tmp, which is then renamed to out, so out only
    // appears once it is complete.
    writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(out) + ".tmp'\nmv '" +
                        QFile::encodeName(out) + ".tmp' '" + QFile::encodeName(out) + "'\n");
    // Sets the owner execute bit so the script can be started directly as a program.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

QStringList recorded(const QString &out)
{
    // The program runs on its own, so this processes events until out exists. SkipEmptyParts drops
    // the empty piece after the final newline, but it would also drop an empty argument.
    processEventsUntil([&] { return QFileInfo::exists(out); });
    return QString::fromUtf8(readFile(out)).split('\n', Qt::SkipEmptyParts);
}

class ContextMenu : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so XDG_DATA_HOME already names the fresh
    // directory when sendTo and menu are built; the trash test reads its result from data +
    // "/Trash/files".
    QString data = freshDir();
    ScopedEnv dataEnv{"XDG_DATA_HOME", QFile::encodeName(data)};
    QString dir = freshDir();
    QString sendTo = TContextMenuEx::SendToFolder();
    TContextMenuEx menu;
    QStringList asked;
    void SetUp() override
    {
        QDir().mkpath(sendTo);
        // Records each overwrite target and answers no, so a repeated send leaves the earlier copy
        // in place.
        menu.FileOp->Prompts.confirmOverwrite = [this](const QString &, const QString &t) {
            asked << t;
            return false;
        };
        // Records the paths offered for trash and always agrees.
        menu.FileOp->Prompts.confirmTrash = [this](const QStringList &p) {
            asked << p;
            return true;
        };
        // Any error the file operations report fails the current test.
        menu.FileOp->Prompts.reportError = [](const QString &m) { ADD_FAILURE() << m.toStdString(); };
    }
    // Writes bytes to dir/name and returns that path.
    QString picture(const QString &name, const QByteArray &bytes = "jpeg")
    {
        writeFile(dir + "/" + name, bytes);
        return dir + "/" + name;
    }
};

} // namespace

// %f gives one command per file, while %F and %U give one command with every file; %U passes file
// URLs with the space encoded. %% becomes a literal %, %c the entry name, %i "--icon" and the
// icon, and %d is dropped. An unclosed quote gives no command, and shell syntax stays as literal
// words split at spaces.
TEST(DesktopEntry, ExecLinesBecomeProgramsAndArgumentsWithoutAShell)
{
    const QStringList two = {"/p/a b.jpg", "/p/c;d.jpg"};
    const struct Case {
        const char *name;
        const char *exec;
        QList<QStringList> expect;
    } cases[] = {
        {"per file", "viewer %f", {{"viewer", "/p/a b.jpg"}, {"viewer", "/p/c;d.jpg"}}},
        {"all files", "viewer --new %F", {{"viewer", "--new", "/p/a b.jpg", "/p/c;d.jpg"}}},
        {"urls", "viewer %U", {{"viewer", "file:///p/a%20b.jpg", "file:///p/c;d.jpg"}}},
        {"quoted", "\"/opt/my app/run\" \"--title=a \\\"b\\\"\" %F",
         {{"/opt/my app/run", "--title=a \"b\"", "/p/a b.jpg", "/p/c;d.jpg"}}},
        {"escapes and codes", "run %% %c %i %d %F", {{"run", "%", "Viewer", "--icon", "eye", "/p/a b.jpg", "/p/c;d.jpg"}}},
        {"no file code", "tool --start", {{"tool", "--start"}}},
        {"unclosed quote", "\"run %F", {}},
        // Only double quotes quote; nothing reaches a shell.
        {"shell text stays text", "run ';rm -rf ~' $(x) %F", {{"run", "';rm", "-rf", "~'", "$(x)", "/p/a b.jpg", "/p/c;d.jpg"}}},
    };
    // SCOPED_TRACE names the failing case in each assertion message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDesktopEntry e;
        e.name = "Viewer";
        e.icon = "eye";
        e.exec = QString::fromUtf8(c.exec);
        EXPECT_EQ(ExecCommands(e, two), c.expect);
    }
}

// XDG_DATA_DIRS and XDG_CONFIG_DIRS point at empty directories, so only the entries written here
// can appear. zzz is expected first because it is the default, even though it sorts after aaa;
// NoDisplay, removed and other-type entries are left out.
TEST(DesktopEntry, ApplicationsForATypeComeDefaultFirstWithoutHiddenOrRemovedOnes)
{
    const QString data = freshDir(), config = freshDir();
    ScopedEnv dataEnv("XDG_DATA_HOME", QFile::encodeName(data));
    ScopedEnv dirsEnv("XDG_DATA_DIRS", QFile::encodeName(freshDir()));
    ScopedEnv configEnv("XDG_CONFIG_HOME", QFile::encodeName(config));
    ScopedEnv configDirsEnv("XDG_CONFIG_DIRS", QFile::encodeName(freshDir()));
    QDir().mkpath(data + "/applications");
    auto app = [&](const char *id, const QByteArray &extra) {
        // chopped(8) strips ".desktop", so "aaa.desktop" gets Name=aaa.
        writeFile(data + "/applications/" + id,
                  "[Desktop Entry]\nType=Application\nName=" + QByteArray(id).chopped(8) + "\nExec=x %f\n" + extra);
    };
    app("aaa.desktop", "MimeType=image/jpeg;\n");
    app("zzz.desktop", "MimeType=image/png;image/jpeg;\n");
    app("hidden.desktop", "MimeType=image/jpeg;\nNoDisplay=true\n");
    app("gone.desktop", "MimeType=image/jpeg;\n");
    app("other.desktop", "MimeType=text/plain;\n");
    writeFile(config + "/mimeapps.list", "[Default Applications]\nimage/jpeg=zzz.desktop;\n"
                                         "[Removed Associations]\nimage/jpeg=gone.desktop;\n");
    QStringList names;
    for (const TDesktopEntry &e : ApplicationsFor("image/jpeg"))
        names << e.name;
    EXPECT_EQ(names, QStringList({"zzz", "aaa"}));
}

// Expected entries are an Application by its Name, a Link and a symlinked directory as folders
// resolving to target, and an executable script by file name; the plain text file and the real
// subdirectory are not listed.
TEST_F(ContextMenu, SendToListsProgramsLinksAndFoldersAndSkipsTheRest)
{
    const QString target = freshDir();
    writeFile(sendTo + "/viewer.desktop", "[Desktop Entry]\nType=Application\nName=画像ﾋﾞｭｰｱ\nExec=viewer %F\n");
    writeFile(sendTo + "/backup.desktop", "[Desktop Entry]\nType=Link\nName=Backup\nURL=" +
                                              QUrl::fromLocalFile(target).toEncoded() + "\n");
    QFile::link(target, sendTo + "/Album");
    recorder(sendTo, dir + "/out");
    writeFile(sendTo + "/notes.txt", "not a program");
    QDir().mkpath(sendTo + "/sub");
    QStringList names;
    for (const TSendToEntry &e : TContextMenuEx::SendToEntries())
        names << e.name + (e.kind == TSendToEntry::Kind::Folder ? ":" + e.folder : QString());
    names.sort();
    EXPECT_EQ(names, QStringList({"Album:" + target, "Backup:" + target, "record.sh", "画像ﾋﾞｭｰｱ"}));
}

TEST_F(ContextMenu, SendToCopiesIntoAFolderOrStartsTheProgramAndLeavesTheClipboard)
{
    const QString target = freshDir();
    QFile::link(target, sendTo + "/Album");
    const QString out = dir + "/out";
    const QString script = recorder(freshDir(), out);
    writeFile(sendTo + "/tool.desktop",
              "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + QFile::encodeName(script) + " --files %F\n");
    const QString a = picture("a b.jpg", "one");
    QApplication::clipboard()->setText("what the user copied");

    std::unique_ptr<QMenu> m = menu.BuildMenu(nullptr, {a});
    ASSERT_TRUE(m);
    // The first send copies the file into the linked folder.
    findAction(m.get(), "Album")->trigger();
    EXPECT_TRUE(menu.LastDone());
    EXPECT_EQ(readFile(target + "/a b.jpg"), "one");
    // Sending again asks before it replaces, and a no keeps the copy there.
    writeFile(a, "two");
    findAction(m.get(), "Album")->trigger();
    EXPECT_EQ(asked, QStringList{target + "/a b.jpg"});
    EXPECT_EQ(readFile(target + "/a b.jpg"), "one");

    // The launched program receives "--files" and the path with its space as one argument, and the
    // user's clipboard text survives.
    findAction(m.get(), "Tool")->trigger();
    EXPECT_EQ(recorded(out), QStringList({"--files", a}));
    EXPECT_EQ(QApplication::clipboard()->text(), "what the user copied");
}

TEST_F(ContextMenu, CopyCutPasteTrashAndRenameActOnTheItems)
{
    const QString a = picture("a.jpg", "A");
    const QString into = freshDir();
    std::unique_ptr<QMenu> m = menu.BuildMenu(nullptr, {a});
    // Copy puts the path on the clipboard with the cut flag cleared; paste stays disabled when the
    // menu is on a file.
    findAction(m.get(), "ｺﾋﾟｰ(&C)")->trigger();
    bool cut = true;
    EXPECT_EQ(FilesOnClipboard(&cut), QStringList{a});
    EXPECT_FALSE(cut);
    EXPECT_FALSE(findAction(m.get(), "貼り付け(&P)")->isEnabled()) << "pasting goes into a folder";

    std::unique_ptr<QMenu> onFolder = menu.BuildMenu(nullptr, {into});
    QAction *paste = findAction(onFolder.get(), "貼り付け(&P)");
    ASSERT_TRUE(paste->isEnabled());
    // Pasting onto a folder copies the file there and leaves the source in place.
    paste->trigger();
    EXPECT_EQ(readFile(into + "/a.jpg"), "A");
    EXPECT_TRUE(QFileInfo::exists(a));

    // The rename prompt receives only the file name and answers b.jpg, which lands in the same
    // directory.
    menu.AskNewName = [](const QString &old) -> std::optional<QString> {
        EXPECT_EQ(old, "a.jpg");
        return QString("b.jpg");
    };
    m = menu.BuildMenu(nullptr, {a});
    findAction(m.get(), "名前の変更(&M)")->trigger();
    EXPECT_TRUE(menu.LastDone());
    EXPECT_EQ(readFile(dir + "/b.jpg"), "A");

    m = menu.BuildMenu(nullptr, {dir + "/b.jpg"});
    // Trash first confirms with the path, then moves the file into the data directory's
    // Trash/files.
    findAction(m.get(), "ごみ箱に移動(&D)")->trigger();
    EXPECT_EQ(asked, QStringList{dir + "/b.jpg"});
    EXPECT_FALSE(QFileInfo::exists(dir + "/b.jpg"));
    EXPECT_EQ(readFile(data + "/Trash/files/b.jpg"), "A");
}

TEST_F(ContextMenu, NoMenuForNoneOrMoreThan1024Items)
{
    // An empty list and 1025 items both give no menu.
    EXPECT_FALSE(menu.BuildMenu(nullptr, {}));
    QStringList many;
    for (int i = 0; i < 1025; ++i)
        many << QStringLiteral("/p/%1.jpg").arg(i);
    EXPECT_FALSE(menu.BuildMenu(nullptr, many));
    // Exactly 1024 items, the largest count shown to work, still builds a menu.
    many.removeLast();
    std::unique_ptr<QMenu> m = menu.BuildMenu(nullptr, many);
    ASSERT_TRUE(m);
    EXPECT_FALSE(findAction(m.get(), "名前の変更(&M)")->isEnabled()) << "one item is renamed at a time";
}

TEST(DropSource, ADragCarriesTheItemsAsFileUrls)
{
    const std::unique_ptr<QMimeData> data(TDropSourceEx::DragData({"/p/画像 1.jpg", "/p/b.jpg"}));
    EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile("/p/画像 1.jpg"), QUrl::fromLocalFile("/p/b.jpg")}));
    EXPECT_TRUE(data->hasFormat("text/uri-list"));
    // Without modifiers only copy and link are offered; Shift adds move.
    EXPECT_EQ(TDropSourceEx::DragActions(Qt::NoModifier), Qt::CopyAction | Qt::LinkAction)
        << "a file manager would take a move offered by default";
    EXPECT_TRUE(TDropSourceEx::DragActions(Qt::ShiftModifier) & Qt::MoveAction);
}
