#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QTextDocument>
#include <QUrl>

#include "tests/support/ProgramLog.hpp"
#include "tests/ui/PageHarness.hpp"

namespace tarn::test {
namespace {

// What the person reads in the licence's text: its rich text as drawn, without markup.
QString shownText(const QQuickItem* label) {
    QTextDocument document;
    document.setHtml(textOf(label));
    return document.toPlainText();
}

TEST(LicencePageTest, ShowsTitleLicenceAndButtonFillingTheWindow) {
    PageWindow page;
    auto* title = page.item("licenceTitle");
    auto* scroll = page.item("licenceScroll");
    auto* button = page.item("acceptButton");
    ASSERT_TRUE(title && scroll && button);
    page.screenshot("licence-page");

    EXPECT_EQ(textOf(title), "Please read licence before continuing");
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 18);
    EXPECT_TRUE(title->property("font").value<QFont>().bold());
    EXPECT_EQ(textOf(button), "Accept and Continue");
    EXPECT_TRUE(shownText(page.item("licenceText")).contains("By installing Tarnwick Brennock you agree"));

    // Title on top, the scroll area taking the rest, the button centred at the bottom.
    QRectF titleRect = windowRectOf(*title), scrollRect = windowRectOf(*scroll),
           buttonRect = windowRectOf(*button);
    EXPECT_DOUBLE_EQ(titleRect.width(), 800);
    EXPECT_DOUBLE_EQ(scrollRect.width(), 800);
    EXPECT_LT(titleRect.bottom(), scrollRect.top());
    EXPECT_LT(scrollRect.bottom(), buttonRect.top());
    EXPECT_NEAR(buttonRect.center().x(), 400, 0.5);
    EXPECT_NEAR(buttonRect.bottom(), 500 - 16, 0.5);
}

}  // namespace
}  // namespace tarn::test
