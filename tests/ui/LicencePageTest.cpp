/*
 * Drives the licence page in a real window and checks what a person sees and can do there: layout,
 * rendered text, links, scrolling and the way on to the progress page. Each test builds its own
 * PageWindow, mostly choosing the licence by resource name, and finds items by object name.
 * Geometry is read after item() or screenshot() has laid the window out. Clicks and drags go
 * through the window as mouse events, so hit testing is covered too.
 */
#include <gtest/gtest.h>
#include <optional>

#include <QAccessible>
#include <QDesktopServices>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include "tests/support/ProgramLog.hpp"
#include "tests/ui/PageHarness.hpp"

namespace tarn::test {
namespace {

// What the person reads in the licence's text: its rich text as drawn, without markup.
QString shownText(const QQuickItem* label) {
    // Parsing the label's HTML again resolves tags and entities. toPlainText() turns line breaks
    // into newlines and no-break spaces into ordinary ones, so expected texts can be written with
    // plain spaces.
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
    // The rectangles are in window coordinates, for a window 800 wide and 500 high. The button's
    // centre is then at 400 and its bottom edge at 484, which leaves a margin of 16.
    EXPECT_DOUBLE_EQ(titleRect.width(), 800);
    EXPECT_DOUBLE_EQ(scrollRect.width(), 800);
    EXPECT_LT(titleRect.bottom(), scrollRect.top());
    EXPECT_LT(scrollRect.bottom(), buttonRect.top());
    EXPECT_NEAR(buttonRect.center().x(), 400, 0.5);
    EXPECT_NEAR(buttonRect.bottom(), 500 - 16, 0.5);
}

TEST(LicencePageTest, RendersInlineMarkupAndShowsEverythingElseAsWritten) {
    PageWindow page("MarkupLicence.md");
    auto* text = page.item("licenceText");
    ASSERT_TRUE(text);
    page.screenshot("licence-markup");

    // The markup is checked in the raw rich text, because the plain text compared below would look
    // the same if bold or italics were lost.
    QString rich = textOf(text);
    EXPECT_TRUE(rich.contains("<b>Tarnwick Brennock</b>")) << rich.toStdString();
    EXPECT_TRUE(rich.contains("<i>these</i>") && rich.contains("<s>not those</s>") &&
                rich.contains("<code>code</code>"));
    QStringList lines = shownText(text).split('\n');
    const QStringList expected = {
        "# Heading stays a hash",
        "By installing Tarnwick Brennock you agree to these terms, not those, and code too.",
        "- a list marker stays",
        "> a quote marker stays",
        "1. an ordered marker stays",
        "    indented code stays indented",
        "<b>raw HTML stays text</b> and ![logo](https://127.0.0.1/logo.png) stays syntax.",
        "",
        "",
        "Two blank lines above; see the terms or https://127.0.0.1/auto.",
    };
    // The whole list is compared, so an extra, missing or reordered line fails as well. The two
    // empty entries stand for the blank lines.
    EXPECT_EQ(lines, expected);
    // A screen reader reads the same text, without markup.
    auto* accessible = QAccessible::queryAccessibleInterface(text);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name).split('\n'), expected);
}

// Receives the links the page asks the desktop to open.
class OpenedLinks : public QObject {
    Q_OBJECT
  public:
    // URL handlers are registered for the whole process and call the slot by its name, so it has
    // to stay a slot called "open". Taking over "file" as well means that a file link let through
    // would be recorded in urls and not reach the desktop.
    OpenedLinks() {
        for (const char* scheme : {"https", "file"}) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    // The registration holds a plain pointer to this object, so it must be undone before the
    // object goes away.
    ~OpenedLinks() override {
        for (const char* scheme : {"https", "file"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// A point of the label where the given link is drawn.
std::optional<QPointF> pointOfLink(QQuickItem& label, const QString& link) {
    // Probes the label row by row on a grid of 4 pixels and returns the first hit, in the label's
    // own coordinates. linkAt gives an empty string where there is no link. When no probe hits,
    // the result is empty.
    for (qreal y = 0; y < label.height(); y += 4) {
        for (qreal x = 0; x < label.width(); x += 4) {
            QString found;
            QMetaObject::invokeMethod(&label, "linkAt", Q_RETURN_ARG(QString, found), Q_ARG(qreal, x),
                                      Q_ARG(qreal, y));
            if (found == link) {
                return QPointF(x, y);
            }
        }
    }
    return std::nullopt;
}

TEST(LicencePageTest, ClickingALinkOpensItInTheBrowser) {
    // Made before the page so that the handlers are in place for as long as the page exists.
    OpenedLinks opened;
    PageWindow page("MarkupLicence.md");
    auto* text = page.item("licenceText");
    ASSERT_TRUE(text);
    auto point = pointOfLink(*text, "https://127.0.0.1/terms");
    ASSERT_TRUE(point);
    // The point belongs to the label and the click to the window, so it is mapped to the scene
    // first.
    QTest::mouseClick(&page.window(), Qt::LeftButton, Qt::NoModifier, text->mapToScene(*point).toPoint());
    ASSERT_TRUE(waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl("https://127.0.0.1/terms")});
    // Only web and mail links leave the app.
    page.contentView().licenceView()->openLink("file:///etc/passwd");
    // Still the one web link from the click: the file URL was not passed on to the handler.
    EXPECT_EQ(opened.urls.size(), 1);
}

TEST(LicencePageTest, AMissingLicenceIsLoggedAndTheButtonStillLeadsOn) {
    // Taken before the window is made, so that an error logged while the page loads its licence is
    // counted.
    auto mark = ProgramLog::instance().mark();
    PageWindow page("Missing.md");
    auto* text = page.item("licenceText");
    ASSERT_TRUE(text);
    page.screenshot("licence-missing");
    EXPECT_EQ(shownText(text), "Unable to load licence");
    auto entries = ProgramLog::instance().entriesSince(mark);
    // Exactly one entry: drawing the page again for the screenshot must not log the error again.
    // Stopping here on a mismatch also protects the access to entries[0].
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].starts_with("ERROR: ")) << entries[0];
    EXPECT_NE(entries[0].find("FileError"), std::string::npos) << entries[0];

    page.openProgressPage();
    EXPECT_EQ(page.contentView().currentRoute(), Route::DownloadsPage);
    // The licence page is gone for good; the progress page says what it does at once.
    EXPECT_EQ(page.find("acceptButton"), nullptr);
    // The test has queued no report to the executor, so this headline is the page's own starting
    // text.
    EXPECT_EQ(textOf(page.item("headline")), "Preparing installer...");
}

TEST(LicencePageTest, ALongLicenceScrollsWhileTitleAndButtonStay) {
    PageWindow page("LongLicence.md");
    auto* title = page.item("licenceTitle");
    auto* scroll = page.item("licenceScroll");
    auto* button = page.item("acceptButton");
    ASSERT_TRUE(title && scroll && button);
    auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(flickable);
    // Makes sure that the text is taller than its viewport; otherwise the scrolling below would
    // prove nothing.
    EXPECT_GT(flickable->property("contentHeight").toDouble(), flickable->height());
    QRectF titleBefore = windowRectOf(*title), buttonBefore = windowRectOf(*button);

    // The scroll bar's handle dragged to the bottom, as a person scrolls.
    QQuickItem* scrollBar = nullptr;
    for (auto* child : scroll->childItems()) {
        // The bar is recognised by its class name, as it is looked up without an object name.
        // Hidden bars are passed over.
        if (QString(child->metaObject()->className()).contains("ScrollBar") && child->isVisible()) {
            scrollBar = child;
        }
    }
    ASSERT_TRUE(scrollBar);
    QRectF bar = windowRectOf(*scrollBar);
    // With the text at its top the handle is at the top of the bar, so 10 pixels down lands on the
    // handle.
    QPoint grip(bar.center().x(), bar.top() + 10);
    QTest::mousePress(&page.window(), Qt::LeftButton, Qt::NoModifier, grip);
    // Moves in small steps and on past the end, so the handle is pushed fully down. For a bar from
    // 50 to 400 the moves go from 60 to 420.
    for (int y = grip.y(); y <= bar.bottom() + 20; y += 10) {
        QTest::mouseMove(&page.window(), QPoint(grip.x(), y));
    }
    QTest::mouseRelease(&page.window(), Qt::LeftButton, Qt::NoModifier, QPoint(grip.x(), bar.bottom() + 20));
    ASSERT_TRUE(waitUntil([&] { return flickable->property("atYEnd").toBool(); }));
    page.screenshot("licence-long-scrolled");
    EXPECT_GT(flickable->property("contentY").toDouble(), 0);
    EXPECT_EQ(windowRectOf(*title), titleBefore);
    EXPECT_EQ(windowRectOf(*button), buttonBefore);
}

TEST(LicencePageTest, InAWideWindowTheTitleStartsAtTheLeadingEdge) {
    PageWindow page;
    page.resize(1600, 900);
    auto* title = page.item("licenceTitle");
    auto* button = page.item("acceptButton");
    ASSERT_TRUE(title && button);
    page.screenshot("licence-wide");
    QRectF titleRect = windowRectOf(*title);
    EXPECT_DOUBLE_EQ(titleRect.width(), 1600);
    // The text's own left edge: its padding from the window's left, not centred.
    qreal textLeft = title->mapToScene(QPointF(title->property("leftPadding").toDouble(), 0)).x();
    EXPECT_DOUBLE_EQ(textLeft, 16);
    // Shows that the check of the left edge means something: text narrower than 800, if centred in
    // 1600, would start beyond 400 and not at 16.
    EXPECT_LT(title->property("contentWidth").toDouble(), 800);
    EXPECT_EQ(title->property("horizontalAlignment").toInt(), Qt::AlignLeft);
    EXPECT_NEAR(windowRectOf(*button).center().x(), 800, 0.5);
}

}  // namespace
}  // namespace tarn::test

#include "LicencePageTest.moc"
