#include <gtest/gtest.h>
#include <QTest>

#include "tests/ui/PageHarness.hpp"

namespace tarn::test {
namespace {

TEST(WindowTest, ItsContentIsNeverSmallerThan800By500AndMayGrowWithoutLimit) {
    PageWindow page;
    // 16777215 is Qt's "no limit". Offscreen there is no window manager to hold the window to its limits:
    // they are read off the window itself, which a window manager obeys.
    EXPECT_EQ(page.window().minimumSize(), QSize(800, 500));
    EXPECT_EQ(page.window().maximumSize(), QSize(16777215, 16777215));
    EXPECT_EQ(page.window().size(), QSize(800, 500));
    EXPECT_EQ(page.window().title(), "Lantrel");
    page.resize(2400, 1400);
    page.screenshot("window-enlarged");
    EXPECT_EQ(windowRectOf(*page.item("licenceScroll")).width(), 2400);
    EXPECT_NEAR(windowRectOf(*page.item("acceptButton")).center().x(), 1200, 0.5);
}

TEST(WindowTest, TheAppearHandlerRunsEachTimeTheContentIsShown) {
    int appearances = 0;
    PageWindow page("Licence.md", [&] { ++appearances; });
    EXPECT_EQ(appearances, 1);
    page.window().hide();
    page.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.window()));
    EXPECT_EQ(appearances, 2);
    // The licence page is still there after being shown again.
    EXPECT_EQ(textOf(page.item("acceptButton")), "Accept and Continue");
}

TEST(WindowTest, RoutesWithoutAPageShowNothing) {
    PageWindow page;
    page.contentView().setCurrentRoute(Route::CompletePage);
    page.settle();
    EXPECT_EQ(page.find("acceptButton"), nullptr);
    EXPECT_EQ(page.find("headline"), nullptr);
    EXPECT_EQ(page.contentView().downloadView(), nullptr);
}

}  // namespace
}  // namespace tarn::test
