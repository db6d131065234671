/*
 * Tests for the small widget helpers. Rectangles are clamped into an area or onto the primary
 * screen. Gradients are checked at their ends in each direction and for the flat None case.
 * Messages are answered by a hook instead of a dialog, and the status bar's texts and gauge are
 * checked, with the gauge clamped to 0..100.
 */
#include "Gradient.h"
#include "MsgBox.h"
#include "Placement.h"
#include "StatusBarEx.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

TEST(Placement, FitIntoMovesAndShrinksOnlyAsFarAsNeeded)
{
    // Tracing the last case: the x of -3000 is moved to 0, and the height of 900 shrinks to 600,
    // so the y of 200 moves to 0.
    const QRect area(0, 0, 800, 600);
    const struct {
        QRect r, expected;
    } cases[] = {
        {{100, 100, 200, 100}, {100, 100, 200, 100}}, // inside: as it is
        {{700, 550, 200, 100}, {600, 500, 200, 100}}, // past the right and bottom: moved back
        {{-50, -20, 200, 100}, {0, 0, 200, 100}},     // past the left and top
        {{100, 100, 1000, 700}, {0, 0, 800, 600}},    // larger: made the area's size
        {{-3000, 200, 300, 900}, {0, 0, 300, 600}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitInto(c.r, area), c.expected) << c.r.x() << "," << c.r.y();

    // A place on no screen comes onto the primary one, keeping its size.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // This rectangle lies far beyond the bottom-right corner of the primary screen.
    const QRect kept = KeepOnScreen(QRect(screen.right() + 5000, screen.bottom() + 5000, 100, 50));
    EXPECT_TRUE(screen.contains(kept));
    EXPECT_EQ(kept.size(), QSize(100, 50));
}

TEST(Gradient, EachDirectionRunsFromItsFirstColourToItsLast)
{
    const QColor from(255, 0, 0), to(0, 0, 255);
    const struct {
        TGradDirection direction;
        QPoint first, last; // where from and to show
    } cases[] = {
        {TGradDirection::LeftToRight, {0, 5}, {99, 5}},
        {TGradDirection::RightToLeft, {99, 5}, {0, 5}},
        {TGradDirection::TopToBottom, {50, 0}, {50, 49}},
        {TGradDirection::BottomToTop, {50, 49}, {50, 0}},
    };
    // Red and blue are allowed 8 levels of difference, since an edge pixel need not be exactly an
    // end colour; green is 0 in both colours.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
    };
    for (const auto &c : cases) {
        QImage image(100, 50, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter is kept in its own block so it has finished before any pixel is read.
            QPainter p(&image);
            PaintGradient(p, image.rect(), c.direction, from, to);
        }
        EXPECT_TRUE(near(image.pixelColor(c.first), from)) << int(c.direction);
        EXPECT_TRUE(near(image.pixelColor(c.last), to)) << int(c.direction);
    }
    QImage flat(10, 10, QImage::Format_RGB32);
    {
        QPainter p(&flat);
        // With None the whole rectangle is filled with exactly the last colour.
        PaintGradient(p, flat.rect(), TGradDirection::None, from, to);
    }
    EXPECT_EQ(flat.pixelColor(0, 0), to);
    EXPECT_EQ(flat.pixelColor(9, 9), to);
}

TEST(MsgBox, AHookAnswersInsteadOfAPerson)
{
    QList<TMsgRequest> seen;
    // The hook records each request and answers No, and MessageDlg returns that answer without
    // showing anything.
    SetMessageHook([&](const TMsgRequest &r) {
        seen.append(r);
        return QMessageBox::No;
    });
    EXPECT_EQ(MessageDlg(nullptr, QStringLiteral("消しますか"), TMsgKind::Confirmation,
                         QMessageBox::Yes | QMessageBox::No, QStringLiteral("確認")),
              QMessageBox::No);
    // The hook is cleared because it captures the local list; a later dialog would otherwise call
    // it after the list is gone.
    SetMessageHook(nullptr);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].text, QStringLiteral("消しますか"));
    EXPECT_EQ(seen[0].caption, QStringLiteral("確認"));
    EXPECT_EQ(seen[0].kind, TMsgKind::Confirmation);
    EXPECT_EQ(seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST(StatusBarEx, PanelsHoldTheirTextsAndTheGaugeStaysInRange)
{
    TStatusBarEx bar;
    bar.setPanelText(1, QStringLiteral("ﾌｧｲﾙが壊れています"));
    bar.setPanelText(2, QStringLiteral("/tmp/a.jpg"));
    EXPECT_EQ(bar.panelText(1), QStringLiteral("ﾌｧｲﾙが壊れています"));
    EXPECT_EQ(bar.panelText(2), QStringLiteral("/tmp/a.jpg"));
    // setGauge clamps its value: 150 is shown as 100 and -5 as 0.
    for (const auto &[set, shown] : {std::pair{50, 50}, {0, 0}, {100, 100}, {150, 100}, {-5, 0}}) {
        bar.setGauge(set);
        EXPECT_EQ(bar.gauge(), shown) << set;
    }
}
