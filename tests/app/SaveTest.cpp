/*
 * Checks how the main form saves, prints and copies the picture on show. PrintRect is tested on
 * its own as the page-fitting arithmetic. The other tests run a shown form whose file dialog is
 * replaced by the fixture's hook. That hook records each dialog's title, filter, default extension
 * and offered name, checks where the dialog starts, and answers with answer, where an empty answer
 * is a cancel. JPEG saves are checked byte for byte or against jpegtran's lossless transforms, and
 * PNG saves pixel by pixel against the bitmap on show; the status bar's second panel tells which
 * kind of save happened.
 */
#include "Exif.h"
#include "JPEG.h"
#include "MsgBox.h"
#include "MainUnit.h"
#include "ShView.h"
#include "PNGImage.h"
#include "StatusBarEx.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// Each test gets its own config and picture folder, and a form that starts with nothing on show.
class Saving : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
        dir = freshDir();
        photo = dir + "/photo.jpg";
        ASSERT_TRUE(writeJpeg(photo, pattern(40, 30)));
        // The argument names a file that does not exist, so no picture is on show until a test
        // opens one.
        form = std::make_unique<TMainForm>(QStringList{dir + "/none.jpg"});
        form->show();
        QApplication::processEvents();
        // Runs instead of the real save dialog; returning false tells the form that the dialog was
        // cancelled.
        form->prompts().ExecuteDialog = [this](TFileDialog &d) {
            asked.append(d.Title + "|" + d.Filter + "|" + d.DefaultExt);
            offered.append(d.FileName);
            EXPECT_EQ(d.InitialDir, dir) << "where the picture on show lies";
            EXPECT_EQ(d.kind, TFileDialog::Kind::SavePicture) << "with the preview";
            d.FileName = answer;
            return !answer.isEmpty();
        };
    }
    // answer is the file name the hook hands back, and an empty answer means cancel.
    QString dir, photo, answer;
    // asked holds one "Title|Filter|DefaultExt" entry for each dialog shown; offered holds the
    // name each dialog proposed before answer replaced it.
    QStringList asked, offered;
    std::unique_ptr<TMainForm> form;
};

} // namespace

// The picture is scaled to fit the page with its aspect ratio kept and is placed at the origin.
// For 2000 x 20000 on a 4800 x 6600 page the height limits the scale: 6600 / 20000 = 0.33, which
// gives 660 x 6600.
TEST(Printing, PictureFitsThePage)
{
    struct Case {
        int w, h, pw, ph;
        QSize expect;
    } cases[] = {
        {400, 300, 4800, 6600, {4800, 3600}}, // enlarged to the page width
        {300, 400, 4800, 6600, {4800, 6400}}, // enlarged to the height (4950 wide), then fitted to the width
        {300, 300, 4800, 6600, {4800, 4800}},
        {9600, 2000, 4800, 6600, {4800, 999}}, // shrunk, aspect kept; single precision and truncation give 999
        {2000, 20000, 4800, 6600, {660, 6600}},
        {4800, 100, 4800, 6600, {4800, 100}}, // as wide as the page: not enlarged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const QRect r = TMainForm::PrintRect(c.w, c.h, c.pw, c.ph);
        // Every case starts at the page's top-left corner.
        EXPECT_EQ(r.topLeft(), QPoint(0, 0));
        EXPECT_EQ(r.size(), c.expect);
    }
}

TEST_F(Saving, JpegAndPngAndCancel)
{
    answer.clear(); // cancelled: nothing happens
    form->SaveAsMenuClick();
    EXPECT_TRUE(asked.isEmpty()) << "nothing on show, nothing asked";
    form->OpenImage(photo);
    // With answer still empty, the dialog is shown once and cancelled: no status text appears and
    // the folder still holds only photo.jpg.
    form->SaveAsMenuClick();
    ASSERT_EQ(asked.size(), 1);
    // The title, filter and default extension offered for a JPEG on show.
    EXPECT_EQ(asked[0], "JPEGﾌｧｲﾙに保存|JPEGﾌｧｲﾙ(*.jpg;*.jpeg)|*.jpg;*.jpeg|jpg");
    EXPECT_EQ(offered[0], "photo.jpg") << "its own name offered";
    EXPECT_TRUE(form->StatusBar->panelText(1).isEmpty());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1);

    answer = dir + "/copy.jpg";
    form->SaveAsMenuClick();
    EXPECT_EQ(readFile(answer), readFile(photo)) << "an unchanged JPEG is written as it was read";
    EXPECT_TRUE(form->StatusBar->panelText(1).isEmpty());

    answer = dir + "/copy.png";
    // Save over uses the PNG dialog and offers the picture's name with its extension changed.
    form->SaveOverMenuClick();
    EXPECT_EQ(asked.last(), "PNG形式で保存|Portable Network Graphics (*.png)|*.png|png");
    EXPECT_EQ(offered.last(), "photo.png") << "with the new extension";

    // The open dialog starts there too, though the tree shows another folder.
    form->prompts().ExecuteDialog = [&](TFileDialog &d) {
        EXPECT_EQ(d.InitialDir, dir);
        return false;
    };
    // The tree is moved to another folder, so the check shows that the open dialog starts where
    // the picture lies, not in the tree's folder; the hook answers false, so nothing opens.
    form->FolderView1->SetCurrentPath(freshDir());
    ASSERT_NE(form->FolderView1->GetCurrentPath(), dir);
    form->Open1Click();
    TPNGImage png;
    // The PNG written above is read back and compared pixel by pixel with the bitmap on show,
    // which is 40 x 30 like the source.
    png.loadFromFile(answer);
    const TBitmap &shown = form->shown().CurrentJpeg->bitmap();
    ASSERT_EQ(QSize(png.width(), png.height()), QSize(40, 30));
    int mismatches = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            mismatches += png.bitmap().pixel(x, y) != shown.pixel(x, y);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Saving, PrintToPdfAndCancel)
{
    form->OpenImage(photo);
    const QString pdf = dir + "/out.pdf";
    // PrintDialog1 is the callback the form asks before printing; returning false cancels, so no
    // PDF may appear.
    form->PrintDialog1 = [](QPrinter &) { return false; };
    form->PrintMenuClick();
    EXPECT_FALSE(QFileInfo::exists(pdf));
    form->PrintDialog1 = [&](QPrinter &printer) {
        // Accepting with PDF output sends the print to a file whose header can be checked.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    form->PrintMenuClick();
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF-"));
}

TEST_F(Saving, CopyPutsThePictureOnTheClipboard)
{
    // Text put on the clipboard first shows whether a copy made with nothing on show replaced it.
    QGuiApplication::clipboard()->setText("before");
    form->Copy1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "nothing on show: nothing copied";
    form->OpenImage(photo);
    form->Copy1Click();
    const QImage img = QGuiApplication::clipboard()->image();
    EXPECT_EQ(img.size(), QSize(40, 30));
    // One pixel is sampled and compared with the bitmap on show.
    EXPECT_EQ(img.pixel(5, 5), form->shown().CurrentJpeg->bitmap().pixel(5, 5));
}

TEST_F(Saving, OverwritingKeepsTheFilesModeAndFollowsALink)
{
    // Returns the permission bits, or 07777 when stat fails, a value that neither expected mode
    // equals.
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    form->OpenImage(photo);
    answer = dir + "/group.jpg";
    ASSERT_TRUE(writeFile(answer, "old"));
    // The existing target is given mode 0664, and overwriting it must keep exactly that mode.
    ASSERT_EQ(::chmod(QFile::encodeName(answer).constData(), 0664), 0);
    form->SaveAsMenuClick();
    EXPECT_EQ(readFile(answer), readFile(photo));
    EXPECT_EQ(modeOf(answer), 0664u);

    const QString real = dir + "/real.png";
    ASSERT_TRUE(writeFile(real, "old"));
    answer = dir + "/link.png";
    // link.png points at real.png; after the save the link must still be a link, and real.png must
    // hold the new 40-pixel-wide PNG.
    ASSERT_TRUE(QFile::link(real, answer));
    form->SaveOverMenuClick();
    EXPECT_TRUE(QFileInfo(answer).isSymLink());
    TPNGImage png;
    png.loadFromFile(real);
    EXPECT_EQ(png.width(), 40);
}

TEST_F(Saving, AGreyPictureShowsAndSavesItsOwnLevels)
{
    JpegOptions opt;
    opt.gray = true;
    const QString gray = dir + "/gray.jpg";
    ASSERT_TRUE(writeJpeg(gray, pattern(64, 48, 7), opt));
    // rawDecode gives the reference grey levels, one per pixel in row-major order, indexed as y *
    // width + x.
    const Decoded raw = rawDecode(readFile(gray));
    form->OpenImage(gray);
    answer = dir + "/gray.png";
    form->SaveOverMenuClick();
    TPNGImage png;
    png.loadFromFile(answer);
    ASSERT_EQ(QSize(png.width(), png.height()), QSize(raw.width, raw.height));
    int mismatches = 0;
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x) {
            const int v = raw.pixels[size_t(y * raw.width + x)];
            // A grey level v must appear as the RGB value with all three channels equal to v, both
            // in the saved PNG and in the bitmap on show; both counts go into one total.
            mismatches += png.bitmap().pixel(x, y) != qRgb(v, v, v);
            mismatches += form->shown().CurrentJpeg->bitmap().pixel(x, y) != qRgb(v, v, v);
        }
    EXPECT_EQ(mismatches, 0);
}


TEST_F(Saving, QuarterTurnsOfAJpegSaveWithoutASecondCompression)
{
    if (!haveJpegtran())
        GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is not installed";
    // 64 = 4 x 16 and 48 = 3 x 16, so no edge block is partial and a quarter turn needs no
    // trimming.
    const QString whole = dir + "/whole.jpg"; // 64 x 48 in 4:2:0: whole blocks
    ASSERT_TRUE(writeFile(whole, withExifOrientation(encodeJpeg(pattern(64, 48, 3)), 1, true,
                                                     encodeJpeg(pattern(32, 24, 3)), QSize(64, 48))));
    form->OpenImage(whole);
    form->RotatePicture(90);
    answer = dir + "/turned.jpg";
    form->SaveAsMenuClick();
    // The status panel reports a lossless save; a re-encoded save leaves it empty, as the
    // thirty-degree case shows.
    EXPECT_EQ(form->StatusBar->panelText(1), QStringLiteral("無劣化で保存しました"));
    // The decoded pixels of the saved file must equal those of jpegtran's lossless 90-degree turn
    // of the source, and the orientation tag stays 1.
    EXPECT_TRUE(rawDecode(readFile(answer)).pixels == rawDecode(jpegtran(whole, {"-rotate", "90"})).pixels);
    EXPECT_EQ(ExifOrientation(readFile(answer)), 1);

    // Three more quarters: the file as it was.
    for (int i = 0; i < 3; ++i)
        form->RotatePicture(90);
    // The four quarter turns add up to 360 degrees, so the saved bytes must equal the source
    // file's.
    answer = dir + "/round.jpg";
    form->SaveAsMenuClick();
    EXPECT_EQ(readFile(answer), readFile(whole));

    // A phone photo saved as shown: upright, losslessly, its orientation tag reset.
    const QString phone = dir + "/phone.jpg";
    // Orientation 6 makes the form show the picture turned; saving it as shown must match
    // jpegtran's 90-degree turn and reset the tag to 1.
    ASSERT_TRUE(writeFile(phone, withExifOrientation(encodeJpeg(pattern(64, 48, 4)), 6)));
    form->OpenImage(phone);
    answer = dir + "/upright.jpg";
    form->SaveAsMenuClick();
    const QByteArray upright = readFile(answer);
    EXPECT_EQ(ExifOrientation(upright), 1);
    EXPECT_TRUE(rawDecode(upright).pixels == rawDecode(jpegtran(phone, {"-rotate", "90"})).pixels);

    // Any other turn is an edit like any other: compressed anew.
    form->OpenImage(whole);
    form->RotatePicture(30);
    answer = dir + "/thirty.jpg";
    form->SaveAsMenuClick();
    EXPECT_TRUE(form->StatusBar->panelText(1).isEmpty());
    // The re-encoded file is as wide as the bitmap on show, which holds the turned picture.
    EXPECT_EQ(rawDecode(readFile(answer)).width, form->shown().CurrentJpeg->width());
}

TEST_F(Saving, PartialEdgeBlocksAskWhetherToTrimOrCompressAnew)
{
    if (!haveJpegtran())
        GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is not installed";
    // 50 rows leave 2 rows past the last whole block whether blocks are 8 or 16 rows high (48 = 6
    // x 8 = 3 x 16), and that is the count the question must name.
    const QString odd = dir + "/odd.jpg"; // 70 x 50: a quarter turn moves the bottom 2 rows
    ASSERT_TRUE(writeFile(odd, encodeJpeg(pattern(70, 50, 5))));
    // One pass for each answer to the question: Yes trims and saves losslessly, No encodes anew,
    // and Cancel writes nothing and leaves the status empty.
    const struct Case {
        QMessageBox::StandardButton answer;
        const char *status;
    } cases[] = {{QMessageBox::Yes, "端を切り取り、無劣化で保存しました"},
                 {QMessageBox::No, "再圧縮で保存しました"},
                 {QMessageBox::Cancel, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        QStringList questions;
        // Answers every message box with the case's button and records its text; exactly one
        // question is expected for each save.
        SetMessageHook([&](const TMsgRequest &r) {
            questions.append(r.text);
            return c.answer;
        });
        form->OpenImage(photo); // another picture first, so odd.jpg opens again
        form->OpenImage(odd);
        form->RotatePicture(90);
        answer = dir + "/odd-turned.jpg";
        // The previous pass wrote this name, so it is removed first, letting the Cancel pass show
        // that nothing was written.
        QFile::remove(answer);
        form->SaveAsMenuClick();
        // Cleared before the asserts, so a failing assert cannot leave behind a hook that holds
        // this pass's locals.
        SetMessageHook(nullptr);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains("下端 2 ﾋﾟｸｾﾙ")) << questions[0].toStdString();
        EXPECT_EQ(form->StatusBar->panelText(1), QString::fromUtf8(c.status));
        if (c.answer == QMessageBox::Cancel) {
            EXPECT_FALSE(QFile::exists(answer));
        } else if (c.answer == QMessageBox::Yes) {
            // With Yes the result must match jpegtran's turn with -trim, which drops the partial
            // edge.
            EXPECT_TRUE(rawDecode(readFile(answer)).pixels ==
                        rawDecode(jpegtran(odd, {"-rotate", "90", "-trim"})).pixels);
        } else {
            // With No the picture is encoded anew from the bitmap on show, so its width matches
            // that bitmap.
            EXPECT_EQ(rawDecode(readFile(answer)).width, form->shown().CurrentJpeg->width()) << "what is shown";
        }
    }
}
