// The main window's own frame on a real compositor (Weston): what the title bar's buttons ask of
// the compositor it grants, and the archive window stands over the main window.
#include "LZHPanelUnit1.h"
#include "MainUnit.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using testing_support::processEventsUntil;

namespace {

class OnWeston : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "wayland") << "run through weston.sh";
        form.show();
        ASSERT_TRUE(processEventsUntil([this] { return form.windowHandle() && form.windowHandle()->isExposed(); }));
        normal = form.size();
    }

    TMainForm form;
    QSize normal;
};

} // namespace

TEST_F(OnWeston, TheMaximiseButtonFillsTheOutputAndRestores)
{
    form.WinStateButton->click();
    ASSERT_TRUE(processEventsUntil([this] { return form.isMaximized() && form.width() > normal.width(); }))
        << form.width() << "x" << form.height();
    // Weston keeps its panel: the whole width, most of the height.
    EXPECT_EQ(form.width(), 1280);
    EXPECT_GT(form.height(), 800);
    form.WinStateButton->click();
    ASSERT_TRUE(processEventsUntil([this] { return !form.isMaximized() && form.size() == normal; }))
        << form.width() << "x" << form.height();
}

TEST_F(OnWeston, RollUpKeepsTheTitleAndRollsDownToTheHeightBefore)
{
    form.RollUpButton->click();
    ASSERT_TRUE(processEventsUntil([this] { return form.height() < 60; })) << form.height();
    EXPECT_EQ(form.width(), normal.width());
    form.RollUpButton->click();
    ASSERT_TRUE(processEventsUntil([this] { return form.size() == normal; })) << form.width() << "x" << form.height();
}

TEST_F(OnWeston, TheArchiveWindowIsMappedAsTheMainWindowsChild)
{
    form.ShowArchive(QStringLiteral(ARCHIVE_FIXTURES "/view.lzh"));
    TLZHPanel &panel = *form.LZHPanel;
    ASSERT_TRUE(processEventsUntil([&panel] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    // A child toplevel: the compositor keeps it above its parent.
    EXPECT_EQ(panel.windowHandle()->transientParent(), form.windowHandle());
    EXPECT_GT(panel.ListView->count(), 0);
}
