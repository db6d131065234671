/*
 * Tests how the main form reads its settings from the store when it starts and writes them back
 * when FormCloseQuery lets it close. Each test points the config home at a new folder. store
 * writes and flushes one value before a form is built, stored reads one back after a save, and
 * closeAndSave runs the close query, which does the saving. The tests cover first-start defaults,
 * a round trip of every row in PlainSettings, parsing and clamping of stored text, window
 * placement, the first picture, IniDir, the encrypted-JPEG file type and toolbars. They also cover
 * a corrupt or unwritable store, and reading and writing a bare TSettings.
 */
#include "MainUnit.h"
#include "ShView.h"
#include "Registry.h"
#include "StatusBarEx.h"
#include "TestSupport.h"
#include "TitleBar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

// The key the form's settings live under; store and stored must use it to meet the form's values.
const QString kKey = QStringLiteral("Software\\Korvane\\PLE");

// Every test starts with an empty registry of its own.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
        dir = freshDir();
    }
    // UpdateFile flushes at once, so a form built next reads the value from the file.
    void store(const QString &section, const QString &name, const QString &value)
    {
        TRegIniFile ini(kKey);
        ini.WriteString(section, name, value);
        ini.UpdateFile();
    }
    QString stored(const QString &section, const QString &name)
    {
        // "<missing>" tells an absent value apart from an empty one.
        return TRegIniFile(kKey).ReadString(section, name, QStringLiteral("<missing>"));
    }
    void closeAndSave(TMainForm &form)
    {
        // The close query saves the settings, and it must also allow the close.
        bool canClose = false;
        form.FormCloseQuery(canClose);
        EXPECT_TRUE(canClose);
    }
    QString dir;
};

} // namespace

TEST_F(Settings, FirstStartWithAnEmptyStore)
{
    TMainForm form;
    // Two thirds of the screen's free area (never below the old 640 x 460), in its middle, and
    // the picture fitted into it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On a 1920 x 1040 free area this gives 1280 x 693, placed at (320, 173) from the area's
    // corner.
    const QSize first(std::max(640, area.width() * 2 / 3), std::max(460, area.height() * 2 / 3));
    EXPECT_EQ(form.size(), first);
    EXPECT_EQ(form.pos(), area.topLeft() + QPoint((area.width() - first.width()) / 2, (area.height() - first.height()) / 2));
    EXPECT_TRUE(form.settings().FitToWindow);
    EXPECT_TRUE(form.settings().FixedScale);
    EXPECT_EQ(form.settings().ViewMode, 0) << "large icons";
    EXPECT_EQ(form.FolderView1->GetCurrentPath(), form.settings().IniDir);
    EXPECT_EQ(form.settings().IniDir + '/', QCoreApplication::applicationDirPath() + '/');
    EXPECT_EQ(form.settings().AutoTimes, 1);
    EXPECT_EQ(form.settings().AutoInterval, 1400);
    EXPECT_EQ(form.settings().Scroll, 5);
    EXPECT_EQ(form.ArrowMenu1->shortcut(), QKeySequence("Shift+K"));
    EXPECT_EQ(form.ArrowMenu1B->shortcut(), QKeySequence("Shift+K"));
    EXPECT_EQ(form.ArrowMenu2->shortcut(), QKeySequence("Shift+L"));
    EXPECT_EQ(form.ArrowMenu2B->shortcut(), QKeySequence("Shift+L"));
    EXPECT_EQ(form.RScroll->shortcut(), QKeySequence("Shift+D"));
    EXPECT_EQ(form.LScroll->shortcut(), QKeySequence("Shift+S"));
    EXPECT_EQ(form.UScroll->shortcut(), QKeySequence("Shift+E"));
    EXPECT_EQ(form.DScroll->shortcut(), QKeySequence("Shift+X"));
    EXPECT_TRUE(form.LastPass.isEmpty());
    for (const char *kind : {"*.jpg", "*.jpeg", "*.jpz", "*.bmp", "*.png", "*.gif", "*.tif", "*.webp", "*.avif", "*.heic", "*.jxl"})
        EXPECT_TRUE(form.settings().Mask.split(';').contains(kind)) << kind << ": every picture is stepped through";
    // The default colour has its top bit set, so it is stored as a negative number.
    EXPECT_EQ(form.settings().BgColor, TColor(0x8000000F));
    EXPECT_TRUE(form.settings().ToolName1.isEmpty()) << "no Windows tool beside the program";
    EXPECT_EQ(form.settings().PanelHeight, 170);
    EXPECT_EQ(form.settings().LeftWidth, 214);
    EXPECT_TRUE(form.settings().JPZSW);
    EXPECT_FALSE(form.StatusBar->isHidden());
    EXPECT_TRUE(form.shown().CurrentFile.isEmpty());
    // Building the form must not create the store's file.
    EXPECT_FALSE(QFileInfo::exists(TRegistry::hiveFile(THive::CurrentUser))) << "reading writes nothing";
}

TEST_F(Settings, EveryPlainSettingTakesItsDefaultAndComesBack)
{
    // Each row gets a value of its own, unlike its default and every other row's, so a row that
    // reads or writes another's member shows up.
    const auto valueFor = [](size_t i, const TSetting &row) -> std::variant<bool, int, QString> {
        if (std::holds_alternative<bool>(row.def))
            return !std::get<bool>(row.def);
        // An int default of 5 in row 3, for example, becomes 5 + 11 + 3 = 19.
        if (std::holds_alternative<int>(row.def))
            return std::get<int>(row.def) + 11 + int(i);
        // Row 0 gets AFKPUZ and row 1 gets BGLQVA, since each next letter lies 5 places on, modulo
        // 26.
        QString text; // capital letters survive the key letters' normalising
        for (int k = 0; k < 6; ++k)
            text += QChar('A' + int((i + size_t(k) * 5) % 26));
        return text;
    };
    const std::span<const TSetting> rows = PlainSettings();
    ASSERT_FALSE(rows.empty());
    {
        TMainForm form;
        for (size_t i = 0; i < rows.size(); ++i) {
            const TSetting &row = rows[i];
            SCOPED_TRACE(row.name);
            // member points at a TSettings field; T is that field's type, which is read and then
            // overwritten through the form's settings.
            std::visit(
                [&](auto member) {
                    using T = std::decay_t<decltype(form.settings().*member)>;
                    T &value = form.settings().*member;
                    if constexpr (std::is_same_v<T, QString>) {
                        // Text rows are compared with defaultText(); the others with the default
                        // held in def.
                        EXPECT_EQ(value, row.defaultText());
                        value = std::get<QString>(valueFor(i, row));
                        if (QByteArray(row.name) == "LastCG")
                            form.shown().CurrentFile = value; // the picture on show is what goes
                    } else {
                        EXPECT_EQ(value, std::get<T>(row.def));
                        value = std::get<T>(valueFor(i, row));
                    }
                },
                row.member);
        }
        // Saved as the block ends, so the form below is built from the store alone.
        closeAndSave(form);
    }
    TMainForm again;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TSetting &row = rows[i];
        SCOPED_TRACE(row.name);
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(again.settings().*member)>;
                // Every row must come back as exactly the value written.
                EXPECT_EQ(again.settings().*member, std::get<T>(valueFor(i, row)));
            },
            row.member);
    }
}

TEST_F(Settings, TextForms)
{
    // Values stored as text in several forms, each of which the form must parse.
    store("Setting", "AutoInterval", "0x3E8");
    store("Setting", "AutoTimes", "lots");
    store("Window", "BgColor", "255");
    store("Setting", "FixedScale", "2");
    store("Setting", "LinkWorkDir", "0");
    store("Window", "GradTitle", "3");
    store("Window", "StatusBar", "0");
    TMainForm form;
    // The hexadecimal text 0x3E8 is read as 1000.
    EXPECT_EQ(form.settings().AutoInterval, 1000);
    EXPECT_EQ(form.settings().AutoTimes, 1) << "not a number: the default";
    EXPECT_EQ(form.settings().BgColor, 255);
    // "2" counts as true and is written back as "1".
    EXPECT_TRUE(form.settings().FixedScale);
    EXPECT_FALSE(form.settings().LinkWorkDir);
    EXPECT_EQ(form.Bar1->direction(), TGradDirection::RightToLeft);
    EXPECT_TRUE(form.StatusBar->isHidden());

    closeAndSave(form);
    EXPECT_EQ(stored("Window", "BgColor"), "255");
    EXPECT_EQ(stored("Setting", "AutoInterval"), "1000");
    EXPECT_EQ(stored("Setting", "FixedScale"), "1");
    EXPECT_EQ(stored("Window", "GradTitle"), "3");
    EXPECT_EQ(stored("Window", "StatusBar"), "0");
    // Written though never stored, so a save writes values that were not read.
    EXPECT_EQ(stored("JPEG", "GrayScale"), "0");
    // ExeName is the running program's path.
    EXPECT_EQ(stored("App", "ExeName"), QCoreApplication::applicationFilePath());
}

TEST_F(Settings, DefaultColourIsStoredAsItsSignedText)
{
    TMainForm form;
    closeAndSave(form);
    // 0x8000000F is 2147483663 unsigned; as a signed 32-bit value that is 2147483663 - 4294967296
    // = -2147483633.
    EXPECT_EQ(stored("Window", "BgColor"), "-2147483633");
    EXPECT_EQ(stored("Window", "ForeColor"), "8421504");
}

TEST_F(Settings, PanelHeightBelowFiftyIsReplaced)
{
    // 49 is below the minimum and falls back to 170, while 50 is kept.
    for (const auto &[text, expected] : {std::pair{"30", 170}, {"49", 170}, {"50", 50}, {"400", 400}}) {
        SCOPED_TRACE(text);
        store("Setting", "PanelHeight", text);
        TMainForm form;
        EXPECT_EQ(form.settings().PanelHeight, expected);
    }
}

TEST_F(Settings, ScrollAndSlideKeys)
{
    struct Case {
        const char *stored;
        const char *used;
    } cases[] = {
        {"abcdef", "ABCDEF"},                         // lower case is taken as the capital
        {"QW", "QWDSEX"},                             // too short: the rest from the defaults
        {"1B#DE!", "KBDDEX"},                         // not a letter: that place from the defaults
        {"", "KLDSEX"},       {"ZYXWVUTS", "ZYXWVU"}, // too long: the first six
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        store("Setting", "SKey1", c.stored);
        TMainForm form;
        // For 1B#DE! the places 0, 2 and 5 are not letters, so they take K, D and X from KLDSEX,
        // which gives KBDDEX.
        EXPECT_EQ(form.settings().SKey1, QString(c.used));
        // Letter 1 drives ArrowMenu2 and letter 5 drives DScroll, each with Shift.
        EXPECT_EQ(form.ArrowMenu2->shortcut(), QKeySequence(QString("Shift+") + c.used[1]));
        EXPECT_EQ(form.DScroll->shortcut(), QKeySequence(QString("Shift+") + c.used[5]));
    }
}

TEST_F(Settings, TheWindowAndTheLastPictureComeBack)
{
    const QString pic = dir + "/last.jpg";
    ASSERT_TRUE(writeJpeg(pic, pattern(50, 40)));
    {
        TMainForm form({pic});
        form.show();
        QApplication::processEvents();
        // The geometry and rotation set before saving must reappear exactly on the next start.
        form.setGeometry(100, 80, 700, 500);
        form.settings().Rotate = 45;
        closeAndSave(form);
    }
    // The picture on show is saved as LastCG.
    EXPECT_EQ(stored("Setting", "LastCG"), pic);
    TMainForm again;
    EXPECT_EQ(again.geometry(), QRect(100, 80, 700, 500));
    EXPECT_EQ(again.settings().Rotate, 45);
    again.show();
    QApplication::processEvents();
    // With no argument the saved last picture reopens, and GlobalCounter reads 2 after the two
    // forms.
    EXPECT_EQ(again.shown().CurrentFile, pic) << "no argument: the last picture reopens";
    EXPECT_EQ(again.settings().GlobalCounter, 2);
}

TEST_F(Settings, FirstPictureChoice)
{
    const QString pic = dir + "/p.jpg", gone = dir + "/gone.jpg";
    // Only existence matters here; the file holds no picture.
    ASSERT_TRUE(writeFile(pic, "x"));
    // Without arguments or a stored LastCG, the default lies in the folder passed in; a LastCG
    // that no longer exists falls back to it too.
    EXPECT_EQ(TMainForm::FirstPicture({}, "/prog/"), "/prog/def.jpg");
    store("Setting", "LastCG", gone);
    EXPECT_EQ(TMainForm::FirstPicture({}, "/prog/"), "/prog/def.jpg");
    store("Setting", "LastCG", pic);
    EXPECT_EQ(TMainForm::FirstPicture({}, "/prog/"), pic);
    EXPECT_EQ(TMainForm::FirstPicture({gone, pic}, "/prog/"), gone) << "the first argument, even if missing";
}

TEST_F(Settings, MaximisedExitKeepsTheNormalBounds)
{
    store("Window", "Left", "120");
    store("Window", "Top", "60");
    store("Window", "Width", "500");
    store("Window", "Height", "400");
    TMainForm form;
    // Maximised before closing; the bounds from before maximising are what gets saved.
    form.showMaximized();
    QApplication::processEvents();
    closeAndSave(form);
    EXPECT_EQ(stored("Window", "State"), "0");
    EXPECT_EQ(stored("Window", "Left"), "120");
    EXPECT_EQ(stored("Window", "Width"), "500");
    TMainForm again;
    // The reopened form is maximised again.
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
}

TEST_F(Settings, AWindowOffEveryScreenComesBackOnOne)
{
    // A place far off every screen is dropped: the form takes the first-start size, within the
    // primary screen.
    store("Window", "Left", "-30000");
    store("Window", "Top", "-30000");
    TMainForm form;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(form.geometry()));
    EXPECT_EQ(form.size(), QSize(std::max(640, area.width() * 2 / 3), std::max(460, area.height() * 2 / 3)));
}

TEST_F(Settings, APlaceOrSizeBeyondTheScreenIsBroughtWithinIt)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *name;
        QRect stored;
        bool keptAsIs;
    } cases[] = {
        {"fits", QRect(avail.topLeft() + QPoint(10, 20), QSize(300, 200)), true},
        {"larger than the screen", QRect(avail.topLeft() + QPoint(40, 40), avail.size() * 2), false},
        {"hangs off the right", QRect(avail.right() - 50, avail.top() + 10, 300, 200), false},
        {"hangs off the top", QRect(avail.left() + 10, avail.top() - 100, 300, 200), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All four values are stored in each pass; only the "fits" case must come back unchanged,
        // while the others need only end up inside the screen's free area.
        store("Window", "Left", QString::number(c.stored.x()));
        store("Window", "Top", QString::number(c.stored.y()));
        store("Window", "Width", QString::number(c.stored.width()));
        store("Window", "Height", QString::number(c.stored.height()));
        TMainForm form;
        EXPECT_TRUE(avail.contains(form.geometry())) << "the close button within reach";
        if (c.keptAsIs) {
            EXPECT_EQ(form.geometry(), c.stored);
        }
    }
}

TEST_F(Settings, IniDirFollowsTheOpenDialogThenTheFolderTree)
{
    const QString picture = dir + "/x.jpg";
    ASSERT_TRUE(writeJpeg(picture, pattern(8, 8)));
    {
        TMainForm form;
        // The open dialog must start in the tree's folder, and it answers with the picture.
        form.prompts().ExecuteDialog = [&](TFileDialog &d) {
            EXPECT_EQ(d.Title, "ﾌｧｲﾙを開く");
            EXPECT_EQ(d.InitialDir, form.FolderView1->GetCurrentPath());
            d.FileName = picture;
            return true;
        };
        form.Open1Click();
        EXPECT_EQ(form.shown().CurrentFile, picture);
        closeAndSave(form);
        // After opening through the dialog, IniDir is the picture's folder with a trailing slash.
        EXPECT_EQ(stored("Setting", "IniDir"), dir + '/');
    }
    {
        TMainForm form;
        // The tree ignores the slash, while the open dialog keeps the text as stored.
        EXPECT_EQ(form.FolderView1->GetCurrentPath(), dir) << "IniDir, with its slash, selects the folder";
        EXPECT_EQ(form.OpenDialog1.InitialDir, dir + '/');
        form.SelectFolder(dir);
        closeAndSave(form);
        // Selecting a folder in the tree stores it without the slash.
        EXPECT_EQ(stored("Setting", "IniDir"), dir);
    }
    // A choice in the dialog, then a cancelled one: the tree decides, not the earlier choice.
    const QString other = freshDir();
    {
        TMainForm form;
        form.prompts().ExecuteDialog = [&](TFileDialog &d) {
            d.FileName = picture;
            return true;
        };
        form.Open1Click();
        // The second open is cancelled, and the folder selected afterwards is what gets saved.
        form.prompts().ExecuteDialog = [](TFileDialog &) { return false; };
        form.Open1Click();
        form.SelectFolder(other);
        closeAndSave(form);
        EXPECT_EQ(stored("Setting", "IniDir"), other);
    }
}

TEST_F(Settings, EncryptedJpegFileTypeFollowsJPZSW)
{
    const QString data = freshDir();
    // The data home points at a fresh folder, so the desktop entry and the MIME package land
    // there.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString entry = data + "/applications/pictlane-viewer.desktop";
    const QString exe = QCoreApplication::applicationFilePath();
    {
        TMainForm form;
        // With JPZSW on by default, building the form registers .jpz with its class, open command
        // and icon under ClassesRoot, and also writes a desktop entry and a MIME package.
        TRegistry reg(THive::ClassesRoot);
        ASSERT_TRUE(reg.OpenKey(".jpz", false));
        EXPECT_EQ(reg.ReadString(""), "Crypted_JPEG");
        ASSERT_TRUE(reg.OpenKey("\\Crypted_JPEG", false));
        EXPECT_EQ(reg.ReadString(""), "暗号化JPEG");
        ASSERT_TRUE(reg.OpenKey("\\Crypted_JPEG\\shell\\open\\command", false));
        EXPECT_EQ(reg.ReadString(""), exe + " \"%1\"");
        ASSERT_TRUE(reg.OpenKey("\\Crypted_JPEG\\DefaultIcon", false));
        EXPECT_EQ(reg.ReadString(""), exe + ",1");
        EXPECT_TRUE(readFile(entry).contains(("Exec=" + exe + " %f").toUtf8()));
        EXPECT_TRUE(QFileInfo::exists(data + "/mime/packages/pictlane-crypted-jpeg.xml"));
    }
    // JPZSW is turned off, and a subkey the form never writes is added, to check that
    // unregistering removes the whole class tree.
    store("Setting", "JPZSW", "0");
    {
        TRegistry extra(THive::ClassesRoot);
        extra.OpenKey("Crypted_JPEG\\shell\\print", true);
        extra.CloseKey();
    }
    TMainForm form;
    TRegistry reg(THive::ClassesRoot);
    EXPECT_FALSE(reg.KeyExists(".jpz"));
    EXPECT_FALSE(reg.KeyExists("Crypted_JPEG")) << "removed with everything below it";
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(Settings, ToolbarLayoutComesBack)
{
    {
        TMainForm form;
        form.show();
        // One toolbar moves to the bottom area and another is hidden before saving.
        form.removeToolBar(form.Toolbar974);
        form.addToolBar(Qt::BottomToolBarArea, form.Toolbar974);
        form.Toolbar974->show();
        form.Toolbar975->hide();
        QApplication::processEvents();
        closeAndSave(form);
    }
    // The bottom area is stored as Dock974 with Rev "2", and the hidden toolbar as Visible "0".
    EXPECT_EQ(stored("Toolbar974", "DockedTo"), "Dock974");
    EXPECT_EQ(stored("Toolbar974", "Rev"), "2");
    EXPECT_EQ(stored("Toolbar975", "Visible"), "0");
    TMainForm form;
    EXPECT_EQ(form.toolBarArea(form.Toolbar974), Qt::BottomToolBarArea);
    // An untouched toolbar stays in the top area.
    EXPECT_EQ(form.toolBarArea(form.Toolbar973), Qt::TopToolBarArea);
    EXPECT_TRUE(form.Toolbar975->isHidden());
}

TEST_F(Settings, ACorruptStoreNeverStopsTheProgram)
{
    const QString file = TRegistry::hiveFile(THive::CurrentUser);
    QDir().mkpath(QFileInfo(file).path());
    // Bytes that do not form a valid store; the explicit length keeps the bytes after the embedded
    // zeros.
    const QByteArray junk("\x89PNG\r\n\x1a\n\x00\x00garbage [Software\\Korvane\nWidth=\xff\xff", 36);
    ASSERT_TRUE(writeFile(file, junk));
    {
        TMainForm form;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(form.size(), QSize(std::max(640, area.width() * 2 / 3), std::max(460, area.height() * 2 / 3)))
            << "as on a first start";
        EXPECT_EQ(readFile(file), junk) << "not rewritten by reading";
        closeAndSave(form);
    }
    // The save writes a new store and keeps the corrupt bytes beside it, under the same name with
    // .bad added.
    EXPECT_EQ(stored("Window", "Width"), "640");
    EXPECT_EQ(readFile(file + ".bad"), junk);
}

TEST_F(Settings, AFailedSaveIsReportedAndStillCleansUp)
{
    const QString file = TRegistry::hiveFile(THive::CurrentUser);
    const QString folder = QFileInfo(file).path();
    // A file placed where the store's folder belongs makes every write under it fail.
    ASSERT_TRUE(writeFile(folder, "a file where the folder should be"));
    const QString temp = dir + "/extracted.jpg";
    ASSERT_TRUE(writeFile(temp, "x"));
    QStringList reported;
    // Catches errors reported during construction only, then clears the reporter again.
    SetErrorReporter([&](const QString &m) { reported.append(m); });
    TMainForm form;
    SetErrorReporter(nullptr);
    ASSERT_EQ(reported.size(), 1) << "the file type could not be registered: said, and the window comes up";
    EXPECT_TRUE(reported[0].contains("classes.reg"));
    // A temporary file that the form must delete when it closes.
    form.TempFiles = {temp};
    bool canClose = false;
    // The save failure comes out as EInOutError, yet canClose is already true and the temporary
    // file is gone, so cleanup happens before the throw.
    EXPECT_THROW(form.FormCloseQuery(canClose), EInOutError);
    EXPECT_TRUE(canClose);
    EXPECT_FALSE(QFileInfo::exists(temp));
    // Removes the blocking file once the test is done.
    QFile::remove(folder);
}

namespace {
// Inherits the call operator of each lambda it is given, so std::visit picks the one whose member
// pointer type matches the row; the guide below deduces F from the braces.
template <class... F> struct Each : F... {
    using F::operator()...;
};
template <class... F> Each(F...) -> Each<F...>;
} // namespace

TEST_F(Settings, TheValueTypeReadsDefaultsAndGivesBackWhatItWrote)
{
    // Nothing stored: the table's defaults.
    TSettings fresh;
    // Reads from an empty store into a bare TSettings, with no form involved.
    ReadPlainSettings(TRegIniFile(kKey), fresh);
    EXPECT_TRUE(fresh.Mask.startsWith(QStringLiteral("*.jpg;")));
    EXPECT_EQ(fresh.Quality, 100);
    EXPECT_EQ(fresh.SKey1, QStringLiteral("KLDSEX"));
    EXPECT_TRUE(fresh.AutoRotate);
    EXPECT_TRUE(fresh.ToolName1.isEmpty());

    // Every row set to something other than its default comes back as it went.
    TSettings changed = fresh;
    int k = 0;
    for (const TSetting &row : PlainSettings()) {
        ++k;
        // Each row changes by type: bools flip, ints move by 7 times the row's count, and text
        // becomes a non-ASCII string tagged with that count, so no two rows are changed alike.
        std::visit(Each{
                       [&](bool TSettings::*m) { changed.*m = !(fresh.*m); },
                       [&](int TSettings::*m) { changed.*m = fresh.*m + 7 * k; },
                       [&](QString TSettings::*m) { changed.*m = QStringLiteral("値%1").arg(k); },
                   },
                   row.member);
    }
    {
        TRegIniFile ini(kKey);
        WritePlainSettings(ini, changed);
        // Flushed before the read below opens the key again.
        ini.UpdateFile();
    }
    TSettings back;
    ReadPlainSettings(TRegIniFile(kKey), back);
    for (const TSetting &row : PlainSettings()) {
        SCOPED_TRACE(row.name);
        // The generic lambda accepts any member pointer type, so one check covers all three.
        std::visit([&](auto TSettings::*m) { EXPECT_EQ(back.*m, changed.*m); }, row.member);
    }
    EXPECT_EQ(stored(QStringLiteral("Setting"), QStringLiteral("Mask")), changed.Mask) << "under its own name";
}
