/*
 * Exercises the recent-file history: THistoryList keeps an ordered, capped set of paths and saves
 * it under a registry key, and THistoryMenu shows that list as numbered actions under a target
 * menu item. Each test works under its own numbered key and reads the stored values back through
 * TRegistry. The menu must be given a target with setTargetMenuItem before Activate; moving the
 * target or calling Deactivate takes the actions out of their old place.
 */
#include "Exceptions.h"
#include "HistMenu.h"
#include "Registry.h"
#include "TestSupport.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Every test its own registry key, so none sees another's lists.
QString freshKey()
{
    // The counter is static, so each call in one run yields a key not used before.
    static int n = 0;
    return QStringLiteral("Software\\Test\\Hist%1").arg(++n);
}

void store(const QString &key, const QList<QPair<QString, QString>> &values)
{
    TRegistry reg;
    reg.OpenKey(key, true);
    for (const auto &[name, value] : values)
        reg.WriteString(name, value);
    reg.CloseKey();
}

QString stored(const QString &key, const QString &name)
{
    TRegistry reg;
    if (!reg.OpenKey(key, false) || !reg.ValueExists(name))
        return QStringLiteral("<none>");
    return reg.ReadString(name);
}

// Separators read as -, so menus compare as plain string lists.
QStringList captions(const QList<QAction *> &items)
{
    QStringList out;
    for (const QAction *a : items)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// /p/0.jpg up to /p/(n-1).jpg, in that order.
QStringList paths(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("/p/%1.jpg").arg(i);
    return out;
}

} // namespace

TEST(HistoryList, PathsCompareExactlyMoveToTheTopAndStopAt32)
{
    THistoryList list;
    for (const char *p : {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"})
        EXPECT_EQ(list.Add(p), 0);
    // Adding a path already present moves it to the top instead of adding a copy.
    list.Add("/p/a.jpg");
    EXPECT_EQ(list.Strings(), QStringList({"/p/a.jpg", "/p/c.jpg", "/p/b.jpg"}));
    // Comparison is exact: A.JPG differs from a.jpg, making four entries.
    list.Add("/p/A.JPG");
    EXPECT_EQ(list.Count(), 4) << "another case is another file";
    for (const QString &p : paths(40))
        list.Add(p);
    // At 32 the oldest entries drop: the 40 new paths push out the four earlier ones and 0 to 7,
    // leaving 39 at index 0 down to 8 at index 31.
    EXPECT_EQ(list.Count(), 32);
    EXPECT_EQ(list[0], "/p/39.jpg");
    EXPECT_EQ(list[31], "/p/8.jpg");
}

TEST(HistoryList, ReadsWhatItWroteAndSurvivesHostileStores)
{
    const QString key = freshKey();
    THistoryList list;
    for (const char *p : {"/p/a&b.jpg", "/p/画像 1.jpg", "/p/c.jpg"})
        list.Add(p);
    // Save writes Count and H0 onward, newest first, so c.jpg, the last added, is H0; the &, the
    // space and the CJK text come back unchanged.
    list.Save(key);
    EXPECT_EQ(stored(key, "Count"), "3");
    EXPECT_EQ(stored(key, "H0"), "/p/c.jpg");
    THistoryList back;
    back.Load(key);
    EXPECT_EQ(back.Strings(), list.Strings());

    // Count may be hex; a count that is not a number or is negative loads nothing; a missing entry
    // loads as BUG; and since duplicates collapse, a count far beyond the stored entries adds just
    // one BUG after the entries present.
    const struct Case {
        const char *name;
        QList<QPair<QString, QString>> values;
        QStringList expect;
    } cases[] = {
        {"missing entry reads BUG", {{"Count", "3"}, {"H0", "/a"}, {"H2", "/c"}}, {"/a", "BUG", "/c"}},
        {"hex count", {{"Count", "0x2"}, {"H0", "/a"}, {"H1", "/b"}}, {"/a", "/b"}},
        {"not a number", {{"Count", "many"}, {"H0", "/a"}}, {}},
        {"negative", {{"Count", "-5"}, {"H0", "/a"}}, {}},
        {"two billion entries claimed", {{"Count", "0x7fffffff"}, {"H0", "/a"}, {"H1", "/b"}}, {"/a", "/b", "BUG"}},
        {"duplicates collapse", {{"Count", "3"}, {"H0", "/a"}, {"H1", "/b"}, {"H2", "/a"}}, {"/a", "/b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString k = freshKey();
        store(k, c.values);
        THistoryList l;
        l.Load(k);
        EXPECT_EQ(l.Strings(), c.expect);
    }
}

TEST(HistoryMenu, CaptionsNumberTheEntriesInAFieldAsWideAsTheLastNumber)
{
    // The field is as wide as n-1 in digits: with 11 entries the last is 10, so 0 gets one leading
    // space; with 10 the last is 9 and no padding is added; the & before the number makes it the
    // mnemonic.
    const struct Case {
        int n, i;
        const char *caption;
    } cases[] = {
        {9, 0, "&0 /p/x.jpg"},  {9, 8, "&8 /p/x.jpg"},  {10, 9, "&9 /p/x.jpg"},
        {11, 0, " &0 /p/x.jpg"}, {11, 10, "&10 /p/x.jpg"}, {12, 3, " &3 /p/x.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.i));
        EXPECT_EQ(THistoryMenu::Caption(c.i, c.n, "/p/x.jpg"), QString::fromUtf8(c.caption));
    }
    // An & in the path is doubled so the menu shows it as text.
    EXPECT_EQ(THistoryMenu::Caption(0, 1, "/p/Tom & Jerry.jpg"), "&0 /p/Tom && Jerry.jpg");
}

TEST(HistoryMenu, ShowsEntriesUnderItsTargetAndPicksThemByTheirPath)
{
    QMenu popup;
    QAction *target = popup.addMenu(QStringLiteral("お気に入りのﾌｧｲﾙ"))->menuAction();
    target->menu()->addAction(QStringLiteral("現在のﾌｧｲﾙを追加"));
    THistoryMenu hist;
    hist.KeyName = freshKey();
    hist.setHistoryNum(24);
    // Activate throws with no target set and leaves the menu inactive.
    EXPECT_THROW(hist.Activate(), Exception) << "no target yet";
    EXPECT_FALSE(hist.Active());
    hist.setTargetMenuItem(target);
    hist.Activate();
    for (const char *p : {"/p/a.jpg", "/p/Tom & Jerry.jpg"})
        hist.AddHistory(p);
    // An empty path is not added.
    hist.AddHistory({});
    // The target's own item stays first, then a separator, then the entries newest first.
    EXPECT_EQ(captions(target->menu()->actions()),
              QStringList({"現在のﾌｧｲﾙを追加", "-", "&0 /p/Tom && Jerry.jpg", "&1 /p/a.jpg"}));

    QString picked;
    hist.OnHistorySelected = [&](const QString &p) { picked = p; };
    // Items() holds the separator and the entries, so last() is the oldest entry, a.jpg.
    hist.Items().last()->trigger();
    EXPECT_EQ(picked, "/p/a.jpg");
    EXPECT_EQ(hist.List()[0], "/p/a.jpg") << "a picked entry moves to the top";
    EXPECT_EQ(captions(hist.Items()), QStringList({"-", "&0 /p/a.jpg", "&1 /p/Tom && Jerry.jpg"}));
    // The items were rebuilt after the move, so the last one now carries the other path.
    hist.Items().last()->trigger();
    EXPECT_EQ(picked, "/p/Tom & Jerry.jpg") << "an item picks the path it shows now";

    // Another menu takes them without the registry being read again.
    QMenu file;
    QAction *sub = file.addMenu(QStringLiteral("開き直す(&R)"))->menuAction();
    // The entries and their separator leave the old submenu; the new, empty one gets the entries
    // from the list already held, with no separator.
    hist.setTargetMenuItem(sub);
    EXPECT_TRUE(target->menu()->actions().size() == 1);
    EXPECT_EQ(captions(sub->menu()->actions()), QStringList({"&0 /p/Tom && Jerry.jpg", "&1 /p/a.jpg"}));

    // A separator as target: the entries follow it.
    QMenu parentMenu;
    QMenu *named = parentMenu.addMenu(QStringLiteral("ﾌｧｲﾙ"));
    named->addAction(QStringLiteral("開く"));
    QAction *separator = named->addSeparator();
    named->addAction(QStringLiteral("終了"));
    // The entries go after the target separator, led by a separator of their own, ahead of the
    // menu's later items.
    hist.setTargetMenuItem(separator);
    EXPECT_EQ(captions(named->actions()),
              QStringList({"開く", "-", "-", "&0 /p/Tom && Jerry.jpg", "&1 /p/a.jpg", "終了"}));
    // Deactivate removes the added separator and entries, leaving the menu as it was.
    hist.Deactivate();
    EXPECT_EQ(captions(named->actions()), QStringList({"開く", "-", "終了"}));
}

TEST(HistoryMenu, ShowsHistoryNumEntriesKeepsAllAndWritesOnlyWhenSaved)
{
    QMenu file;
    QAction *target = file.addMenu(QStringLiteral("開き直す(&R)"))->menuAction();
    const QString key = freshKey();
    {
        THistoryMenu hist;
        hist.KeyName = key;
        hist.setTargetMenuItem(target);
        hist.Activate();
        for (const QString &p : paths(33))
            hist.AddHistory(p);
        // No history count was set, so only 8 of the 32 kept entries appear as actions.
        EXPECT_EQ(hist.Items().size(), 8);
        EXPECT_EQ(stored(key + "\\History", "Count"), "<none>") << "nothing written before the close";
        // Save writes all 32 kept entries: of paths 0 to 32, H0 is 32 and H31 is 1, with 0
        // dropped.
        hist.Save();
        EXPECT_EQ(stored(key + "\\History", "Count"), "32");
        EXPECT_EQ(stored(key + "\\History", "H31"), "/p/1.jpg");
        // Added after Save, this entry is written when hist is destroyed at the end of the block.
        hist.AddHistory("/p/last.jpg");
    }
    EXPECT_EQ(stored(key + "\\History", "H0"), "/p/last.jpg") << "the component writes what is left as it goes";

    THistoryMenu again;
    again.KeyName = key;
    again.setTargetMenuItem(target);
    again.Activate();
    // The whole saved list is loaded, not just the eight shown.
    EXPECT_EQ(again.List().Count(), 32);
    // Clear empties the list, removes the stored key and takes every entry out of the menu.
    again.Clear();
    EXPECT_EQ(stored(key + "\\History", "Count"), "<none>") << "the key goes";
    EXPECT_TRUE(again.Items().isEmpty());
    EXPECT_TRUE(target->menu()->actions().isEmpty());
}
