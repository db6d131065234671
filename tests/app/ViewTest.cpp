/*
 * Tests of the picture view in two layers. Pure zoom helpers are checked against tables of sizes
 * and scroll positions. The main window is then driven directly through its menu actions, slider,
 * mouse handlers and key events, and the tests read back Image1's size and position, ScrollBox1's
 * scroll bars and the stored settings. ViewFixture gives each window test a fresh settings folder,
 * a large and a small JPEG, and a 500x420 window that starts at 1:1. Separate tests cover toolbar
 * pictures with no icon theme, the information window, and the right click on the picture.
 */
#include "AppTestSupport.h"
#include "ExifMaker.h"
#include "InfoForm.h"
#include "MainUnit.h"
#include "TestSupport.h"
#include "ToolbarIcons.h"
#include "Zoom.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace testing_support;

// FitSize scales by the smaller of the two ratios and never above 1. For 6000x4000 in 1280x800,
// the ratios are 0.2 by height and about 0.213 by width, so 0.2 wins and gives 1200x800. For
// 4000x6000 the ratio is 800/6000, which gives 533.3 and so 533 wide. The last case would give a
// height of 0.05 pixels, and it is held at 1.
TEST(Zoom, FitShrinksToTheViewKeepingTheShapeAndNeverEnlarges)
{
    const struct {
        QSize picture, view, fitted;
    } cases[] = {
        {{6000, 4000}, {1280, 800}, {1200, 800}},                                           // height decides
        {{4000, 6000}, {1280, 800}, {533, 800}},  {{3000, 1000}, {1200, 800}, {1200, 400}}, // width decides
        {{640, 480}, {1280, 800}, {640, 480}},                                              // smaller: as it is
        {{1280, 800}, {1280, 800}, {1280, 800}},  {{100000, 10}, {500, 500}, {500, 1}},     // never below one pixel
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitSize(c.picture, c.view), c.fitted) << c.picture.width() << "x" << c.picture.height();
}

// Going by the window tests below, step 0 is a quarter scale, step 4 is 1:1, step 5 is x1.5 and
// step 6 is x2. A zoom goes to the first step beyond the scale on show in the chosen direction:
// 0.9 goes up to step 4 or down to step 3, while 1.0 moves off step 4. Below step 0, both
// directions give 0.
TEST(Zoom, FromAFittedViewAZoomStepsFromTheScaleOnShow)
{
    const struct {
        double scale;
        int delta, expected;
    } cases[] = {
        {0.2, +1, 0}, {0.2, -1, 0}, {0.3, +1, 1}, {0.3, -1, 0}, {0.5, +1, 3},
        {0.5, -1, 1}, {0.9, +1, 4}, {0.9, -1, 3}, {1.0, +1, 5}, {4.0, +1, 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZoomStepFrom(c.scale, c.delta), c.expected) << c.scale << " " << c.delta;
}

// The new scroll is the anchored point's position scaled by newSize/oldSize, less the anchor, then
// held to 0..newSize-view. A picture smaller than the view is first offset by its centring margin.
// In the first case the margin is (400-300)/2 = 50, so anchor 200 is picture point 150. Doubled,
// that is 300, and 300 - 200 = 100. In the fifth case, (390+400)*500/800 - 390 is about 104, held
// to 500-400 = 100.
TEST(Zoom, TheScrollKeepsThePointUnderTheAnchor)
{
    const struct {
        const char *name;
        int anchor, scroll, oldSize, newSize, view, expected;
    } cases[] = {
        {"centre of a centred picture doubled", 200, 0, 300, 600, 400, 100},
        {"point under the pointer", 100, 200, 800, 1600, 400, 500}, // (100+200)/800 of 1600 = 600, minus 100
        {"shrinking back", 100, 500, 1600, 800, 400, 200},
        {"smaller than the view: no scroll", 200, 300, 800, 300, 400, 0},
        {"kept within the range", 390, 400, 800, 500, 400, 100},
        {"an anchor outside the picture holds its edge", 10, 0, 200, 800, 400, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScrollAfterZoom(c.anchor, c.scroll, c.oldSize, c.newSize, c.view), c.expected) << c.name;
}

// The fixture's big picture overflows the window at 1:1 and its small one fits well inside it, so
// fitting, centring and scrolling can each be seen.
class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(freshDir()));
        dir = freshDir();
        big = dir + "/big.jpg";
        small = dir + "/small.jpg";
        ASSERT_TRUE(writeJpeg(big, pattern(1600, 1200, 3)));
        ASSERT_TRUE(writeJpeg(small, pattern(60, 40, 4)));
        // At 500x420, the 1600x1200 picture needs scroll bars at 1:1, while the 60x40 one is
        // smaller than the view at any fit.
        form.resize(500, 420);
        form.show();
        QApplication::processEvents();
        // From 1:1, as a user who turned fitting off has it (a new store fits).
        if (form.settings().FitToWindow)
            form.FitMenuClick();
    }
    // This is the viewport, not the window. Its size changes as scroll bars come and go, and that
    // is why the fitting checks process events before they read it.
    QSize view() const { return form.ScrollBox1->viewport()->size(); }
    QString dir, big, small;
    MessageRecorder messages;
    // Because it is declared after messages, the window is built after the recorder and destroyed
    // before it, so the recorder is there for the window's whole life.
    TMainForm form;
};

TEST_F(ViewFixture, FitShowsALargePictureWholeFollowsTheWindowAndAnyZoomLeavesIt)
{
    form.OpenImage(big);
    ASSERT_EQ(form.Image1->size(), QSize(1600, 1200)) << "off: 1:1";
    // The action is found by its menu label, so renaming the label makes this lookup fail at the
    // ASSERT below.
    QAction *fit = nullptr;
    for (QAction *a : form.k1->actions())
        if (a->text() == QStringLiteral("画面に合わせる"))
            fit = a;
    ASSERT_TRUE(fit);
    fit->trigger();
    EXPECT_TRUE(form.settings().FitToWindow);
    EXPECT_TRUE(fit->isChecked());
    // A fitted picture touches the view on one side, overflows on neither, keeps 4:3 within 0.02
    // and leaves no horizontal scroll range.
    const auto fitsWhole = [&] {
        QApplication::processEvents(); // the scroll bars go
        const QSize s = form.Image1->size();
        EXPECT_TRUE(s.width() == view().width() || s.height() == view().height()) << "touches the view";
        EXPECT_LE(s.width(), view().width());
        EXPECT_LE(s.height(), view().height());
        EXPECT_NEAR(double(s.width()) / s.height(), 4.0 / 3.0, 0.02);
        EXPECT_EQ(form.ScrollBox1->horizontalScrollBar()->maximum(), 0);
    };
    fitsWhole();
    // The window grows: fitted again.
    const QSize before = form.Image1->size();
    form.resize(800, 700);
    QApplication::processEvents();
    // This shows the fit is recomputed on a resize, not kept from the first open.
    EXPECT_NE(form.Image1->size(), before);
    fitsWhole();
    // Another picture, and a small one is shown as it is, centred.
    form.OpenImage(small);
    // With fitting still on, the small picture stays at its own size, because a fit never
    // enlarges.
    EXPECT_EQ(form.Image1->size(), QSize(60, 40));
    const QPoint off = form.Image1->geometry().center() - form.ScrollBox1->viewport()->rect().center();
    EXPECT_LE(off.manhattanLength(), 2) << "centred";
    // A hand on the slider leaves fitting.
    form.OpenImage(big);
    fitsWhole();
    // A single slider step is what a user's hand does, and it must clear both the setting and the
    // action's check mark.
    form.ViewRate->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(form.settings().FitToWindow);
    EXPECT_FALSE(fit->isChecked());
    EXPECT_EQ(form.Image1->size(), TMainForm::ZoomSize(form.ViewRate->value(), 1600, 1200));
    // So does a zoom key, from fitting.
    form.FitMenuClick();
    fitsWhole();
    const int fitted = form.Image1->width();
    form.BigMenu->trigger();
    EXPECT_FALSE(form.settings().FitToWindow);
    EXPECT_EQ(form.Image1->size(), TMainForm::ZoomSize(form.ViewRate->value(), 1600, 1200));
    // The next step up from what was on show, not from where the slider stood.
    EXPECT_GT(form.Image1->width(), fitted);
    ASSERT_GT(form.ViewRate->value(), 0);
    // The step below the one now shown is no wider than the fitted picture. So BigMenu took the
    // first step above the fitted scale, which ZoomStepFrom computes, rather than one step past
    // the slider's old value.
    EXPECT_LE(TMainForm::ZoomSize(form.ViewRate->value() - 1, 1600, 1200).width(), fitted);
}

TEST_F(ViewFixture, AZoomKeepsThePointUnderThePointerOrTheCentre)
{
    form.OpenImage(big);
    QScrollBar *h = form.ScrollBox1->horizontalScrollBar(), *v = form.ScrollBox1->verticalScrollBar();
    h->setValue(300);
    v->setValue(200);
    // The picture's point at the view's centre, in picture pixels at 1:1.
    const QPoint centre = form.ScrollBox1->viewport()->rect().center();
    // At 1:1, the viewport's centre plus the scroll offsets is the picture pixel under the centre.
    const QPoint atCentre = centre + QPoint(h->value(), v->value());
    form.BigMenu->trigger(); // x1.5, about the centre
    ASSERT_EQ(form.Image1->size(), QSize(2400, 1800));
    // Dividing by 1.5 takes the new centre back to 1:1 pixels, and it must land on the same point
    // within one pixel.
    EXPECT_NEAR((centre.x() + h->value()) / 1.5, atCentre.x(), 1.0);
    EXPECT_NEAR((centre.y() + v->value()) / 1.5, atCentre.y(), 1.0);

    // Shift+right click zooms in about the clicked point (given on the picture).
    const QPoint click(40, 30); // in the view
    // The click is converted to picture coordinates at x1.5 before it is passed, as the handler
    // takes positions on the picture.
    const QPoint onPicture = form.Image1->mapFrom(form.ScrollBox1->viewport(), click);
    form.ScrollBox1MouseDown(form.Image1, Qt::RightButton, Qt::ShiftModifier, onPicture.x(), onPicture.y());
    ASSERT_EQ(form.Image1->size(), QSize(3200, 2400));
    const QPoint after = form.Image1->mapFrom(form.ScrollBox1->viewport(), click);
    // After the step to x2, multiplying by 1.5/2.0 returns to x1.5 coordinates, where the clicked
    // point must still sit under the click.
    EXPECT_NEAR(after.x() * 1.5 / 2.0, onPicture.x(), 1.0);
    EXPECT_NEAR(after.y() * 1.5 / 2.0, onPicture.y(), 1.0);

    // A picture smaller than the view sits in its middle at any zoom.
    form.ViewRate->setValue(0);
    EXPECT_EQ(form.Image1->size(), QSize(400, 300));
    EXPECT_LE(std::abs(form.Image1->geometry().center().x() - form.ScrollBox1->viewport()->rect().center().x()), 1);
}

TEST_F(ViewFixture, AFittedOpenDecodesOnlyWhatTheViewShowsUntilAZoomAsksForMore)
{
    form.FitMenuClick();
    form.OpenImage(big);
    form.repaint();
    ASSERT_LT(form.Image1->width(), 1600);
    // While fitted, the view is painted from a reduced decode, so the full-size bitmap of the JPEG
    // is never made.
    EXPECT_FALSE(form.shown().CurrentJpeg->hasBitmap()) << "the view's pixels came from a scaled decode";
    // 1:1 shows the picture itself.
    form.ViewRate->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    form.ViewRate->setValue(4);
    form.repaint();
    EXPECT_EQ(form.Image1->size(), QSize(1600, 1200));
    auto *onView = dynamic_cast<TJPEGImage *>(form.Image1->picture().graphic());
    ASSERT_TRUE(onView);
    EXPECT_TRUE(onView->hasBitmap());
}

TEST(ToolbarPictures, EveryButtonShowsAPictureAlsoWhereTheDesktopHasNoIconTheme)
{
    // The theme settings are saved here and restored at the end, after the window's scope has
    // closed, so later tests see the desktop's own icons.
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    QIcon::setThemeSearchPaths({freshDir()}); // no theme at all: only our own pictures
    QIcon::setThemeName(QStringLiteral("none"));
    QIcon::setFallbackThemeName(QStringLiteral("none"));
    {
        MessageRecorder messages;
        TMainForm form;
        form.show();
        ASSERT_TRUE(waitFor([] { return ToolbarIconsReleased(); })) << "the pictures come after the first paint";
        int buttons = 0;
        for (QToolBar *bar : form.findChildren<QToolBar *>())
            for (QToolButton *b : bar->findChildren<QToolButton *>()) {
                // These buttons are skipped because they draw no picture of their own and would
                // count as blanks.
                if (b->objectName() == QLatin1String("qt_toolbar_ext_button") || b->arrowType() != Qt::NoArrow)
                    continue; // the bar's own overflow button; previous and next draw their arrows
                ++buttons;
                const QImage picture = b->icon().pixmap(QSize(36, 36)).toImage();
                // Counting pixels more than half opaque tells a drawn picture from an empty
                // pixmap. More than 36 pixels, one row's worth, is required.
                int drawn = 0; // not a blank: some pixels are painted
                for (int y = 0; y < picture.height(); ++y)
                    for (int x = 0; x < picture.width(); ++x)
                        drawn += qAlpha(picture.pixel(x, y)) > 128;
                EXPECT_GT(drawn, 36) << b->text().toStdString();
                EXPECT_FALSE(b->toolTip().isEmpty()) << b->text().toStdString() << ": the words stay as the hint";
            }
        // Only the buttons that were checked are counted, so a button that is lost or added
        // changes this number.
        EXPECT_EQ(buttons, 19);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

TEST_F(ViewFixture, IShowsThePictureItsFileAndWhatTheCameraWrote)
{
    // The EXIF block gives a make and model, an exposure of 1/1000 and a GPS position in degrees,
    // minutes and seconds. 43°3' is 43 + 3/60 = 43.05 and 141°21' is 141 + 21/60 = 141.35, which
    // is the decimal form the window must show.
    ExifMaker exif;
    exif.ascii(EXIF_IFD_0, EXIF_TAG_MAKE, "FUJIFILM");
    exif.ascii(EXIF_IFD_0, EXIF_TAG_MODEL, "X-T5");
    exif.rationals(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, {{1, 1000}});
    exif.ascii(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, "N");
    exif.rationals(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, {{43, 1}, {3, 1}, {0, 1}});
    exif.ascii(EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF, "E");
    exif.rationals(EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE, {{141, 1}, {21, 1}, {0, 1}});
    // The file is named in Japanese to check that the name line shows it as written.
    const QString photo = dir + "/写真.jpg";
    writeFile(photo, withExif(readFile(small), exif.bytes()));
    form.OpenImage(photo);
    form.ScrollBox1->setFocus();
    // The key goes to the scroll box, the widget that has focus, as a user's key press would.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier);
    QApplication::sendEvent(form.ScrollBox1, &press);
    TInfoForm *info = form.findChild<TInfoForm *>();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isVisible());
    const QString text = info->text();
    for (const char *line : {"名前: 写真.jpg", "ﾋﾟｸｾﾙ: 60 x 40", "形式: JPEG", "ｶﾒﾗ: FUJIFILM X-T5",
                             "露出時間: 1/1000 秒", "位置: 43.050000°N 141.350000°E", "ｶﾗｰﾌﾟﾛﾌｧｲﾙ: なし"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ｻｲｽﾞ: "))) << text.toStdString();

    // A picture with no file behind it says so, and nothing of the one before.
    form.desktop().captureSource = [](TCaptureKind, TDesktopState::TCaptured done) { done(pattern(30, 20, 1), {}); };
    form.desktop().setHotKey(THookHotKey::TFailure::None);
    SetMessageHook([](const TMsgRequest &) { return QMessageBox::Ok; });
    form.DeskTopCaptClick(1);
    form.HookHotKey1HotKey(1);
    messages.listen();
    // The open information window follows the new picture, and no line of the photo before it is
    // left.
    EXPECT_TRUE(info->text().contains(QStringLiteral("(ﾌｧｲﾙのない画像です)")));
    EXPECT_FALSE(info->text().contains(QStringLiteral("FUJIFILM")));
    EXPECT_TRUE(info->text().contains(QStringLiteral("ﾋﾟｸｾﾙ: 30 x 20")));
}

// The right button on the picture opens the pane and does nothing else: the menu event that
// follows the press stops at the picture instead of reaching the window's toolbar menu.
TEST_F(ViewFixture, ARightClickOnThePictureOpensThePaneAndNoMenu)
{
    form.OpenImage(big);
    QWidget *viewport = form.ScrollBox1->viewport();
    // Both the picture and the bare viewport around it must behave the same.
    for (QWidget *target : {static_cast<QWidget *>(form.Image1), viewport}) {
        const bool open = form.Explorer->isChecked();
        const QPoint at(30, 30);
        // Each press flips the pane, so the check compares with the state read just before.
        form.ScrollBox1MouseDown(target, Qt::RightButton, Qt::NoModifier, at.x(), at.y());
        EXPECT_NE(form.Explorer->isChecked(), open);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        // The event starts ignored, so isAccepted is true only if a handler took it.
        menu.ignore();
        QApplication::sendEvent(target, &menu);
        EXPECT_TRUE(menu.isAccepted()) << "taken by the picture, not passed on to the window";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}
