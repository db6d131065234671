/*
 * Exercises the main viewer window through its public slots and fields, usually calling handlers
 * directly instead of sending real input. Each fixture test gets a fresh configuration folder with
 * fit-to-window off and two JPEGs of different sizes (120 × 80 and 60 × 40), so a picture's width
 * shows which file is on view. The tests cover opening and refusing files, zoom steps, scrolling,
 * rotation, the background preload and its preview, colour management, EXIF orientation, the
 * memory budget and the window menu. Several tests run the event loop inside a command to check
 * that a later open or rotation is not overwritten when the earlier one returns.
 */
#include "Application.h"
#include "AppTestSupport.h"
#include "JPEG.h"
#include "MainUnit.h"
#include "MsgBox.h"
#include "Preload.h"
#include "Registry.h"
#include "RotateUnit.h"
#include "SSImage.h"
#include "ShView.h"
#include "StatusBarEx.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace testing_support;

namespace {

// Writes a generated pattern as a JPEG and returns its path. It uses EXPECT, not ASSERT, because
// gtest's ASSERT macros can only be used in functions that return void.
QString jpegFixture(const QString &dir, const QString &name, int w, int h, unsigned seed = 1)
{
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(writeJpeg(path, pattern(w, h, seed)));
    return path;
}

// Shows the window and lets the events that follow run (the first picture opens then).
void showAndSettle(QWidget &w)
{
    w.show();
    QApplication::processEvents();
}

} // namespace

// Extensions are matched without regard to case, and a dot in a folder name does not count as an
// extension ("/p.d/README" is still foreign).
TEST(MainForm, ClassifyFileByExtension)
{
    struct Case {
        const char *path;
        TFileKind kind;
    } cases[] = {
        {"/p/A.JPG", fkJpeg},        {"/p/b.jpeg", fkJpeg},      {"/p/c.JPZ", fkJpeg},
        {"/p/d.LZH", fkArchive},     {"/p/a.b", fkPicture},      {"/p/x.Bmp", fkPicture},
        {"/p/notes.txt", fkForeign}, {"/p/README", fkForeign},   {"/p.d/README", fkForeign},
        {"/p/photo.PNG", fkPicture}, {"/p/photo.pn", fkPicture}, {"/p/photo.xyz", fkForeign},
        {"/p/e.7z", fkArchive},      {"/p/f.CB7", fkArchive},    {"/p/g.cbt", fkArchive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TMainForm::ClassifyFile(c.path), c.kind);
    }
    // A format registered later (a plug-in's) makes its files pictures.
    TPicture::registerFileFormat("XYZ", "Test", "TTestXYZ", nullptr);
    // The format is unregistered right after the check, so later tests still see ".xyz" as
    // foreign.
    EXPECT_EQ(TMainForm::ClassifyFile("/p/photo.xyz"), fkPicture);
    TPicture::unregisterGraphicClass("TTestXYZ");
}

// Position 4 is 1:1, and the positions around it scale by 1/4, 1/3, 1/2, 3/4, 3/2, 2, 3 and 4. For
// example, position 1 on 400 × 300 gives 400/3 = 133 and 300/3 = 100 in whole numbers.
TEST(MainForm, ZoomTable)
{
    struct Case {
        int pos, w, h;
    } cases[] = {{0, 100, 75},  {1, 133, 100}, {2, 200, 150},  {3, 300, 225},  {4, 400, 300},
                 {5, 600, 450}, {6, 800, 600}, {7, 1200, 900}, {8, 1600, 1200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(TMainForm::ZoomSize(c.pos, 400, 300), QSize(c.w, c.h));
    }
    EXPECT_EQ(TMainForm::ZoomSize(3, 7, 7), QSize(3, 3)); // (7 div 4) * 3
}

class MainFormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir())); // an empty registry each time
        // Pictures at 1:1, as a user who turned fitting off has them: these tests measure the view.
        TRegIniFile(TMainForm::SettingsKey).WriteBool("Setting", "FitToWindow", false);
        // The pictures go in a folder of their own, apart from the configuration folder, so
        // folder-view checks see only the test files.
        dir = freshDir();
        a = jpegFixture(dir, "a.jpg", 120, 80, 1);
        b = jpegFixture(dir, "b.JPG", 60, 40, 2);
    }
    QString dir, a, b;
    // Collects every message box shown while the fixture lives. Most tests expect it to stay
    // empty.
    MessageRecorder messages;
};

TEST_F(MainFormFixture, ADamagedBmpShowsWhatWasReadAndSaysSo)
{
    // 4 x 3, 8 bits, RLE8 (compression 1), its stream broken off after the bottom row.
    const auto le = [](QByteArray &out, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    const QByteArray rle("\x04\x01\x00\x00", 4);
    QByteArray bmp("BM", 2);
    // The file-size field: a 14-byte file header, a 40-byte info header, two 4-byte palette
    // entries and the compressed data, so 66.
    le(bmp, 14 + 40 + 8 + quint32(rle.size()), 4);
    le(bmp, 0, 4);
    // The pixel data starts right after the palette, at offset 62.
    le(bmp, 14 + 40 + 8, 4);
    // Info-header size 40, then a width of 4 and a height of 3.
    for (const quint32 v : {40u, 4u, 3u})
        le(bmp, v, 4);
    // One plane, then 8 bits per pixel.
    le(bmp, 1, 2);
    le(bmp, 8, 2);
    // Compression 1, the size of the compressed data, two zero resolutions, 2 colours used and 0
    // important.
    for (const quint32 v : {1u, quint32(rle.size()), 0u, 0u, 2u, 0u})
        le(bmp, v, 4);
    // The two palette entries that the "2 colours used" field promises.
    le(bmp, 0, 4);
    le(bmp, 0xFF0000, 4);
    bmp.append(rle);
    const QString path = dir + "/cut.bmp";
    writeFile(path, bmp);
    TMainForm form;
    form.OpenImage(path);
    EXPECT_EQ(form.shown().CurrentFile, path) << "what was read is on show";
    EXPECT_EQ(form.shown().CurrentJpeg->width(), 4);
    EXPECT_TRUE(messages.seen.isEmpty());
    EXPECT_EQ(form.StatusBar->panelText(1), "cut.bmp: ﾌｧｲﾙが壊れています。読めたところまで表示しています");

    // A JPEG cut short says so too; the note goes with the next picture.
    const QByteArray whole = encodeJpeg(pattern(64, 48, 5));
    const QString cutJpeg = dir + "/cut.jpg";
    // Only the first two thirds of the bytes are written, so decoding stops partway through the
    // scan data.
    writeFile(cutJpeg, whole.left(whole.size() * 2 / 3));
    form.OpenImage(cutJpeg);
    EXPECT_EQ(form.shown().CurrentFile, cutJpeg);
    EXPECT_EQ(form.StatusBar->panelText(1), "cut.jpg: ﾌｧｲﾙが壊れています。読めたところまで表示しています");
    // A whole picture clears the damage note in panel 1.
    form.OpenImage(a);
    EXPECT_TRUE(form.StatusBar->panelText(1).isEmpty());
    // Fitting is off in this fixture, so panel 3 reads 100% followed by the picture's own width
    // and height.
    EXPECT_EQ(form.StatusBar->panelText(3), "100%  " + QString::number(form.shown().CurrentJpeg->width()) + " × " +
                                                QString::number(form.shown().CurrentJpeg->height()))
        << "the zoom and the picture's size";
}

TEST_F(MainFormFixture, OpenImageLoadsOnceAndSkipsTheSamePath)
{
    TMainForm form;
    // Even with CurrentFile already equal to the path, the first open has to load; GlobalCounter
    // counts actual loads.
    form.shown().CurrentFile = a; // as if the last run ended on it
    form.OpenImage(a);
    EXPECT_EQ(form.settings().GlobalCounter, 1) << "the first open always loads";
    EXPECT_EQ(form.shown().CurrentJpeg->width(), 120);
    EXPECT_EQ(form.StatusBar->panelText(2), a);
    EXPECT_EQ(form.Image1->toolTip(), a);

    // A second open of the same path is skipped: the counter stays at 1.
    form.OpenImage(a);
    EXPECT_EQ(form.settings().GlobalCounter, 1);
    form.OpenImage(b);
    EXPECT_EQ(form.settings().GlobalCounter, 2);
    EXPECT_EQ(form.shown().CurrentFile, b);
    EXPECT_EQ(form.Image1->size(), QSize(60, 40));
    EXPECT_TRUE(messages.seen.isEmpty());
}

TEST_F(MainFormFixture, MissingFileIsReportedAndChangesNothing)
{
    TMainForm form;
    form.OpenImage(a);
    const QString missing = dir + "/gone.jpg";
    form.OpenImage(missing);
    ASSERT_EQ(messages.seen.size(), 1);
    EXPECT_EQ(messages.seen[0].text, QStringLiteral("ﾌｧｲﾙが見つかりません\n") + missing);
    EXPECT_EQ(messages.seen[0].kind, TMsgKind::Information);
    EXPECT_EQ(form.shown().CurrentFile, a);
}

TEST_F(MainFormFixture, DamagedFileKeepsThePictureOnShow)
{
    TMainForm form;
    form.OpenImage(a);
    struct Case {
        const char *name;
        QByteArray data;
    } cases[] = {{"empty.jpg", {}}, {"text.jpg", "just some text"}, {"cut.jpg", readFile(a).left(30)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = dir + '/' + c.name;
        ASSERT_TRUE(writeFile(bad, c.data));
        // The decode error leaves OpenImage as an exception, and the earlier picture stays on
        // show, both in the form and in the view.
        EXPECT_THROW(form.OpenImage(bad), EJPEG);
        EXPECT_EQ(form.shown().CurrentFile, a);
        EXPECT_EQ(form.shown().CurrentJpeg->width(), 120);
        EXPECT_EQ(form.Image1->picture().width(), 120);
    }
    // None of the failed opens counted as a load.
    EXPECT_EQ(form.settings().GlobalCounter, 1);
}

TEST_F(MainFormFixture, ForeignFilesGoToTheShell)
{
    ShellOpenCatcher catcher;
    // Sends QDesktopServices::openUrl calls for file URLs to the catcher's open slot instead of
    // the desktop. The handler is removed before the asserts so a failing check cannot leave it
    // set.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    TMainForm form;
    form.OpenImage(a);
    const QString txt = dir + "/notes.txt";
    ASSERT_TRUE(writeFile(txt, "hello"));
    form.OpenImage(txt);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), txt);
    // A file handed to the shell neither replaces the picture nor counts as a load.
    EXPECT_EQ(form.shown().CurrentFile, a);
    EXPECT_EQ(form.settings().GlobalCounter, 1);
}

TEST_F(MainFormFixture, ShowsThePicturePixelForPixelAtOneToOne)
{
    // Constructed with a command-line list; showing the window lets the first entry open.
    TMainForm form({a});
    showAndSettle(form);
    // The form stores the absolute path, not the path as given.
    ASSERT_EQ(form.shown().CurrentFile, QFileInfo(a).absoluteFilePath());
    ASSERT_EQ(form.Image1->size(), QSize(120, 80));
    // Renders the label as shown on screen and converts it to RGB32, so pixel() can be compared
    // with qRgb values.
    const QImage shown = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const Decoded ref = rawDecode(readFile(a));
    int mismatches = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            // rawDecode gives packed RGB rows with no padding, so pixel (x, y) starts at byte (y ×
            // width + x) × 3.
            const unsigned char *p = ref.pixels.data() + (size_t(y) * size_t(ref.width) + size_t(x)) * 3;
            // The comparison adds 1 for each pixel that differs, so any change in decoding or
            // drawing shows up as a count.
            mismatches += shown.pixel(x, y) != qRgb(p[0], p[1], p[2]);
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(MainFormFixture, StartUpOpensTheFirstArgumentOrTheDefaultImage)
{
    {
        // Each block destroys its form before the next one is built, so the three start-ups do not
        // affect each other.
        TMainForm form({b, a});
        showAndSettle(form);
        EXPECT_EQ(form.shown().CurrentFile, b);
        EXPECT_EQ(form.FolderView1->GetCurrentPath(), dir) << "LinkWorkDir selects the file's folder";
    }
    {
        // A missing first argument leaves nothing on show instead of falling back to the default
        // image.
        TMainForm form({dir + "/nothing.jpg"});
        showAndSettle(form);
        EXPECT_TRUE(form.shown().CurrentFile.isEmpty());
        EXPECT_TRUE(messages.seen.isEmpty()) << "a missing command-line file is ignored silently";
    }
    {
        // With no arguments, the built-in default picture opens.
        TMainForm form;
        showAndSettle(form);
        EXPECT_EQ(form.shown().CurrentFile, form.DefaultImage);
        EXPECT_TRUE(form.DefaultImage.endsWith("/def.jpg"));
        EXPECT_GT(form.shown().CurrentJpeg->width(), 0);
    }
}

TEST_F(MainFormFixture, DropOpensOnlyTheFirstFile)
{
    TMainForm form;
    form.OpenImage(a);
    // The first entry decides: a folder there makes the whole drop a no-op, even though b is a
    // picture.
    form.WMDropFiles({dir, b}); // a folder first: ignored, and the rest with it
    EXPECT_EQ(form.shown().CurrentFile, a);
    const QString sub = dir + "/sub";
    QDir().mkpath(sub);
    const QString c = jpegFixture(sub, "c.jpg", 30, 20);
    // Only the first of the three files opens, and the folder view moves to its folder.
    form.WMDropFiles({c, b, a});
    EXPECT_EQ(form.shown().CurrentFile, c);
    EXPECT_EQ(form.FolderView1->GetCurrentPath(), sub);
}

TEST_F(MainFormFixture, ZoomFollowsFixedScale)
{
    TMainForm form;
    form.OpenImage(a);
    // Position 6 doubles 120 × 80 to 240 × 160.
    form.ViewRate->setValue(6);
    EXPECT_EQ(form.Image1->size(), QSize(240, 160));
    // b at the kept position 6 is 60 × 40 doubled.
    form.OpenImage(b);
    EXPECT_EQ(form.ViewRate->value(), 6) << "FixedScale keeps the zoom";
    EXPECT_EQ(form.Image1->size(), QSize(120, 80));
    form.settings().FixedScale = false;
    // With FixedScale off, each open resets the zoom to 4 (1:1).
    form.OpenImage(a);
    EXPECT_EQ(form.ViewRate->value(), 4);
    EXPECT_EQ(form.Image1->size(), QSize(120, 80));
    // Position 1 divides by 3: 120/3 = 40 and 80/3 = 26 in whole numbers.
    form.Z1Click(form.Z[1]);
    EXPECT_EQ(form.ViewRate->value(), 1);
    EXPECT_EQ(form.Image1->size(), QSize(40, 26));
    form.ViewRate->setValue(7);
    // k1Click syncs the zoom menu's check marks with the slider's value.
    form.k1Click();
    EXPECT_TRUE(form.Z[7]->isChecked());
}

TEST_F(MainFormFixture, MouseButtonsOnTheView)
{
    TMainForm form;
    form.resize(300, 300);
    showAndSettle(form);
    form.OpenImage(a);
    struct Case {
        const char *name;
        int start;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
        int expected;
    } cases[] = {
        {"shift+left zooms out", 4, Qt::LeftButton, Qt::ShiftModifier, 3},
        {"shift+right zooms in", 4, Qt::RightButton, Qt::ShiftModifier, 5},
        {"shift+left at 0 stays", 0, Qt::LeftButton, Qt::ShiftModifier, 0},
        {"shift+right at 8 stays", 8, Qt::RightButton, Qt::ShiftModifier, 8},
        {"ctrl+shift+left does nothing", 4, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, 4},
        {"both buttons do nothing", 4, Qt::LeftButton | Qt::RightButton, Qt::NoModifier, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form.ViewRate->setValue(c.start);
        // Called directly with the widget that was clicked (the picture here) and the click's
        // position in it.
        form.ScrollBox1MouseDown(form.Image1, c.buttons, c.mods, 5, 5);
        EXPECT_EQ(form.ViewRate->value(), c.expected);
        EXPECT_EQ(form.Image1->size(), TMainForm::ZoomSize(c.expected, 120, 80));
        // Zoom clicks never start a drag.
        EXPECT_FALSE(form.Dragging);
    }
    // Insert and Shift+Insert zoom in and out a step, as the settings dialog's key page says.
    EXPECT_EQ(form.BigMenu->shortcut(), QKeySequence(Qt::Key_Insert));
    EXPECT_EQ(form.N8->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    form.ViewRate->setValue(4);
    // Triggering the actions checks that they are wired to the zoom, not just that they have the
    // right shortcuts.
    form.BigMenu->trigger();
    EXPECT_EQ(form.ViewRate->value(), 5);
    EXPECT_EQ(form.Image1->size(), TMainForm::ZoomSize(5, 120, 80));
    form.N8->trigger();
    // Two steps out from 5 end at 3.
    form.N8->trigger();
    EXPECT_EQ(form.ViewRate->value(), 3);
    // A right click toggles the browser pane.
    EXPECT_FALSE(form.Explorer->isChecked());
    // A plain right click on the picture shows the browser pane, which then gets a non-zero
    // height.
    form.ScrollBox1MouseDown(form.Image1, Qt::RightButton, Qt::NoModifier, 5, 5);
    EXPECT_TRUE(form.Explorer->isChecked());
    EXPECT_GT(form.Panel1->height(), 0);
    // A right click on the scroll area around the picture toggles the pane as well, here hiding it
    // again.
    form.ScrollBox1MouseDown(form.ScrollBox1, Qt::RightButton, Qt::NoModifier, 5, 5);
    EXPECT_FALSE(form.Explorer->isChecked());
    EXPECT_EQ(form.Panel1->height(), 0);
}

TEST_F(MainFormFixture, DragAndKeysScrollTheView)
{
    TMainForm form;
    form.resize(300, 300);
    showAndSettle(form);
    form.OpenImage(jpegFixture(dir, "big.jpg", 200, 150));
    form.ViewRate->setValue(8); // 800 x 600, larger than the view
    QApplication::processEvents();
    QScrollBar *h = form.ScrollBox1->horizontalScrollBar();
    QScrollBar *v = form.ScrollBox1->verticalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    ASSERT_GT(v->maximum(), 0);
    h->setValue(0); // the zoom kept the centre in place
    v->setValue(0);

    // A press on the scroll area outside the picture is not a drag.
    form.ScrollBox1MouseDown(form.ScrollBox1, Qt::LeftButton, Qt::NoModifier, 50, 50);
    EXPECT_FALSE(form.Dragging) << "dragging starts only on the picture";
    form.ScrollBox1MouseDown(form.Image1, Qt::LeftButton, Qt::NoModifier, 50, 50);
    EXPECT_TRUE(form.Dragging);
    // The view scrolls by how far the pointer moved from the press: 50 − 30 = 20 across and 50 −
    // 40 = 10 down, starting from 0.
    form.Image1MouseMove(Qt::NoModifier, 30, 40);
    EXPECT_EQ(h->value(), 20);
    EXPECT_EQ(v->value(), 10);
    form.Image1MouseUp(Qt::LeftButton, Qt::NoModifier, 30, 40);
    EXPECT_FALSE(form.Dragging);
    // Once the button is up, moves no longer scroll.
    form.Image1MouseMove(Qt::NoModifier, 0, 0);
    EXPECT_EQ(h->value(), 20);

    // Each scroll command moves 5: 20 → 25, then two steps left give 15, down gives 10 → 15, and
    // up gives 10 again.
    form.RScrollClick();
    EXPECT_EQ(h->value(), 25);
    form.LScrollClick();
    form.LScrollClick();
    EXPECT_EQ(h->value(), 15);
    form.DScrollClick();
    EXPECT_EQ(v->value(), 15);
    form.UScrollClick();
    EXPECT_EQ(v->value(), 10);
    h->setValue(0);
    // At 0 a step left stays at 0 instead of going below the scroll bar's range.
    form.LScrollClick();
    EXPECT_EQ(h->value(), 0) << "positions stay within range";
    EXPECT_EQ(form.RScroll->shortcut(), QKeySequence("Shift+D"));
    EXPECT_EQ(form.LScroll->shortcut(), QKeySequence("Shift+S"));
    EXPECT_EQ(form.UScroll->shortcut(), QKeySequence("Shift+E"));
    EXPECT_EQ(form.DScroll->shortcut(), QKeySequence("Shift+X"));
}

TEST_F(MainFormFixture, RotationWorksOnThePictureOnShow)
{
    const QString wide = jpegFixture(dir, "wide.jpg", 100, 50);
    TMainForm form;
    // With nothing on show there is nothing to rotate; the empty picture stays empty.
    form.RotatePicture(90);
    EXPECT_TRUE(form.shown().CurrentJpeg->isEmpty()) << "nothing on show, nothing to turn";
    form.OpenImage(wide);
    form.ViewRate->setValue(6);
    // A quarter turn of 100 × 50 comes out 51 × 101, one pixel larger in each direction than the
    // swapped size.
    form.RotatePicture(90);
    EXPECT_EQ(QSize(form.shown().CurrentJpeg->width(), form.shown().CurrentJpeg->height()), QSize(51, 101));
    EXPECT_EQ(form.Image1->size(), QSize(51, 101)) << "shown at natural size until the zoom changes";
    EXPECT_EQ(form.shown().CurrentFile, wide);
    // The rotated picture has no compressed data left to save as it was, and the progress gauge is
    // back at 0 when the command ends.
    EXPECT_FALSE(form.shown().CurrentJpeg->hasCompressedData());
    EXPECT_EQ(form.StatusBar->gauge(), 0);
    // This command keeps the order of width and height and again adds one pixel to each: 51 × 101
    // becomes 52 × 102.
    form.Rotate2Click();
    EXPECT_EQ(QSize(form.shown().CurrentJpeg->width(), form.shown().CurrentJpeg->height()), QSize(52, 102));
    // The rotated picture saves as a new JPEG of its own size.
    const QString out = dir + "/rotated.jpg";
    // With no compressed data, saving encodes the rotated bitmap anew, so the file has the new
    // size.
    form.shown().CurrentJpeg->saveToFile(out);
    TJPEGImage back;
    back.loadFromFile(out);
    EXPECT_EQ(QSize(back.width(), back.height()), QSize(52, 102));
}

TEST_F(MainFormFixture, APictureOpenedDuringARotationIsLeftAlone)
{
    TMainForm form;
    showAndSettle(form);
    form.OpenImage(a);
    // Opened (and, in the second round, turned) while the first rotation lets events run.
    for (const bool turnAgain : {false, true}) {
        SCOPED_TRACE(turnAgain ? "a second rotation" : "another picture");
        bool ran = false;
        // Two hops: the command lets events run once before it starts turning.
        QTimer::singleShot(0, &form, [&] {
            QTimer::singleShot(0, &form, [&] {
                ran = true;
                if (turnAgain)
                    form.RotatePicture(180);
                else
                    form.OpenImage(b);
            });
        });
        // Read before the rotation starts, since the nested callback changes what is on show.
        const QString before = form.shown().CurrentFile;
        const QSize size(form.shown().CurrentJpeg->width(), form.shown().CurrentJpeg->height());
        // The rotation runs the event loop while it works, which is where the nested callback
        // fires; `ran` proves that it did.
        form.RotatePicture(90);
        ASSERT_TRUE(ran);
        if (turnAgain) {
            // A 180-degree turn adds one pixel each way, so the picture ends up at size plus one
            // pixel in each direction. The outer 90-degree rotation, finishing later, did not put
            // its own result over it.
            EXPECT_EQ(QSize(form.shown().CurrentJpeg->width(), form.shown().CurrentJpeg->height()), size + QSize(1, 1))
                << "the later rotation's result stays";
        } else {
            EXPECT_EQ(form.shown().CurrentFile, b);
            EXPECT_EQ(form.shown().CurrentJpeg->width(), 60) << "the newly opened picture, unturned";
            EXPECT_EQ(form.Image1->size(), QSize(60, 40));
        }
    }
}

TEST_F(MainFormFixture, PreloadHandsOverOnlyTheSameUnchangedFile)
{
    {
        TPreload p;
        p.start(a);
        // Asking for another path also uses up the handover, so even the right path gets nothing
        // afterwards.
        EXPECT_EQ(p.take(b).picture, nullptr);
        EXPECT_EQ(p.take(a).picture, nullptr) << "handed over at most once";
    }
    {
        TPreload p;
        p.start(a);
        auto img = p.take(a).picture;
        ASSERT_NE(img, nullptr);
        EXPECT_TRUE(img->hasBitmap());
        EXPECT_EQ(img->width(), 120);
    }
    {
        TPreload p;
        p.start(a);
        // The file is rewritten before the take, so the decoded copy no longer matches the file
        // and is not handed over.
        ASSERT_TRUE(writeJpeg(a, pattern(10, 10))); // replaced before the window asks for it
        EXPECT_EQ(p.take(a).picture, nullptr);
    }
    {
        const QString bad = dir + "/bad.jpg", txt = dir + "/t.txt";
        ASSERT_TRUE(writeFile(bad, "no jpeg"));
        ASSERT_TRUE(writeFile(txt, "text"));
        // A file that fails to decode and a file that is not a picture both give nothing, so the
        // window falls back to loading the file itself.
        TPreload p1, p2;
        p1.start(bad);
        p2.start(txt);
        EXPECT_EQ(p1.take(bad).picture, nullptr);
        EXPECT_EQ(p2.take(txt).picture, nullptr);
    }
    {
        // The worker decodes with the options it was handed, whatever the defaults become.
        TJPEGDefaults eightBit = JpegDefaults;
        // A copy of the defaults is changed, so the check at the end can show that the global
        // defaults were not touched.
        eightBit.EightBitOutput = true;
        TPreload p;
        p.start(a, eightBit);
        auto img = p.take(a).picture;
        ASSERT_NE(img, nullptr);
        EXPECT_TRUE(img->eightBitOutput());
        EXPECT_EQ(img->bitmap().pixelFormat(), TPixelFormat::pf8bit);
        EXPECT_FALSE(JpegDefaults.EightBitOutput);
    }
    // The window uses the handed-over picture.
    TPreload p;
    p.start(b);
    TMainForm form({b});
    // The preload is attached before the window is shown, because showing is what opens the first
    // file.
    form.setPreload(&p);
    showAndSettle(form);
    EXPECT_EQ(form.shown().CurrentFile, b);
    EXPECT_TRUE(form.shown().CurrentJpeg->hasBitmap());
}

TEST_F(MainFormFixture, AFittedStartDecodesOnlyTheScaleItsWindowNeeds)
{
    // SetUp stored fitting as off, so no fit size is asked for.
    EXPECT_FALSE(TMainForm::FirstFitInto().isValid()) << "1:1 as stored";
    {
        TRegIniFile ini(TMainForm::SettingsKey);
        ini.DeleteKey("Setting", "FitToWindow");
    }
    EXPECT_EQ(TMainForm::FirstFitInto(), QSize(1280, 800)) << "a new store fits, a large screen's two thirds standing in";
    {
        TRegIniFile ini(TMainForm::SettingsKey);
        // With fitting on and a stored window size, the fit size is that window size.
        ini.WriteBool("Setting", "FitToWindow", true);
        ini.WriteInteger("Window", "Width", 500);
        ini.WriteInteger("Window", "Height", 400);
    }
    ASSERT_EQ(TMainForm::FirstFitInto(), QSize(500, 400));
    const QString big = jpegFixture(dir, "big.jpg", 2400, 1800);
    TPreload preload;
    // The preload is told the fit size up front, so it decodes a reduced picture instead of the
    // whole 2400 × 1800.
    preload.start(big, JpegDefaults, QSize(1280, 1024), 4'000'000, TMainForm::FirstFitInto());
    TMainForm form({big});
    form.setPreload(&preload);
    showAndSettle(form);
    ASSERT_EQ(form.shown().CurrentFile, big);
    EXPECT_FALSE(form.shown().CurrentJpeg->hasBitmap()) << "the whole picture waits for a zoom";
    // Fitted and whole: a reduced picture, its far corner drawn too.
    const QSize shown = form.Image1->size();
    // Reduced below the 500-pixel window, keeping the 4:3 shape within 0.02.
    EXPECT_LT(shown.width(), 500);
    EXPECT_NEAR(double(shown.width()) / shown.height(), 2400.0 / 1800.0, 0.02);
    const QImage view = form.Image1->grab().toImage();
    const QImage source = pattern(2400, 1800);
    // The pixel 3 in from the view's far corner is compared with the source near its own corner.
    // The reduction averages pixels, so grey levels only have to agree within 40.
    const QRgb far = view.pixel(view.width() - 3, view.height() - 3), want = source.pixel(2390, 1790);
    EXPECT_NEAR(qGray(far), qGray(want), 40);
    // 1:1 decodes the whole.
    form.ViewRate->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(form.settings().FitToWindow);
    // Position 4 is 1:1, so the whole picture is now decoded at 2400 × 1800.
    form.ViewRate->setValue(4);
    EXPECT_EQ(form.Image1->size(), QSize(2400, 1800));
    const QImage corner = form.Image1->grab(QRect(0, 0, 64, 64)).toImage();
    // The tolerance of 12 only covers JPEG loss, not scaling.
    EXPECT_NEAR(qGray(corner.pixel(10, 10)), qGray(source.pixel(10, 10)), 12) << "pixel for pixel";
}

namespace {
// Holds the preload's full decode after its preview until released.
struct Gate {
    // Guards `open`. The worker thread waits on it while the test thread releases it.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // The predicate re-checks `open` after each wakeup, so spurious wakeups do not end the wait,
    // and a wait that starts after release returns at once.
    void wait()
    {
        std::unique_lock l(m);
        cv.wait(l, [this] { return open; });
    }
    // `open` is set under the lock, so a waiter cannot check it and go to sleep between the set
    // and the notify.
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

// A window started on file, whose preload stops after the preview until the gate opens (at
// the latest when this goes, so a failed test cannot leave the worker waiting).
struct HeldPreview {
    Gate gate;
    TPreload preload;
    std::unique_ptr<TMainForm> form;
    HeldPreview(const QString &file, const QSize &preview)
    {
        // Runs on the preload's worker thread once the preview is delivered, holding back the full
        // decode there.
        preload.AfterPreview = [this] { gate.wait(); };
        // Started before the window exists, as the program does at start-up, so the window's first
        // open finds the preload already running.
        preload.start(file, JpegDefaults, preview, 1000);
        form = std::make_unique<TMainForm>(QStringList{file});
        form->setPreload(&preload);
        showAndSettle(*form);
    }
    // The gate opens before the form goes, so a worker blocked in AfterPreview can finish. Members
    // are then destroyed in reverse order: the form before the preload it points to, and the
    // preload before the gate its callback uses.
    ~HeldPreview()
    {
        gate.release();
        form.reset();
    }
};

} // namespace

TEST_F(MainFormFixture, LargePictureShowsItsPreviewUntilTheWholeArrives)
{
    const QString big = jpegFixture(dir, "big.jpg", 400, 300);
    // A 64 × 48 preview of a 400 × 300 picture, held until the gate opens.
    HeldPreview held(big, QSize(64, 48));
    TMainForm &form = *held.form;

    EXPECT_EQ(form.shown().CurrentFile, big);
    EXPECT_FALSE(form.shown().CurrentJpeg->hasBitmap()) << "the header stands in meanwhile";
    // The label already has the picture's full size from its header, though only the preview is
    // drawn.
    EXPECT_EQ(form.Image1->size(), QSize(400, 300));
    EXPECT_NE(dynamic_cast<TPreviewGraphic *>(form.Image1->picture().graphic()), nullptr);
    const QImage early = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);

    held.gate.release();
    ASSERT_TRUE(waitFor([&] { return form.shown().CurrentJpeg->hasBitmap(); }));
    EXPECT_NE(dynamic_cast<TJPEGImage *>(form.Image1->picture().graphic()), nullptr);
    const QImage late = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The preview was exact where it covered the picture.
    EXPECT_EQ(early.copy(0, 0, 64, 48), late.copy(0, 0, 64, 48));
    // The preview and the picture that follows it count as one load.
    EXPECT_EQ(form.settings().GlobalCounter, 1);
}

TEST_F(MainFormFixture, RotationDuringThePreviewWinsOverTheArrivingPicture)
{
    const QString big = jpegFixture(dir, "big.jpg", 200, 100);
    HeldPreview held(big, QSize(32, 32));
    TMainForm &form = *held.form;
    ASSERT_FALSE(form.shown().CurrentJpeg->hasBitmap());
    form.RotatePicture(90);
    // A quarter turn of 200 × 100 during the preview gives 101 × 201.
    EXPECT_EQ(QSize(form.shown().CurrentJpeg->width(), form.shown().CurrentJpeg->height()), QSize(101, 201));
    held.gate.release();
    // Long enough for the worker to finish and its delivery to run (and be turned away).
    waitFor([] { return false; }, 300);
    EXPECT_EQ(QSize(form.shown().CurrentJpeg->width(), form.shown().CurrentJpeg->height()), QSize(101, 201));
    EXPECT_EQ(form.Image1->size(), QSize(101, 201));
}

TEST_F(MainFormFixture, ACopyDuringThePreviewStillEndsOnTheWholePicture)
{
    const QString big = jpegFixture(dir, "big.jpg", 300, 200);
    HeldPreview held(big, QSize(32, 32));
    TMainForm &form = *held.form;
    ASSERT_NE(dynamic_cast<TPreviewGraphic *>(form.Image1->picture().graphic()), nullptr);
    form.Copy1Click(); // decodes the picture in memory itself
    // The clipboard gets the whole 300 × 200 picture, not the preview.
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(300, 200));
    held.gate.release();
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<TJPEGImage *>(form.Image1->picture().graphic()) != nullptr; }));
    const QImage shown = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    TBitmap whole;
    whole.assign(*form.shown().CurrentJpeg);
    // assign decodes the JPEG on show, giving a full-size reference for the picture the view ended
    // on.
    EXPECT_EQ(shown, whole.toImage().convertToFormat(QImage::Format_RGB32)) << "not the preview's corner";
}

TEST_F(MainFormFixture, DamagedFirstPictureIsReportedOverTheShownWindow)
{
    const QString bad = dir + "/bad.jpg";
    ASSERT_TRUE(writeFile(bad, "no jpeg at all"));
    QStringList reported;
    // Collects what would otherwise be shown as an error. The reporter is reset before the
    // asserts, so a failed check does not leave the lambda pointing at a dead local.
    SetErrorReporter([&](const QString &m) { reported.append(m); });
    TMainForm form({bad});
    showAndSettle(form);
    SetErrorReporter(nullptr);
    // The window still shows, with the error reported over it and nothing opened.
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains("(JPEG ｴﾗｰ #"));
    EXPECT_TRUE(form.shown().CurrentFile.isEmpty());
}

TEST_F(MainFormFixture, PluginProgressFollowsUpTo95)
{
    TMainForm form;
    TBitmap sender;
    // The gauge follows the percentage below 95 and reads 0 from 95 on.
    for (const auto &[percent, gauge] : {std::pair{0, 0}, {40, 40}, {94, 94}, {95, 0}, {100, 0}}) {
        form.PluginProgress(sender, TProgressStage::psRunning, percent, false, QRect(), QString());
        EXPECT_EQ(form.StatusBar->gauge(), gauge) << percent;
    }
}

TEST(Fonts, AJapaneseFontIsInstalled)
{
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty());
}

TEST(RotateForm, EnterAcceptsAndEscapeCancels)
{
    // One fresh dialog per key, so the first key's result cannot carry over to the second.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        TRotateForm dlg;
        dlg.SpinEdit->setValue(45);
        // Angles run from 1 to 359, so a full turn or no turn cannot be entered.
        EXPECT_EQ(dlg.SpinEdit->minimum(), 1);
        EXPECT_EQ(dlg.SpinEdit->maximum(), 359);
        dlg.open();
        dlg.SpinEdit->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The key goes to the focused spin box, so it must pass on to the dialog for Enter to
        // accept or Escape to cancel.
        QApplication::sendEvent(dlg.SpinEdit, &press);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST_F(MainFormFixture, ClosingDeletesTheTemporaryFilesThatStillExist)
{
    TMainForm form;
    const QString t1 = dir + "/t1.jpg", t2 = dir + "/t2.jpg";
    ASSERT_TRUE(writeFile(t1, "x"));
    // t2 was never created, so deleting temporary files has to skip files that are missing.
    form.TempFiles = {t1, t2};
    bool canClose = false;
    // Starts false, so the check shows that the handler set it to true.
    form.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_FALSE(QFileInfo::exists(t1));
    // Files not on the list are kept.
    EXPECT_TRUE(QFileInfo::exists(a));
}


TEST_F(MainFormFixture, TheTitleIconOpensTheWindowMenuAndADoubleClickCloses)
{
    // Finds the menu item by its visible text; nullptr if the menu has no such item.
    const auto closeItem = [](const QMenu *menu) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text() == "閉じる(&C)")
                return a;
        return nullptr;
    };
    // Builds a left-button mouse event at a point local to `to`, with the matching global
    // position, and sends it synchronously.
    const auto send = [](QWidget *to, QEvent::Type type, const QPoint &local) {
        QMouseEvent e(type, QPointF(local), QPointF(to->mapToGlobal(local)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    };
    {
        TMainForm form;
        showAndSettle(form);
        send(form.Image2, QEvent::MouseButtonPress, QPoint(4, 4));
        ASSERT_TRUE(form.PopupMenu1->isVisible()) << "a click on the icon opens the window menu";
        // The menu opens just below the icon's bottom-left corner.
        EXPECT_EQ(form.PopupMenu1->pos(), form.Image2->mapToGlobal(QPoint(0, form.Image2->height())));
        // The window is not maximised, so Maximize is enabled and Restore is not.
        EXPECT_TRUE(form.MaximizeMenu->isEnabled());
        EXPECT_FALSE(form.NormalizeMenu->isEnabled());
        QAction *close = closeItem(form.PopupMenu1);
        ASSERT_NE(close, nullptr);
        // The menu is hidden first, so the close has to work from the item alone, not from the
        // menu's closing.
        form.PopupMenu1->hide();
        close->trigger();
        EXPECT_FALSE(form.isVisible());
    }
    {
        // The second click of a double click lands on the menu the first one opened.
        TMainForm form;
        showAndSettle(form);
        send(form.Image2, QEvent::MouseButtonPress, QPoint(4, 4));
        ASSERT_TRUE(form.PopupMenu1->isVisible());
        // The icon's spot in the menu's own coordinates; while the menu is open, the second click
        // of a double click reaches the menu there.
        const QPoint onIcon = form.PopupMenu1->mapFromGlobal(form.Image2->mapToGlobal(QPoint(4, 4)));
        send(form.PopupMenu1, QEvent::MouseButtonPress, onIcon);
        EXPECT_FALSE(form.PopupMenu1->isVisible());
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.isMaximized());
    }
    {
        TMainForm form;
        showAndSettle(form);
        // A double click on the icon closes the window rather than maximising it.
        send(form.Image2, QEvent::MouseButtonDblClick, QPoint(4, 4));
        EXPECT_FALSE(form.isVisible()) << "closed, not maximised";
        EXPECT_FALSE(form.isMaximized());
    }
}

TEST_F(MainFormFixture, AFileWhoseNameLiesOpensByWhatItIs)
{
    TMainForm form;
    form.OpenImage(a);
    // A PNG saved as .jpg, a JPEG named .png: each shows as under its right name.
    const QString png = dir + "/png-really.jpg";
    // PNG data under a .jpg name.
    ASSERT_TRUE(pattern(50, 30, 4).save(png, "PNG"));
    const QString jpeg = dir + "/jpeg-really.png";
    // b's JPEG data under a .png name.
    ASSERT_TRUE(QFile::copy(b, jpeg));
    for (const QString &path : {png, jpeg}) {
        SCOPED_TRACE(path.toStdString());
        messages.seen.clear();
        form.OpenImage(path);
        EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.value(0).text.toStdString();
        EXPECT_EQ(form.shown().CurrentFile, path);
    }
    // The last file opened holds b's data, which is 60 pixels wide.
    EXPECT_EQ(form.shown().CurrentJpeg->width(), 60);

    // What nothing here reads is named in the message, under whatever name it came.
    QByteArray heic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    heic += QByteArray(200, '\x5a');
    for (const char *name : {"/phone.jpg", "/phone.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeFile(dir + name, heic));
        messages.seen.clear();
        try {
            form.OpenImage(dir + name);
            // Reached only if OpenImage returned instead of throwing.
            ADD_FAILURE() << "opened";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith("HEIC 形式の画像ですが")) << e.message().toStdString();
        }
        // The picture from the last good open, jpeg-really.png, stays on show after each refused
        // file.
        EXPECT_EQ(form.shown().CurrentFile, jpeg) << "the picture on show stays";
    }
}

TEST_F(MainFormFixture, APhonePhotoShowsUprightUnlessTurnedOff)
{
    // 40 x 20 as stored, with EXIF orientation 6: meant turned a quarter clockwise.
    const QString phone = dir + "/phone.jpg";
    ASSERT_TRUE(writeFile(phone, withExifOrientation(encodeJpeg(pattern(40, 20, 5)), 6)));

    TMainForm form;
    form.OpenImage(phone);
    ASSERT_TRUE(messages.seen.isEmpty());
    // Orientation 6 is applied on open, so the stored 40 × 20 shows as 20 × 40.
    EXPECT_EQ(QSize(form.shown().CurrentJpeg->width(), form.shown().CurrentJpeg->height()), QSize(20, 40));

    TMainForm stored;
    // With AutoRotate off, the stored orientation is kept.
    stored.settings().AutoRotate = false;
    stored.OpenImage(phone);
    EXPECT_EQ(QSize(stored.shown().CurrentJpeg->width(), stored.shown().CurrentJpeg->height()), QSize(40, 20));
}

TEST_F(MainFormFixture, APictureWithAProfileShowsConvertedUntilTheMenuTurnsItOff)
{
    const QString p3 = dir + "/p3.jpg";
    const QByteArray profile = displayP3Profile();
    const QByteArray bytes = encodeJpeg(pattern(24, 16, 3), {.icc = profile});
    ASSERT_TRUE(writeFile(p3, bytes));
    const Decoded raw = rawDecode(bytes);
    // The expected sRGB pixels, worked out from the same decoded bytes and the same profile.
    const std::vector<unsigned char> converted = lcmsToSrgb(profile, raw.pixels, false);
    // Reads pixel (x, y) from packed RGB rows of the 24-pixel-wide picture.
    const auto at = [](const std::vector<unsigned char> &rgb, int x, int y) {
        const unsigned char *p = rgb.data() + (size_t(y) * 24 + size_t(x)) * 3;
        return qRgb(p[0], p[1], p[2]);
    };
    // Allows one step per channel for rounding differences between conversions.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
               std::abs(qBlue(a) - qBlue(b)) <= 1;
    };

    // Makes sure the sample pixel is one the profile actually changes; otherwise the later checks
    // could not tell converted from raw.
    ASSERT_FALSE(near(at(raw.pixels, 20, 10), at(converted, 20, 10))) << "a pixel the profile moves";

    TMainForm form;
    form.OpenImage(p3);
    ASSERT_TRUE(messages.seen.isEmpty());
    EXPECT_TRUE(near(form.shown().CurrentJpeg->bitmap().pixel(20, 10), at(converted, 20, 10)));
    // The picture on show is converted again in place: with management off it matches the raw
    // decode exactly, and the file on show stays the same.
    form.ColorManageMenuClick();
    EXPECT_FALSE(form.settings().ColorManage);
    EXPECT_EQ(form.shown().CurrentJpeg->bitmap().pixel(20, 10), at(raw.pixels, 20, 10));
    EXPECT_EQ(form.shown().CurrentFile, p3);
    form.ColorManageMenuClick();
    EXPECT_TRUE(near(form.shown().CurrentJpeg->bitmap().pixel(20, 10), at(converted, 20, 10)));
}

TEST_F(MainFormFixture, APictureBeyondTheMemoryBudgetShowsAndOnlyWholePictureCommandsRefuse)
{
    // Restores the global budget when the test ends, even if an assert returns early.
    struct Budget {
        qint64 old = JpegDefaults.MemoryBudget;
        ~Budget() { JpegDefaults.MemoryBudget = old; }
    } restore;
    // 6 << 20 is 6,291,456 bytes, against 2000 × 1500 × 3 = 9,000,000 bytes for the decoded
    // picture.
    JpegDefaults.MemoryBudget = 6 << 20; // a 2000 x 1500 picture takes 8.6 MB
    const QString large = dir + "/large.jpg";
    ASSERT_TRUE(writeFile(large, encodeJpeg(pattern(2000, 1500, 9))));

    TMainForm form;
    form.show();
    form.OpenImage(large);
    ASSERT_TRUE(messages.seen.isEmpty());
    // Over the budget, the picture still opens, with no message, and is marked oversized.
    ASSERT_TRUE(form.shown().CurrentJpeg->oversized());
    EXPECT_EQ(form.shown().CurrentFile, large);
    const QImage shown = form.ScrollBox1->grab().toImage(); // what is in view, as a screen shows it
    QCoreApplication::processEvents(); // where a failed paint would report
    EXPECT_TRUE(messages.seen.isEmpty());
    EXPECT_TRUE(form.Image1->picture().graphic()) << "the view kept the picture";
    // Something of the picture, not the background alone.
    EXPECT_NE(shown.pixel(shown.width() / 2, shown.height() / 2), form.ScrollBox1->palette().color(QPalette::Window).rgb());
    // Copying needs the whole decoded picture, so it alone refuses with EPictureTooLarge.
    EXPECT_THROW(form.Copy1Click(), EPictureTooLarge);
}

// Each case gives a platform already asked for, a session type and a Wayland display name. The
// answer is the platform list to ask for, or empty to leave the choice as it is.
TEST(Platform, AWaylandSessionRunsNativelyWithX11AsTheFallback)
{
    const struct {
        const char *qpa, *session, *waylandDisplay, *asked;
    } cases[] = {
        {"", "wayland", "wayland-0", "wayland;xcb"},
        {"", "", "wayland-0", "wayland;xcb"}, // a compositor started by hand says no session type
        {"", "x11", "", ""},
        {"", "x11", "wayland-0", ""}, // an X11 session with a nested compositor stays on X11
        {"", "tty", "", ""},
        {"xcb", "wayland", "wayland-0", ""}, // the user's choice stands
        {"offscreen", "", "", ""},
    };
    // The stream message names the case, since the loop has no SCOPED_TRACE.
    for (const auto &c : cases)
        EXPECT_EQ(PreferredPlatform(c.qpa, c.session, c.waylandDisplay), QByteArray(c.asked))
            << c.qpa << "|" << c.session << "|" << c.waylandDisplay;
}
