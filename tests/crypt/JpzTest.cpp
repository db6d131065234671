/*
 * Checks passphrase handling and encrypted JPEG (.jpz) files. It covers the Shift_JIS bytes of a
 * passphrase, the rules of TPassForm's OK button and keys, and TMainForm opening and saving .jpz
 * files against fixtures made by an independent cipher. The Jpz fixture replaces the window's
 * passphrase prompt, file dialog and message boxes with test-controlled answers, and records what
 * was offered, whether confirmation was asked and what was said. Tests then drive OpenImage and
 * CryptSaveMenuClick and check the shown file, the bytes written, file modes, the temp folder and
 * the stored settings.
 */
#include "Blowunit.h"
#include "JPEG.h"
#include "MainUnit.h"
#include "MsgBox.h"
#include "PassUnit1.h"
#include "Registry.h"
#include "ShiftJIS.h"
#include "StatusBarEx.h"
#include "TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// A compile-time string naming the folder that holds plain.jpg, ascii.jpz and japanese.jpz.
const QString kFixtures = QStringLiteral(PICTLANE_FIXTURES);

// A window whose questions are answered by the test.
class Jpz : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own config folder, so settings written by one test are never read by
        // another.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
        dir = freshDir();
        // Every message box is answered Ok at once, and its text is kept for the checks.
        SetMessageHook([this](const TMsgRequest &r) {
            messages.append(r.text);
            return QMessageBox::Ok;
        });
        // Shown, and with nothing on show until a test opens something.
        form = std::make_unique<TMainForm>(QStringList{dir + "/nothing-here.jpg"});
        form->show();
        QApplication::processEvents();
        // Queued answers are used first, then `answer`; nullopt stands for Cancel. Each call
        // records the offered passphrase and whether confirmation was wanted.
        form->prompts().AskPassphrase = [this](const QString &remembered, bool confirm) -> std::optional<QString> {
            offered.append(remembered);
            confirmed.append(confirm);
            return answers.isEmpty() ? answer : answers.takeFirst();
        };
        // The title is checked on every save; an empty saveAs cancels the dialog.
        form->prompts().ExecuteDialog = [this](TFileDialog &d) {
            EXPECT_EQ(d.Title, "暗号化JPEGﾌｧｲﾙに保存");
            d.FileName = saveAs;
            return !saveAs.isEmpty();
        };
    }
    // Cleared so the hook, which captures this fixture, is never called after the fixture is gone.
    void TearDown() override { SetMessageHook(nullptr); }
    // Lists files left in the form's temp folder; tests expect it empty after every open and save.
    QStringList tempFiles() { return QDir(TMainForm::TempFolder()).entryList(QDir::Files); }

    QString dir;
    std::unique_ptr<TMainForm> form;
    std::optional<QString> answer;
    QString saveAs;
    QStringList offered, messages;
    QList<std::optional<QString>> answers; // answered in turn before answer
    QList<bool> confirmed;
};

} // namespace

// The 7-character passphrase gives 14 bytes, two for each full-width character. The two wave-dash
// characters give the same two bytes, and half-width katakana and ASCII take one byte each.
TEST(ShiftJIS, KeyBytes)
{
    struct Case {
        const char *text;
        const char *hex;
    } cases[] = {{"パスワード１２", "83708358838f815b836882508251"},
                 {"〜", "8160"},
                 {"～", "8160"},
                 {"ｱ", "b1"},
                 {"abc", "616263"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QByteArray out;
        ASSERT_TRUE(ToShiftJIS(QString::fromUtf8(c.text), out));
        EXPECT_EQ(out.toHex(), QByteArray(c.hex));
    }
    QByteArray out;
    // A character with no Shift_JIS form makes the conversion fail.
    EXPECT_FALSE(ToShiftJIS(QString::fromUtf8("emoji 😀"), out));
}

// The limits count Shift_JIS bytes, not characters. "あいう1" is 4 characters but 7 bytes, so OK
// stays off; "あいうえ" is 8 bytes, so OK turns on.
TEST(PassForm, OkFollowsTheShiftJisLength)
{
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"1234567", false}, {"12345678", true}, {"ｱｲｳｴｵｶｷｸ", true}, // half-width kana: one byte each
        {"あいう1", false}, {"あいうえ", true}, {"😀abcdefgh", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TPassForm dlg;
        dlg.Edit1->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(dlg.OKButton->isEnabled(), c.ok);
    }
    TPassForm dlg;
    dlg.Edit1->setText(QString(56, 'a'));
    EXPECT_TRUE(dlg.OKButton->isEnabled());
    dlg.Edit1->setText(QString(57, 'a'));
    EXPECT_FALSE(dlg.OKButton->isEnabled());
    // 27 × 2 + 2 = 56, exactly the maximum; the next case is 28 × 2 + 1 = 57.
    dlg.Edit1->setText(QString(27, u'あ') + "ab"); // 56 bytes
    EXPECT_TRUE(dlg.OKButton->isEnabled());
    dlg.Edit1->setText(QString(28, u'あ') + "a"); // 57 bytes
    EXPECT_FALSE(dlg.OKButton->isEnabled());
}

// While OK is off the dialog says why: a confirmation that differs among the rest.
TEST(PassForm, ItSaysWhyOkIsOff)
{
    const struct Case {
        const char *text, *again;
        const char *why; // a part of the reason; empty: none, OK on
    } cases[] = {
        {"short", "short", "8 ﾊﾞｲﾄ以上"},
        {"😀abcdefgh", "😀abcdefgh", "Shift_JIS"},
        {"long enough", "long enougj", "確認が一致しません"},
        {"long enough", "long enough", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TPassForm dlg(nullptr, true);
        dlg.Edit1->setText(QString::fromUtf8(c.text));
        dlg.Edit2->setText(QString::fromUtf8(c.again));
        // OK is on exactly when the case expects no reason.
        EXPECT_EQ(dlg.OKButton->isEnabled(), *c.why == 0);
        if (*c.why)
            EXPECT_TRUE(dlg.Why->text().contains(QString::fromUtf8(c.why))) << dlg.Why->text().toStdString();
        else
            EXPECT_TRUE(dlg.Why->text().isEmpty());
    }
    TPassForm dlg;
    dlg.Edit1->setText(QString(57, 'a'));
    // The reason for a passphrase that is too long names the 56-byte limit.
    EXPECT_TRUE(dlg.Why->text().contains("56")) << "too long";
}

// Keys go to Edit1, and open() makes isVisible show whether Enter accepted the dialog.
TEST(PassForm, EnterOnlyWhileOkIsEnabledEscapeCancels)
{
    const auto press = [](TPassForm &dlg, int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dlg.Edit1, &e);
    };
    {
        TPassForm dlg;
        dlg.Edit1->setText("short");
        dlg.open();
        press(dlg, Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible()) << "Enter with OK disabled does nothing";
        dlg.Edit1->setText("long enough");
        press(dlg, Qt::Key_Return);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    TPassForm dlg;
    dlg.Edit1->setText("long enough");
    dlg.open();
    press(dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Both fixtures decipher to the same 4097-byte plain.jpg, checked byte for byte by saving the
// image unchanged, with no message and no temp file left.
TEST_F(Jpz, FixturesFromAnIndependentCipherOpen)
{
    const QByteArray plain = readFile(kFixtures + "/plain.jpg");
    ASSERT_EQ(plain.size(), 4097);
    for (const auto &[file, pass] : {std::pair{"ascii.jpz", "PictlaneTest"}, {"japanese.jpz", "秘密のパスワード１"}}) {
        SCOPED_TRACE(file);
        answer = QString::fromUtf8(pass);
        TJPEGImage img;
        ASSERT_TRUE(form->OpenCryptedJpeg(kFixtures + '/' + file, img));
        EXPECT_EQ(QSize(img.width(), img.height()), QSize(48, 32));
        // The bytes too: saved unchanged, the picture is the fixture's JPEG.
        const QString out = dir + "/back.jpg";
        img.saveToFile(out);
        EXPECT_EQ(readFile(out), plain);
    }
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(tempFiles().isEmpty());
}

// Saving with the same passphrase must reproduce japanese.jpz exactly, which holds because key and
// vector are fixed. confirmed {true} means one ask, with confirmation. The passphrase stays in
// memory as LastPass.
TEST_F(Jpz, SavingWritesWhatTheIndependentCipherWrites)
{
    form->OpenImage(kFixtures + "/plain.jpg");
    ASSERT_EQ(form->shown().CurrentJpeg->width(), 48);
    saveAs = dir + "/mine.jpz";
    answer = QString::fromUtf8("秘密のパスワード１");
    form->CryptSaveMenuClick();
    EXPECT_EQ(readFile(saveAs), readFile(kFixtures + "/japanese.jpz")) << "same key, same vector, same bytes";
    EXPECT_EQ(form->LastPass.text(), *answer);
    EXPECT_EQ(confirmed, QList<bool>{true}) << "saving asks twice";
    EXPECT_TRUE(tempFiles().isEmpty());
    EXPECT_TRUE(form->StatusBar->panelText(1).isEmpty());

    // And it opens again, through the ordinary open.
    form->OpenImage(saveAs);
    EXPECT_EQ(form->shown().CurrentFile, saveAs);
    EXPECT_EQ(form->shown().CurrentJpeg->width(), 48);
}

// The wrong answer brings one message and a second ask, which is cancelled, so plain.jpg stays
// shown.
TEST_F(Jpz, AWrongPassphraseIsSaidAndAskedAgainACancelChangesNothing)
{
    form->OpenImage(kFixtures + "/plain.jpg");
    answers = {QString("not the passphrase"), std::nullopt};
    form->OpenImage(kFixtures + "/ascii.jpz");
    EXPECT_EQ(messages, QStringList{"パスフレーズが間違っています"});
    EXPECT_EQ(confirmed.size(), 2) << "asked again";
    EXPECT_EQ(form->shown().CurrentFile, kFixtures + "/plain.jpg");
    EXPECT_EQ(form->Image1->picture().width(), 48);
    EXPECT_TRUE(tempFiles().isEmpty());
    EXPECT_EQ(form->LastPass.text(), "not the passphrase") << "remembered even when wrong";
    answer = std::nullopt; // cancelled: nothing at all
    form->OpenImage(kFixtures + "/japanese.jpz");
    EXPECT_EQ(offered.last(), "not the passphrase");
    EXPECT_EQ(messages.size(), 1);
    // Two asks from the first open plus one cancelled ask make three, none wanting confirmation; a
    // cancel brings no message.
    EXPECT_EQ(confirmed, (QList<bool>{false, false, false})) << "opening never asks for a confirmation";

    // Wrong, then right: it opens.
    answers = {QString("still wrong"), QString("PictlaneTest")};
    form->OpenImage(kFixtures + "/ascii.jpz");
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(form->shown().CurrentFile, kFixtures + "/ascii.jpz");
}

// The prompt is set before show(), and the test waits on the event loop, so the check shows the
// window is visible by the time the startup file is opened.
TEST_F(Jpz, StartedOnAJpzAsksOverTheShownWindow)
{
    bool visibleWhenAsked = false;
    TMainForm started({kFixtures + "/ascii.jpz"});
    started.prompts().AskPassphrase = [&](const QString &, bool) -> std::optional<QString> {
        visibleWhenAsked = started.isVisible();
        return QStringLiteral("PictlaneTest");
    };
    started.show();
    processEventsUntil([&] { return !started.shown().CurrentFile.isEmpty(); });
    EXPECT_TRUE(visibleWhenAsked);
    EXPECT_EQ(started.shown().CurrentFile, kFixtures + "/ascii.jpz");
    EXPECT_EQ(started.shown().CurrentJpeg->width(), 48);
}

// japanese.jpz needs a different passphrase, so the remembered "PictlaneTest" is wrong there. That
// gives the third ask, which is cancelled, and the expected list {"", "PictlaneTest",
// "PictlaneTest"}.
TEST_F(Jpz, ThePassphraseNeverReachesTheDisk)
{
    // What an older version left in the store is neither offered nor kept.
    {
        TRegIniFile ini(TMainForm::SettingsKey);
        ini.WriteString("Setting", "LastPass", "OldStoredSecret");
        ini.UpdateFile();
    }
    TMainForm fresh({dir + "/nothing-here.jpg"});
    QStringList seen;
    fresh.prompts().AskPassphrase = [&](const QString &offer, bool) -> std::optional<QString> {
        seen.append(offer);
        // Right for the first file, wrong for the second, whose second asking is cancelled.
        return seen.size() <= 2 ? std::optional<QString>(QStringLiteral("PictlaneTest")) : std::nullopt;
    };
    fresh.OpenImage(kFixtures + "/ascii.jpz");
    fresh.OpenImage(kFixtures + "/japanese.jpz");
    EXPECT_EQ(seen, (QStringList{"", "PictlaneTest", "PictlaneTest"})) << "empty at first, then the one given";
    fresh.SaveSettings();
    QFile hive(TRegistry::hiveFile(THive::CurrentUser));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    const QByteArray stored = hive.readAll();
    // The settings file must hold neither the key names nor any passphrase, old or new.
    EXPECT_FALSE(stored.contains("LastPass"));
    EXPECT_FALSE(stored.contains("OldStoredSecret"));
    EXPECT_FALSE(stored.contains("PictlaneTest"));
    EXPECT_FALSE(stored.contains("InitialWord"));
}

TEST(PassForm, DotsUnlessShownAndTheOfferIsReplacedByTyping)
{
    TPassForm dlg;
    EXPECT_EQ(dlg.Edit1->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dlg.Edit2->isVisibleTo(&dlg)) << "opening asks once";
    dlg.ShowBox->setChecked(true);
    EXPECT_EQ(dlg.Edit1->echoMode(), QLineEdit::Normal);
    dlg.ShowBox->setChecked(false);
    EXPECT_EQ(dlg.Edit1->echoMode(), QLineEdit::Password);

    dlg.setOffered("remembered one");
    EXPECT_TRUE(dlg.OKButton->isEnabled());
    // A single typed key replaces the whole offered text, and "x" is one byte, so OK turns off.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(dlg.Edit1, &key);
    EXPECT_EQ(dlg.Edit1->text(), "x") << "typing replaces the offered text";
    EXPECT_FALSE(dlg.OKButton->isEnabled());
}

TEST(PassForm, SavingWantsTheSamePassphraseTwice)
{
    TPassForm dlg(nullptr, true);
    EXPECT_TRUE(dlg.Edit2->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.Edit2->echoMode(), QLineEdit::Password);
    struct Case {
        const char *first, *second;
        bool ok;
    } cases[] = {{"long enough", "", false},
                 {"long enough", "long enougH", false},
                 {"long enough", "long enough", true},
                 {"short", "short", false},
                 {"あいうえ", "あいうえ", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second);
        dlg.Edit1->setText(QString::fromUtf8(c.first));
        dlg.Edit2->setText(QString::fromUtf8(c.second));
        EXPECT_EQ(dlg.OKButton->isEnabled(), c.ok);
    }
    // An offered passphrase fills only Edit1, so OK stays off until Edit2 matches.
    dlg.setOffered("long enough");
    dlg.Edit2->clear();
    EXPECT_FALSE(dlg.OKButton->isEnabled()) << "an offered passphrase is confirmed too";
    dlg.ShowBox->setChecked(true);
    EXPECT_EQ(dlg.Edit2->echoMode(), QLineEdit::Normal);
}

// With no picture, saving neither asks for a passphrase nor creates a file.
TEST_F(Jpz, NothingToSaveWithoutAPicture)
{
    saveAs = dir + "/nothing.jpz";
    answer = "12345678";
    form->CryptSaveMenuClick();
    EXPECT_FALSE(QFileInfo::exists(saveAs));
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(Jpz, ReadOnlyJpzOpensAndAFailedSaveKeepsTheOldFile)
{
    const QString ro = dir + "/ro.jpz";
    ASSERT_TRUE(QFile::copy(kFixtures + "/ascii.jpz", ro));
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    answer = "PictlaneTest";
    form->OpenImage(ro);
    EXPECT_EQ(form->shown().CurrentFile, ro);

    saveAs = dir + "/no such folder/x.jpz";
    // A save into a missing folder throws EInOutError and leaves no temp file.
    EXPECT_THROW(form->CryptSaveMenuClick(), EInOutError);
    EXPECT_TRUE(tempFiles().isEmpty());
    saveAs = dir + "/kept.jpz";
    ASSERT_TRUE(writeFile(saveAs, "old"));
    {
        // The limit is lifted when this scope ends, before the checks below.
        const DiskFullAfter full(1000); // half-way through the picture
        EXPECT_THROW(form->CryptSaveMenuClick(), EInOutError);
    }
    // After the failed write the old file must still hold its three bytes and the temp folder must
    // be empty.
    EXPECT_EQ(readFile(saveAs), QByteArray("old"));
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(Jpz, OverwritingKeepsTheFilesModeAndFollowsALink)
{
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        // 07777 stands for a failed stat and matches none of the expected modes.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    form->OpenImage(kFixtures + "/plain.jpg");
    answer = "PictlaneTest";
    saveAs = dir + "/new.jpz";
    form->CryptSaveMenuClick();
    // A newly created file gets mode 0600; an existing one keeps its 0640.
    EXPECT_EQ(modeOf(saveAs), 0600u) << "a new one is the user's alone";

    saveAs = dir + "/shared.jpz";
    ASSERT_TRUE(writeFile(saveAs, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(saveAs).constData(), 0640), 0);
    form->CryptSaveMenuClick();
    EXPECT_EQ(modeOf(saveAs), 0640u) << "the owner chose these bits";
    // "PictlaneTest" with the fixed vector gives the ascii.jpz fixture's bytes.
    EXPECT_EQ(readFile(saveAs), readFile(kFixtures + "/ascii.jpz"));

    const QString link = dir + "/link.jpz";
    ASSERT_TRUE(QFile::link(dir + "/new.jpz", link));
    // The target is reset to "old" first, so the final check shows the new bytes came through the
    // link.
    ASSERT_TRUE(writeFile(dir + "/new.jpz", "old"));
    saveAs = link;
    form->CryptSaveMenuClick();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(dir + "/new.jpz"), readFile(kFixtures + "/ascii.jpz"));
}

TEST_F(Jpz, WhateverTheDecipheredBytesThrowReadsAsAWrongPassphrase)
{
    // A picture whose header reads but whose decoding fails: a progressive JPEG whose first scan
    // claims coefficients a DC scan cannot have.
    JpegOptions opt;
    opt.progressive = true;
    QByteArray broken = encodeJpeg(pattern(32, 24), opt);
    const qsizetype sos = broken.indexOf("\xFF\xDA");
    ASSERT_GT(sos, 0);
    // The byte after FF DA and the 2-byte length is the component count, followed by two bytes for
    // each component. With 3 components, Ss is at sos + 11 and Se at sos + 12, which is the byte
    // changed.
    const int components = uchar(broken[sos + 4]);
    broken[sos + 5 + 2 * components + 1] = char(5); // Se of a DC scan must be 0
    {
        TJPEGImage plain;
        QBuffer b(&broken);
        b.open(QIODevice::ReadOnly);
        plain.loadFromStream(b);
        ASSERT_THROW(plain.DIBNeeded(), EJPEG) << "the header reads, the decode fails";
    }
    // Enciphers with the form's own settings: the Shift_JIS key, CFB mode and the fixed vector.
    const auto encipher = [&](const QString &target, const QByteArray &bytes) {
        QByteArray key;
        ToShiftJIS(QStringLiteral("PictlaneTest"), key);
        form->BF1->OutputFilePath = target;
        form->BF1->setKey(key);
        form->BF1->CipherMode = TCipherMode::CFBMode;
        form->BF1->IVector = "PLTOOLS1";
        form->BF1->EncryptToFile(bytes);
    };
    form->OpenImage(kFixtures + "/plain.jpg");
    struct Case {
        const char *name;
        QByteArray plain;
    } cases[] = {{"decodes badly", broken}, {"empty", QByteArray()}, {"a few bytes", QByteArray("\xFF\xD8\xFF")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const QString jpz = dir + "/" + c.name + ".jpz";
        encipher(jpz, c.plain);
        // The correct passphrase first, so the failure comes from the deciphered bytes and not the
        // key; then cancel.
        answers = {QString("PictlaneTest"), std::nullopt}; // then cancelled when asked again
        form->OpenImage(jpz);
        EXPECT_EQ(messages, QStringList{"パスフレーズが間違っています"});
        EXPECT_EQ(form->shown().CurrentFile, kFixtures + "/plain.jpg");
        EXPECT_EQ(form->Image1->picture().width(), 48);
    }
    EXPECT_TRUE(tempFiles().isEmpty());
}
