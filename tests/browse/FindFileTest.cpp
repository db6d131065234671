/*
 * Exercises the file search: WildcardMatch on single names, then TFindFile over a fixture folder
 * holding files, folders, a FIFO and links, some of them hidden. A search is set up through the
 * fields Directory, Filter, Attributes and Recurse, run with Execute or ExecuteInBackground, and
 * read back through Files and the count and size getters, with callbacks before, after and for
 * each folder. The last tests check that SortFileList orders paths the way TShellFolder::SortItems
 * orders the same names in a real folder.
 */
#include "FindFile.h"
#include "ShellNamespace.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

void touch(const QString &path, qint64 size = 0)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_TRUE(f.resize(size));
}

// Strips dir and the slash after it from each path; a path outside dir is a non-fatal failure and
// is still cut at the same length.
QStringList namesOf(const QStringList &paths, const QString &dir)
{
    QStringList out;
    for (const QString &p : paths) {
        EXPECT_TRUE(p.startsWith(dir + "/")) << p.toStdString();
        out << p.mid(dir.size() + 1);
    }
    return out;
}

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

TEST(Wildcard, MatchesAsTheFileSearchDoes)
{
    // Matching ignores ASCII case only; * spans any run including a leading dot; *.* and a.* also
    // match names with no dot, so a.* takes a but not ab; ? takes one whole character however many
    // UTF-8 bytes it has; a pattern with a directory part matches none of these plain names.
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.jpg", "a.jpg", true},
        {"*.jpg", "C.JPG", true},
        {"*.jpg", "a.jpeg", false},
        {"*.jpg", "a.jpg.txt", false},
        {"*.*", "README", true},
        {"*", ".hidden", true},
        {"a.*", "a", true},
        {"a.*", "ab", false},
        {"?.jpg", "写.jpg", true}, // one character, whatever its bytes
        {"??.jpg", "写.jpg", false},
        {"IMG_*2.JPG", "img_0012.jpg", true},
        {"IMG_*2.JPG", "img_0013.jpg", false},
        {"*a*b*c", "xxaxxbxxc", true},
        {"*a*b*c", "xxaxxcxxb", false},
        {"Ä*.jpg", "ä.jpg", false}, // letters beyond ASCII compare exactly
        {"../*.jpg", "x.jpg", false},
        {"sub/*.jpg", "x.jpg", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        // The name goes in as a raw byte pointer with its length, the pattern as a QByteArray.
        EXPECT_EQ(WildcardMatch(QByteArray(c.pattern), c.name, strlen(c.name)), c.match);
    }
}

class FindFileTest : public ::testing::Test {
protected:
    // Builds one entry of each kind that can look like a picture by name: plain and upper-case
    // files, a hidden file, a non-matching .jpeg, a folder, a hidden folder, a FIFO, a link to
    // C.JPG and a link whose target does not exist.
    void SetUp() override
    {
        for (const char *n : {"a.jpg", "C.JPG", ".hidden.jpg", "b.jpeg", "notes.txt"})
            touch(dir + "/" + n);
        QDir().mkpath(dir + "/f.jpg");  // a folder that looks like a picture
        QDir().mkpath(dir + "/.h.jpg"); // a hidden one
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.jpg").constData(), 0600), 0);
        ASSERT_EQ(::symlink("C.JPG", QFile::encodeName(dir + "/link.jpg").constData()), 0);
        ASSERT_EQ(::symlink("gone.jpg", QFile::encodeName(dir + "/dangling.jpg").constData()), 0);
    }
    QString dir = freshDir();
};

TEST_F(FindFileTest, ListsTheMatchingFilesOfOneFolder)
{
    // The folder with and without a trailing slash must give the same paths, each of the form
    // dir/name.
    for (const QString &d : {dir, dir + "/"}) {
        SCOPED_TRACE(d.toStdString());
        TFindFile f;
        f.Directory = d;
        f.Filter = "*.jpg";
        // The attribute mask when no Attributes have been set.
        EXPECT_EQ(f.AttributeMask(), 39);
        f.Execute();
        // Hidden files are there by default; folders, FIFOs and dangling links never are.
        EXPECT_EQ(sorted(namesOf(f.Files, dir)), (QStringList{".hidden.jpg", "C.JPG", "a.jpg", "link.jpg"}));
        // link.jpg counts among the four files because it resolves to the regular file C.JPG.
        EXPECT_EQ(f.FileCount(), 4);
        EXPECT_EQ(f.FolderCount(), 0);
    }
}

TEST_F(FindFileTest, AMaskOfSeveralPatternsFindsWhatAnyMatches)
{
    // Patterns split at semicolons and spaces, empty pieces are dropped, and a file matched by two
    // patterns is listed once; MaskCanMatch is false when no usable pattern remains, including a
    // pattern with a directory part.
    struct Case {
        const char *mask;
        QStringList names;
        bool canMatch;
    } cases[] = {
        {"*.jpg;*.jpeg", {".hidden.jpg", "C.JPG", "a.jpg", "b.jpeg", "link.jpg"}, true},
        {"*.jpeg *.txt", {"b.jpeg", "notes.txt"}, true},
        {" *.txt ;; a.* ", {"a.jpg", "notes.txt"}, true},
        {"*.jpg;*.JPG", {".hidden.jpg", "C.JPG", "a.jpg", "link.jpg"}, true}, // each file once
        {"*.gif", {}, true},
        {"", {}, false},
        {" ; ", {}, false},
        {"other/*.jpg", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        TFindFile f;
        f.Directory = dir;
        f.Filter = c.mask;
        f.Execute();
        // Both sides are sorted, so only the set of names counts, not the order Execute gives.
        EXPECT_EQ(sorted(namesOf(f.Files, dir)), sorted(c.names));
        EXPECT_EQ(MaskCanMatch(c.mask), c.canMatch);
    }
}

TEST_F(FindFileTest, AttributesDecideHiddenFilesAndFolders)
{
    TFindFile f;
    f.Directory = dir;
    f.Filter = "*.jpg";
    // Without ffHidden the dot-named file drops out, leaving the three visible matches.
    f.Attributes = ffReadOnly | ffArchive;
    f.Execute();
    EXPECT_EQ(sorted(namesOf(f.Files, dir)), (QStringList{"C.JPG", "a.jpg", "link.jpg"}));

    // This Execute on the same f replaces the earlier result rather than adding to it.
    f.Attributes = ffHidden | ffDirectory;
    f.Execute();
    EXPECT_EQ(sorted(namesOf(f.Files, dir)),
              (QStringList{".h.jpg", ".hidden.jpg", "C.JPG", "a.jpg", "f.jpg", "link.jpg"}));
    // A plain folder counts as a folder; a hidden one (attribute 18) does not.
    EXPECT_EQ(f.FolderCount(), 1);
    // Five files: the four matching files plus the hidden folder .h.jpg, six entries in Files in
    // all.
    EXPECT_EQ(f.FileCount(), 5);
}

TEST_F(FindFileTest, SizesAddUpBeyondFourGigabytes)
{
    // 5e9 bytes exceed 32 bits; every other matching file, the link included, is empty, so the
    // total is 5,000,000,000 + 1000.
    touch(dir + "/big.jpg", 5'000'000'000LL); // sparse
    touch(dir + "/small.jpg", 1000);
    TFindFile f;
    f.Directory = dir;
    f.Filter = "*.jpg";
    f.Execute();
    EXPECT_EQ(f.TotalSize(), 5'000'001'000LL);
}

TEST_F(FindFileTest, NothingOutsideAnAbsoluteFolderAndAfterExecuteAlways)
{
    // An empty path, a URI, . and a relative path all give no files, yet BeforeExecute and
    // AfterExecute each run exactly once.
    for (const char *d : {"", "computer:///", ".", "relative/path"}) {
        SCOPED_TRACE(d);
        TFindFile f;
        int before = 0, after = 0;
        f.BeforeExecute = [&] { ++before; };
        f.AfterExecute = [&] { ++after; };
        f.Directory = d;
        f.Execute();
        EXPECT_TRUE(f.Files.isEmpty());
        EXPECT_EQ(before, 1);
        EXPECT_EQ(after, 1);
    }
}

TEST_F(FindFileTest, RecursesBreadthFirstWithoutFollowingLinks)
{
    const QString top = freshDir();
    QDir().mkpath(top + "/s1/deep");
    QDir().mkpath(top + "/s2");
    touch(top + "/top.jpg");
    touch(top + "/s1/one.jpg");
    touch(top + "/s1/deep/three.jpg");
    touch(top + "/s2/two.jpg");
    // A link back up would loop for ever; one to another tree would search it.
    ASSERT_EQ(::symlink("..", QFile::encodeName(top + "/s2/up").constData()), 0);
    // up points back at top and other at the fixture folder; neither is entered, so only the four
    // real files come back.
    ASSERT_EQ(::symlink(QFile::encodeName(dir).constData(), QFile::encodeName(top + "/other").constData()), 0);
    TFindFile f;
    f.Directory = top;
    f.Filter = "*.jpg";
    f.Recurse = true;
    QStringList visited;
    // OnNewPath is called once for each folder entered: top with a trailing slash, s1, s2 and
    // s1/deep.
    f.OnNewPath = [&](const QString &p, bool &) { visited << p; };
    f.Execute();
    const QStringList names = namesOf(f.Files, top);
    // Breadth-first: the file in top first, s1 and s2 in either order, the deeper s1/deep last.
    ASSERT_EQ(names.size(), 4) << names.join(',').toStdString();
    EXPECT_EQ(names.first(), "top.jpg");
    EXPECT_EQ(names.last(), "s1/deep/three.jpg");
    EXPECT_EQ(sorted(names.mid(1, 2)), (QStringList{"s1/one.jpg", "s2/two.jpg"}));
    EXPECT_EQ(visited.size(), 4);
    EXPECT_EQ(visited.first(), top + "/");

    // Abort at the second folder: the first's files only. The next search starts afresh.
    f.OnNewPath = [&](const QString &p, bool &abort) { abort = p != top + "/"; };
    // The lambda sets abort for any folder but top, so the search stops on entering the second
    // folder.
    f.Execute();
    EXPECT_EQ(namesOf(f.Files, top), QStringList{"top.jpg"});
    // With no callback the next Execute starts again from empty Files and finds all four.
    f.OnNewPath = nullptr;
    f.Execute();
    EXPECT_EQ(f.Files.size(), 4);
}

TEST_F(FindFileTest, InTheBackgroundLandsArrangedAndANewerSearchWins)
{
    TFindFile f;
    int after = 0;
    f.AfterExecute = [&] { ++after; };
    f.Filter = "*.jpg";
    f.Directory = freshDir(); // empty: this search's result must not land
    // The second ExecuteInBackground supersedes the first; it also passes SortFileList to arrange
    // the list before it lands.
    f.ExecuteInBackground();
    f.Directory = dir;
    f.ExecuteInBackground([](QStringList &files) { SortFileList(files); });
    EXPECT_TRUE(f.WaitSearched());
    EXPECT_FALSE(f.Searching());
    // The order SortFileList gives, ignoring case: .hidden.jpg, a.jpg, C.JPG, link.jpg.
    EXPECT_EQ(namesOf(f.Files, dir), (QStringList{".hidden.jpg", "a.jpg", "C.JPG", "link.jpg"}));
    // A predicate that is never true runs the event loop for the whole limit of 100, giving a
    // superseded result the chance to land and bump after.
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(after, 1) << "only the newer search lands, once";
}

TEST(SortFileList, IgnoresCaseThenTellsCasesApart)
{
    QStringList files{"/d/c.JPG", "/d/b.jpg", "/d/a.jpg", "/d/B.jpg", "/d/A.jpg"};
    SortFileList(files);
    // Case is ignored first; among names equal that way the upper-case one comes first, so A.jpg
    // precedes a.jpg.
    EXPECT_EQ(files, (QStringList{"/d/A.jpg", "/d/a.jpg", "/d/B.jpg", "/d/b.jpg", "/d/c.JPG"}));
}

// Stepping goes in the order the pane lists: numbers by their value, a name before its longer
// forms.
TEST(SortFileList, OrdersAsThePaneLists)
{
    const QStringList names{"cropped_orig.jpg", "pic_10.jpg", "cropped.jpg", "pic_2.jpg", "pic-1.jpg", "写真.jpg"};
    QStringList files;
    for (const QString &n : names)
        files << "/d/" + n;
    SortFileList(files);
    QStringList sorted;
    for (const QString &f : files)
        sorted << f.mid(3);
    // Digits compare by their value, so pic_2 precedes pic_10 though the text 1 sorts before 2;
    // the CJK name comes last.
    EXPECT_EQ(sorted, (QStringList{"cropped.jpg", "cropped_orig.jpg", "pic-1.jpg", "pic_2.jpg", "pic_10.jpg", "写真.jpg"}));

    const QString dir = freshDir();
    for (const QString &n : names)
        ASSERT_TRUE(writeFile(dir + "/" + n, "x"));
    const std::unique_ptr<TShellFolder> desktop = TShellFolder::Desktop();
    const std::unique_ptr<TShellFolder> folder = desktop->BindToObject(desktop->ParseDisplayName(dir).get());
    ASSERT_TRUE(folder);
    std::vector<TShellItem> items;
    // Only non-folders are listed, with their names filled in, so the list holds the six files.
    ASSERT_TRUE(folder->EnumItems(SHCONTF_NONFOLDERS, TShellFolder::kWantNames, items));
    // The shell folder's own sort must agree with SortFileList, so stepping through files follows
    // the pane.
    folder->SortItems(items);
    QStringList listed;
    for (const TShellItem &i : items)
        listed << i.name;
    EXPECT_EQ(listed, sorted) << "the pane's own order";
}
