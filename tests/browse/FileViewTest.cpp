/*
 * Exercises the file list pane and its helpers against real folders built under a fresh home
 * directory. SizeText, DateText and MaskShows are checked on their own first. The fixture then
 * points a TFileView at a folder through the desktop shell folder and waits for the fill before
 * reading rows by index and column. Some tests pair the list with a TFolderView so that renames,
 * double clicks and failed fills can be seen moving the tree's selection. The last test gives the
 * list a thumbnail source driven by hand, to watch the large-icon view ask for pictures and draw
 * them again.
 */
#include "ShView.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>

namespace {

// Creates or truncates the file and sets its length with resize, so a large size makes a sparse
// file without writing data; a failed ASSERT here returns only from this helper, not from the
// calling test.
void writeFile(const QString &path, qint64 size = 0)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_TRUE(f.resize(size));
}

// Sets both access and modification times to whole seconds at when; flag 0 means a symbolic link
// at path is followed, so its target's times change.
void setTime(const QString &path, time_t when)
{
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Until every fill has landed, including those a failed one started.
void settle(TFileView &list)
{
    // Waits at most 20 rounds, so a fill that keeps starting new fills makes the assertion below
    // fail instead of hanging the test.
    for (int i = 0; i < 20 && list.Filling(); ++i)
        list.WaitFilled();
    ASSERT_FALSE(list.Filling());
}

// Column 0 texts in display order, which is what the order checks compare against.
QStringList names(const TFileView &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.ItemText(i, 0);
    return out;
}

// A list showing one folder of a home of its own.
class FileView : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(folder); }
    // Resolves path to an id through the desktop shell folder, hands it to the list and waits for
    // the fill to finish; a failed parse or wait records a fatal failure and returns from this
    // helper.
    void show(TFileView &list, const QString &path)
    {
        const TIdList id = TShellFolder::Desktop()->ParseDisplayName(path);
        ASSERT_TRUE(id) << path.toStdString();
        list.SetFolder(id.get());
        ASSERT_TRUE(list.WaitFilled());
    }
    // Members initialise in declaration order: home, then folder under it, then HOME pointed at
    // the fresh directory and TZ set to UTC, so date texts read in UTC and the home folder holds
    // only what each test creates.
    QString home = testing_support::freshDir(), folder = home + "/Pictures";
    testing_support::ScopedEnv homeEnv{"HOME", QFile::encodeName(home)}, tz{"TZ", "UTC"};
};

} // namespace

TEST(FileViewTexts, SizesDatesAndTheMask)
{
    struct SizeCase {
        int64_t size;
        const char *text;
    };
    // Sizes show as whole kilobytes plus one, right-aligned in a ten-character field: 1023 bytes
    // gives 1023/1024 + 1 = 1KB, and 1024 gives 2KB; 3<<30 = 3221225472 bytes gives 3145728 + 1 =
    // 3145729KB, and 99999<<30 gives a twelve-digit text that is not cut to the field.
    for (const SizeCase &c :
         {SizeCase{0, "       1KB"}, SizeCase{1023, "       1KB"}, SizeCase{1024, "       2KB"},
          SizeCase{INT64_C(3) << 30, " 3145729KB"}, SizeCase{INT64_C(99999) << 30, "104856551425KB"}})
        EXPECT_EQ(SizeText(c.size), c.text) << c.size;

    {
        // DateText formats local time as yy/MM/dd hh:mm, so the zone is pinned in each block;
        // epoch 0 reads 00:00 in UTC and nine hours later under JST-9.
        const testing_support::ScopedEnv tz("TZ", "UTC");
        EXPECT_EQ(DateText(0), "70/01/01 00:00");
        EXPECT_EQ(DateText(946684799), "99/12/31 23:59");
        EXPECT_EQ(DateText(946684800 + 3600 * 13 + 60 * 7 + 59), "00/01/01 13:07") << "seconds are not shown";
    }
    {
        const testing_support::ScopedEnv tz("TZ", "JST-9");
        EXPECT_EQ(DateText(0), "70/01/01 09:00") << "local time";
    }

    const QStringList mask{".jpg", ".jpeg", ".jpz", ".lzh"};
    struct MaskCase {
        const char *name;
        bool folder, withMask;
    };
    // The mask compares the last extension without regard to ASCII case, so .h.jpg and photo.JpEg
    // match while a.jpg.png, a bare jpg and full-width letters do not; a folder passes whatever
    // its name.
    for (const MaskCase &c :
         {MaskCase{"A.JPG", false, true}, MaskCase{"b.png", false, false}, MaskCase{"c", false, false},
          MaskCase{".h.jpg", false, true}, MaskCase{"x.y", true, true}, MaskCase{"x.y", false, false},
          MaskCase{"photo.JpEg", false, true}, MaskCase{"jpg", false, false}, MaskCase{"a.jpg.png", false, false},
          MaskCase{"Ａ.ＪＰＧ", false, false}}) {
        EXPECT_EQ(MaskShows(mask, QString::fromUtf8(c.name), c.folder), c.withMask) << c.name;
        // An empty mask lets every name through, folder or not.
        EXPECT_TRUE(MaskShows({}, QString::fromUtf8(c.name), c.folder)) << c.name << ": no mask shows all";
    }
}

TEST_F(FileView, ListsTheFolderWithItsColumnsAndMask)
{
    for (const char *name : {"A.JPG", "b.png", "c", ".h.jpg"})
        writeFile(folder + "/" + name, 1024);
    QDir().mkpath(folder + "/x.y");
    writeFile(folder + "/big.lzh", INT64_C(3) << 30); // sparse: takes no room
    setTime(folder + "/A.JPG", 946684800 + 3600);
    ASSERT_EQ(::symlink("A.JPG", QFile::encodeName(folder + "/link.jpg").constData()), 0);

    TFileView list;
    // A list with no folder set has no rows and an empty selected path.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetSelectedPath(), "");
    // The mask is set before the first fill, which is when it is read.
    list.Mask = QStringList{".jpg", ".jpeg", ".jpz", ".lzh"};
    show(list, folder);
    // x.y is a folder, so it leads though the mask has no entry for it; the sparse big.lzh and the
    // link both match.
    EXPECT_EQ(names(list), (QStringList{"x.y", ".h.jpg", "A.JPG", "big.lzh", "link.jpg"}))
        << "folders first, then by name; b.png and c are masked out";

    const int a = int(names(list).indexOf("A.JPG"));
    // Columns are 0 name, 1 size, 2 type, 3 date; 1024 bytes gives 2KB, and the date is the time
    // set above, 946684800 + 3600, read in UTC.
    EXPECT_EQ(list.ItemText(a, 1), "       2KB");
    EXPECT_EQ(list.ItemText(a, 3), "00/01/01 01:00");
    EXPECT_FALSE(list.ItemText(a, 2).isEmpty()) << "a type name";
    EXPECT_EQ(list.ItemText(0, 1), "       1KB") << "a folder";
    // 3<<30 does not fit in 32 bits; the text matches the SizeText case above.
    EXPECT_EQ(list.ItemText(names(list).indexOf("big.lzh"), 1), " 3145729KB") << "3 GB, not a negative number";
    // The link is flagged as a link, but its size column reads through to the 1024 bytes of A.JPG.
    EXPECT_TRUE(list.ItemIsLink(int(names(list).indexOf("link.jpg"))));
    EXPECT_FALSE(list.ItemIsLink(a));
    EXPECT_EQ(list.ItemText(names(list).indexOf("link.jpg"), 1), "       2KB") << "the target's size";

    // Selection and paths go by row index; GetItemPath joins the folder and the row's name.
    list.SetSelected(a);
    EXPECT_EQ(list.Selected(), a);
    EXPECT_EQ(list.GetSelectedPath(), folder + "/A.JPG");
    EXPECT_EQ(list.GetItemPath(0), folder + "/x.y");

    // The mask is read when the list is refilled, not when it is set.
    list.SetMask(nullptr);
    const QStringList none;
    list.SetMask(&none);
    EXPECT_EQ(list.Count(), 5);
    list.Refresh();
    ASSERT_TRUE(list.WaitFilled());
    // Seven entries: the five above plus b.png and c.
    EXPECT_EQ(list.Count(), 7) << "every file without a mask";

    // Every view style shares one model whose row count and column 2 header stay the same.
    for (const TViewStyle style :
         {TViewStyle::vsIcon, TViewStyle::vsSmallIcon, TViewStyle::vsList, TViewStyle::vsReport}) {
        list.SetViewStyle(style);
        EXPECT_EQ(list.ViewStyle(), style);
        EXPECT_EQ(list.currentView()->model()->rowCount(), 7);
        EXPECT_EQ(list.currentView()->model()->headerData(2, Qt::Horizontal).toString(), "ﾌｧｲﾙの種類");
    }
}

TEST_F(FileView, ColumnsSortBothWaysAndARefillStartsOver)
{
    struct File {
        const char *name;
        qint64 size;
        time_t time;
    };
    // Sizes whose texts and numbers order alike would hide a text sort; so would dates in one
    // century.
    for (const File &f :
         {File{"a.jpg", 500 * 1024, 946684800 /* 2000 */}, File{"b.jpg", 9 * 1024, 915148800 /* 1999 */},
          File{"c.jpg", 123456 * 1024, 978307200 /* 2001 */}}) {
        writeFile(folder + "/" + f.name, f.size);
        setTime(folder + "/" + f.name, f.time);
    }
    TFileView list;
    show(list, folder);
    ASSERT_EQ(names(list), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));

    // A first click on a column sorts descending: c (123456KB) over a (500KB) over b (9KB); a
    // second click on the same column flips to ascending.
    list.SortColumn(1);
    EXPECT_EQ(names(list), (QStringList{"c.jpg", "a.jpg", "b.jpg"})) << "size, the first click descending";
    list.SortColumn(1);
    EXPECT_EQ(names(list), (QStringList{"b.jpg", "a.jpg", "c.jpg"})) << "size ascending";
    // Switching to another column starts descending again; as texts the dates begin 99, 00 and 01,
    // which would put b last when ascending, while sorting by the stored time gives b, a, c.
    list.SortColumn(3);
    EXPECT_EQ(names(list), (QStringList{"c.jpg", "a.jpg", "b.jpg"})) << "date descending, by time";
    list.SortColumn(3);
    EXPECT_EQ(names(list), (QStringList{"b.jpg", "a.jpg", "c.jpg"})) << "1999 before 2000";

    list.SetSelected(0);
    // Refresh resets the order to by name and every entry of the class-wide ColumnSign back to 1,
    // so the next click on any column counts as a first click.
    list.Refresh();
    ASSERT_TRUE(list.WaitFilled());
    EXPECT_EQ(names(list), (QStringList{"a.jpg", "b.jpg", "c.jpg"})) << "a refill sorts by name";
    for (const int sign : TFileView::ColumnSign)
        EXPECT_EQ(sign, 1);
    list.SortColumn(0);
    EXPECT_EQ(names(list), (QStringList{"c.jpg", "b.jpg", "a.jpg"})) << "the name column's first click";
    // c.jpg is row 0 after the descending name sort; sorting ascending moves it to the end, and
    // the selection follows the item rather than staying at row 0.
    list.SetSelected(0);
    list.SortColumn(0);
    EXPECT_EQ(list.GetSelectedPath(), folder + "/c.jpg") << "the selection stays on its item";
}

TEST_F(FileView, RenamesInPlaceWithoutEverReplacing)
{
    writeFile(folder + "/one.jpg", 10);
    writeFile(folder + "/two.jpg", 20);
    QDir().mkpath(folder + "/Sub");
    // The tree drives the list: setFileView links the two both ways, and SetCurrentPath on the
    // tree fills the list.
    TFolderView tree;
    TFileView list;
    tree.setFileView(&list);
    EXPECT_EQ(list.folderView(), &tree);
    tree.Rebuild();
    tree.SetCurrentPath(folder);
    ASSERT_TRUE(list.WaitFilled());
    ASSERT_EQ(names(list), (QStringList{"Sub", "one.jpg", "two.jpg"}));

    for (const QString &bad : {QString("two.jpg"), QString("Sub"), QString(), QString("."), QString(".."),
                               QString("a/b"), QString(256, 'x')}) {
        SCOPED_TRACE(bad.toStdString());
        // Each rejected edit goes through the model's setData on row 1, one.jpg, and must leave
        // both the row text and the files on disk as they were: an existing file or folder name,
        // empty, . and .., a name with a slash, and a 256-character name.
        const QModelIndex index = list.currentView()->model()->index(1, 0);
        EXPECT_FALSE(list.currentView()->model()->setData(index, bad));
        EXPECT_EQ(list.ItemText(1, 0), "one.jpg");
    }
    // two.jpg still has its 20 bytes, so the attempt with its name did not overwrite it.
    QFile two(folder + "/two.jpg");
    EXPECT_EQ(two.size(), 20) << "never replaced";
    EXPECT_TRUE(QFileInfo::exists(folder + "/one.jpg"));

    // RenameItem accepts a new extension; the row keeps its index and its path follows the new
    // name.
    EXPECT_TRUE(list.RenameItem(1, "uno.png"));
    EXPECT_EQ(list.ItemText(1, 0), "uno.png");
    EXPECT_TRUE(QFileInfo::exists(folder + "/uno.png"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/one.jpg"));
    EXPECT_EQ(list.GetItemPath(1), folder + "/uno.png");

    // A folder renamed in the list is renamed in the tree too.
    EXPECT_TRUE(list.RenameItem(0, "Neu"));
    // Renaming row 0, the folder Sub, also relabels its node under the tree's current item,
    // Pictures, which has just this one child.
    ASSERT_NE(tree.currentItem(), nullptr);
    ASSERT_EQ(tree.currentItem()->childCount(), 1);
    EXPECT_EQ(tree.currentItem()->child(0)->text(0), "Neu");
    list.SetSelected(0);
    // Emitting the view's doubleClicked signal on the folder's row makes the tree select that
    // folder.
    emit list.currentView()->doubleClicked(list.currentView()->model()->index(0, 0));
    EXPECT_EQ(tree.GetCurrentPath(), folder + "/Neu") << "a double click on a folder opens it in the tree";

    // In the tree: a taken name restores the old text; a free one renames.
    QTreeWidgetItem *pictures = tree.currentItem()->parent();
    // An empty file named Taken in home makes that name unavailable for the Pictures node; the
    // failed rename puts the node's text back.
    writeFile(home + "/Taken");
    EXPECT_FALSE(tree.RenameNode(pictures, "Taken"));
    EXPECT_EQ(pictures->text(0), "Pictures");
    EXPECT_TRUE(tree.RenameNode(pictures, "Fotos"));
    EXPECT_EQ(pictures->text(0), "Fotos");
    // The tree's current path, Neu under the renamed node, follows the new name.
    EXPECT_EQ(tree.GetCurrentPath(), home + "/Fotos/Neu");
    // Top-level item 0 is the tree's root, whose name RenameNode refuses to change.
    EXPECT_FALSE(tree.RenameNode(tree.topLevelItem(0), "Desk")) << "the root keeps its name";
}

TEST_F(FileView, AFolderThatCannotBeReadNeverLoops)
{
    for (const char *d : {"/Keep", "/Dead1", "/Dead2"})
        QDir().mkpath(home + d);
    TFolderView tree;
    TFileView list;
    tree.setFileView(&list);
    tree.Rebuild();
    // Selecting Keep and then Dead1 makes Dead1 current, so it becomes the folder before once
    // Dead2 is picked below.
    tree.SetCurrentPath(home + "/Keep");
    tree.SetCurrentPath(home + "/Dead1");
    settle(list);
    ASSERT_EQ(tree.GetCurrentPath(), home + "/Dead1");

    // Gone while the tree still shows them: the folder before is tried once, then upwards.
    QDir(home + "/Dead1").removeRecursively();
    QDir(home + "/Dead2").removeRecursively();
    const QList<QTreeWidgetItem *> found = tree.findItems("Dead2", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    QTreeWidgetItem *dead2 = found.first();
    // setCurrentItem on the Dead2 node starts a fill of a folder that no longer exists: Dead2
    // fails, Dead1 fails, and home is listed, with settle bounding the rounds this takes.
    tree.setCurrentItem(dead2);
    settle(list);
    EXPECT_EQ(tree.GetCurrentPath(), home) << "Dead1 failed as well: its nearest readable ancestor";
    EXPECT_FALSE(list.Filling());
    // home holds only the two folders left: Keep, and Pictures from SetUp.
    EXPECT_EQ(names(list), (QStringList{"Keep", "Pictures"}));

    // After a good listing, the folder before is tried first again.
    tree.SetCurrentPath(home + "/Keep");
    tree.SetCurrentPath(home + "/Pictures");
    settle(list);
    QDir(home + "/Pictures").removeRecursively();
    list.Refresh();
    settle(list);
    EXPECT_EQ(tree.GetCurrentPath(), home + "/Keep") << "the folder selected before";
    // Keep is empty, so a successful fallback there leaves no rows.
    EXPECT_EQ(list.Count(), 0);
}

namespace {

// Thumbnails on demand: nothing at hand until the test says one arrived.
class HandThumbnails : public TThumbnailSource {
public:
    // Records every path asked for and returns the stored pixmap, or a null QPixmap until arrive
    // has stored one.
    QPixmap thumbnail(const QString &path) override
    {
        asked.insert(path);
        return made.value(path);
    }
    // Counts how often the list drops its pending requests.
    void forgetRequests() override { ++forgotten; }
    // Stores a green picture of the given pixel size at device pixel ratio 2, then calls onReady
    // so the list can look the path up again.
    void arrive(const QString &path, QSize size)
    {
        QPixmap picture(size);
        picture.fill(Qt::green);
        picture.setDevicePixelRatio(2);
        made[path] = picture;
        onReady(path);
    }
    std::set<QString> asked;
    QHash<QString, QPixmap> made;
    int forgotten = 0;
};

} // namespace

TEST_F(FileView, LargeIconsShowTheThumbnailsOfWhatIsInViewAsTheyArrive)
{
    writeFile(folder + "/a.jpg", 10);
    writeFile(folder + "/b.txt", 10);
    QDir().mkpath(folder + "/sub");
    HandThumbnails thumbs;
    TFileView list;
    // The widget is sized and shown so the icon view paints, which is when the visible items ask
    // for thumbnails.
    list.resize(600, 400);
    list.SetViewStyle(TViewStyle::vsIcon);
    list.SetThumbnails(&thumbs);
    list.show();
    show(list, folder);
    // Setting the folder made the list call forgetRequests at least once.
    EXPECT_GE(thumbs.forgotten, 1) << "a folder's change drops what waits";
    EXPECT_EQ(list.currentView()->iconSize(), QSize(TFileView::kThumbnailSide, TFileView::kThumbnailSide));
    QApplication::processEvents(); // painted: the items in view ask
    EXPECT_TRUE(thumbs.asked.count(folder + "/a.jpg"));
    EXPECT_FALSE(thumbs.asked.count(folder + "/sub")) << "folders keep their icons";
    const QAbstractItemModel *model = list.currentView()->model();
    int a = -1;
    for (int row = 0; row < list.Count(); ++row)
        if (list.ItemText(row, 0) == "a.jpg")
            a = row;
    ASSERT_GE(a, 0);
    // Before arrival the decoration is the file type's icon, since thumbnail returned a null
    // pixmap.
    EXPECT_TRUE(model->data(model->index(a, 0), Qt::DecorationRole).canConvert<QIcon>()) << "the type's icon meanwhile";
    bool changed = false;
    // Notes whether any dataChanged signal starts at the a.jpg row.
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &) {
        changed = changed || from.row() == a;
    });
    thumbs.arrive(folder + "/a.jpg", {256, 192});
    EXPECT_TRUE(changed) << "the item is painted again";
    const QVariant shown = model->data(model->index(a, 0), Qt::DecorationRole);
    ASSERT_EQ(shown.typeId(), QMetaType::QPixmap);
    const QPixmap picture = shown.value<QPixmap>();
    // 256x192 pixels at ratio 2 is 128x96 device-independent.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(128, 96)) << "drawn at the icon's size, crisp";

    // The details view shows icons only.
    list.SetViewStyle(TViewStyle::vsReport);
    // In report style the decoration is no longer the pixmap, though the source still holds it.
    EXPECT_NE(model->data(model->index(a, 0), Qt::DecorationRole).typeId(), QMetaType::QPixmap);
}
