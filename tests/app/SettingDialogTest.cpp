/*
 * Tests the settings dialog TKeyForm both on its own and through the main form's settings menu.
 * The fixture replaces the form's dialog runner with a hook that records the page the dialog
 * opened on, applies the test's edit to its controls, and returns answer as OK or Cancel. Each
 * test therefore sets edit and answer, calls SettingMenuClick, and then checks what the form took
 * over. The tests that build a TKeyForm directly check its labels, its Enter and Escape handling,
 * and its refusal of a mask that matches nothing. Messages are either recorded by the fixture or
 * caught with SetMessageHook, which each test clears again.
 */
#include "AppTestSupport.h"
#include "CFFMoni.h"
#include "KeyUnit.h"
#include "MainUnit.h"
#include "MsgBox.h"
#include "TestSupport.h"
#include "TitleBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Sends a key press that carries only text and key code 0, as a typed character; the key boxes
// react to that text.
void type(QWidget *to, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
}

// Gives each test a form whose settings dialog never blocks and whose config folder is fresh.
class SettingDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        // The page is read first, before edit can change it, and the return value decides whether
        // the form takes the dialog's values.
        form->prompts().ExecuteSettings = [this](TKeyForm &dialog) {
            page = dialog.PageControl1->currentIndex();
            if (edit)
                edit(dialog);
            return answer;
        };
    }
    // Declared before configEnv, which uses it, and the form is only built in SetUp; member order
    // thus makes the config folder and the environment ready before any settings are read.
    QString config = freshDir();
    ScopedEnv configEnv{"XDG_CONFIG_HOME", QFile::encodeName(config)};
    MessageRecorder messages;
    std::unique_ptr<TMainForm> form;
    // Empty by default, in which case the hook only records the page.
    std::function<void(TKeyForm &)> edit;
    bool answer = true;
    // Stays at -1 until the dialog has run once.
    int page = -1;
};

} // namespace

TEST_F(SettingDialog, OpensOnTheRightPageAMissingSendToProgramBecomesOursAndAnEmptyToolStaysEmpty)
{
    form->settings().SendToExe.clear();
    form->settings().ToolName1.clear();
    // A tool path that does not exist.
    form->settings().ToolName2 = "/nowhere/PLVIEW.EXE";
    answer = false;
    int plugins = 0;
    edit = [&](TKeyForm &d) { plugins = d.ListBox1->count(); };
    // The true argument opens the dialog on the version page; plugins is read inside the hook,
    // while the dialog is alive.
    form->SettingMenuClick(true);
    EXPECT_EQ(page, TKeyForm::VersionPage);
    EXPECT_GT(plugins, 0) << "the shipped plug-ins are listed though nothing had loaded them yet";
    edit = nullptr;
    EXPECT_TRUE(form->settings().SendToExe.isEmpty()) << "Cancel changes nothing";

    answer = true;
    // OK now applies SendToExe, filled in with the running program's path, while both tool names
    // are kept as they were.
    form->SettingMenuClick();
    EXPECT_EQ(page, TKeyForm::KeyPage);
    EXPECT_EQ(form->settings().SendToExe, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(form->settings().ToolName1.isEmpty()) << "an empty tool stays empty, not this program";
    EXPECT_EQ(form->settings().ToolName2, "/nowhere/PLVIEW.EXE") << "a missing one is shown and kept as it is";
    // Refreshes the tool menus: an empty or missing tool leaves its entry disabled, with a tooltip
    // saying where it is set.
    form->N24Click();
    EXPECT_FALSE(form->ToolMenu1->isEnabled());
    EXPECT_FALSE(form->ToolMenu2->isEnabled());
    EXPECT_FALSE(form->ToolMenu1->toolTip().isEmpty()) << "says where it is set";
}

TEST_F(SettingDialog, KeyBoxesTakeALetterAndTheNewKeyStepsOnOk)
{
    edit = [](TKeyForm &d) {
        // A lower-case letter is shown and stored as the capital with Shift.
        type(d.Edit12, "q");
        EXPECT_EQ(d.Edit12->text(), "Shift + Q");
        type(d.Edit12, "7");
        EXPECT_EQ(d.Edit12->text(), "Shift + Q") << "a digit changes nothing";
    };
    form->SettingMenuClick();
    // Edit12 sets the first letter of SKey1 and so ArrowMenu1's shortcut; the old Shift+K is gone.
    EXPECT_EQ(form->settings().SKey1.at(0), QChar('Q'));
    EXPECT_EQ(form->ArrowMenu1->shortcut(), QKeySequence("Shift+Q"));
    EXPECT_NE(form->ArrowMenu1->shortcut(), QKeySequence("Shift+K"));

    // The same letter for next: the first in order keeps it, the second has none.
    edit = [](TKeyForm &d) { type(d.Edit11, "q"); };
    form->SettingMenuClick();
    EXPECT_EQ(form->ArrowMenu1->shortcut(), QKeySequence("Shift+Q"));
    EXPECT_TRUE(form->ArrowMenu2->shortcut().isEmpty());
}

TEST_F(SettingDialog, ValuesComeBackInRangeAndCancelKeepsThemAll)
{
    form->settings().AutoInterval = 500; // read from a registry that held less than the dialog allows
    answer = false;
    // Cancel after changing a spin box: neither the raised interval nor the new scroll value is
    // applied.
    edit = [](TKeyForm &d) { d.RxSpinEdit1->setValue(42); };
    form->SettingMenuClick();
    EXPECT_EQ(form->settings().AutoInterval, 500);
    EXPECT_NE(form->settings().Scroll, 42);

    answer = true;
    edit = [](TKeyForm &d) {
        d.RxSpinEdit1->setValue(42);
        d.MaskEdit->setText("A*.jpg");
        d.FolderSync->setChecked(false);
        // Tag 3 ends up as the title bar's gradient direction.
        d.setGradTag(3);
    };
    form->SettingMenuClick();
    // On OK the stored 500 is raised to the dialog's minimum of 1000, and the timer's interval
    // follows it.
    EXPECT_EQ(form->settings().AutoInterval, 1000);
    EXPECT_EQ(form->Timer->interval(), 1000);
    EXPECT_EQ(form->settings().Scroll, 42);
    EXPECT_EQ(form->settings().Mask, "A*.jpg");
    EXPECT_TRUE(form->Mon->MonitorRock) << "no folder sync: the monitor is locked";
    EXPECT_EQ(int(form->Bar1->direction()), 3);
}

TEST_F(SettingDialog, AFailedFileTypeRegistrationIsReportedAndTheRestStillApplies)
{
    // Switching it on has to write the file type: with the store out of reach that fails.
    form->settings().JPZSW = false;
    // The check box is flipped from this value, so before names both the old setting and the value
    // that must stay.
    constexpr bool before = false;
    const QString blocked = freshDir() + "/file";
    writeFile(blocked, "x");
    // With the config home pointing at a regular file, writing the file type fails.
    ScopedEnv broken("XDG_CONFIG_HOME", QFile::encodeName(blocked));
    edit = [](TKeyForm &d) {
        d.JPZSW->setChecked(!before);
        d.JpegFast->setChecked(false);
    };
    // Fast starts on and JpegFast is unchecked, so a false Fast afterwards shows that the rest of
    // the values were still applied.
    form->settings().Fast = true;
    form->SettingMenuClick();
    EXPECT_EQ(form->settings().JPZSW, before) << "the old value stays";
    // The failure reaches the user as an error message.
    ASSERT_FALSE(messages.seen.isEmpty());
    EXPECT_EQ(messages.seen.last().kind, TMsgKind::Error);
    EXPECT_FALSE(form->settings().Fast) << "the exchange went on";
}

TEST(KeyForm, ItsPagesSayWhatIsTrueHere)
{
    TMainForm form; // the program's plug-in search
    // Built with the main form as its parent, so the dialog shows that form's plug-in folders.
    TKeyForm dialog(&form);
    QStringList texts;
    for (const QLabel *l : dialog.findChildren<QLabel *>())
        texts << l->text();
    const QString all = texts.join('\n');
    // One version: the project's, as the package and the metainfo state it.
    EXPECT_TRUE(texts.contains("Pictlane Type II  Ver" PROJECT_VERSION_TEXT));
    // The macro joins the literals at compile time, so the label and the metainfo release must
    // carry the same version text.
    QFile meta(METAINFO_FILE);
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    EXPECT_TRUE(meta.readAll().contains("<release version=\"" PROJECT_VERSION_TEXT "\""));
    EXPECT_FALSE(all.contains("Comctl32")) << "no Windows parts";
    // The plug-in folders shown are those searched: here, beside the program.
    const QString shown =
        *std::find_if(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith("Susie"); });
    // The plug-in line must name the program's folder.
    EXPECT_TRUE(shown.contains(QCoreApplication::applicationDirPath())) << shown.toStdString();
    EXPECT_FALSE(shown.contains("/spi")) << "a folder nothing is in is not named";
    // Shift + right click zooms in (the first key row), Shift + left click out (the second).
    const int in = texts.indexOf("画像拡大表示"), out = texts.indexOf("画像縮小表示");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(all.contains("(ｷｬﾝﾊﾞｽで Shift + 右ｸﾘｯｸでも可）"));
    EXPECT_TRUE(all.contains("(ｷｬﾝﾊﾞｽで Shift + 左ｸﾘｯｸでも可）"));
    // The key page lays out in a grid whose third column holds the notes; rows 0 and 1 are the
    // zoom-in and zoom-out rows.
    auto *grid = static_cast<QGridLayout *>(dialog.PageControl1->widget(TKeyForm::KeyPage)->layout());
    const auto noteAt = [&](int row) { return static_cast<QLabel *>(grid->itemAtPosition(row, 2)->widget())->text(); };
    EXPECT_TRUE(noteAt(0).contains("右ｸﾘｯｸ")) << "row 0 is 画像拡大表示";
    EXPECT_TRUE(noteAt(1).contains("左ｸﾘｯｸ"));
}

TEST(KeyForm, EnterIsOkAndEscapeIsCancelFromAnyControl)
{
    // Both keys go to a check box rather than the dialog, which shows they act from any control; a
    // valid mask keeps the accept path from being refused.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        TKeyForm dialog;
        dialog.MaskEdit->setText("*.jpg");
        dialog.show();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dialog.JpegFast, &press);
        EXPECT_FALSE(dialog.isVisible());
        // Return accepts and Escape rejects; either way the dialog hides.
        EXPECT_EQ(dialog.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST(KeyForm, AMaskThatMatchesNothingIsRefusedWithAMessage)
{
    QStringList said;
    SetMessageHook([&](const TMsgRequest &r) {
        said.append(r.text);
        return QMessageBox::Ok;
    });
    // An empty mask, one made only of separators, and one whose only entry names a folder are
    // refused; a mask is accepted as soon as one plain pattern is left, with ";" or a space as
    // separator.
    struct Case {
        const char *mask;
        bool accepted;
    } cases[] = {{"", false},           {" ; ;", false},       {"photos/*.jpg", false},     {"*.jpg", true},
                 {"*.jpg;*.png", true}, {"*.jpg *.png", true}, {"*.jpg; other/*.png", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        said.clear();
        TKeyForm dialog;
        // Starts on the key page, so the switch to the advanced page on refusal can be seen.
        dialog.PageControl1->setCurrentIndex(TKeyForm::KeyPage);
        dialog.MaskEdit->setText(c.mask);
        dialog.show();
        // Calling accept runs the mask check; a refused mask keeps the dialog open and shows
        // exactly one message.
        dialog.accept();
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        EXPECT_EQ(said.size(), c.accepted ? 0 : 1);
        if (!c.accepted) {
            EXPECT_EQ(dialog.PageControl1->currentIndex(), TKeyForm::AdvancedPage) << "the mask is shown";
        }
    }
    SetMessageHook(nullptr);
}
