#include <thread>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QColor>
#include <QTest>

#include "tests/ui/PageHarness.hpp"

namespace tarn::test {
namespace {

using Phase = ExecutionPhase;

// What the page shows, item by item; an empty error text stands for no error label.
struct Shown {
    QString headline;
    bool bar = false;
    QString percentage = {};  // empty: no label
    QString errorText = {};
    bool retry = false;

    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
    *out << "{headline \"" << shown.headline.toStdString() << "\", bar " << shown.bar << ", percentage \""
         << shown.percentage.toStdString() << "\", error \"" << shown.errorText.toStdString() << "\", retry "
         << shown.retry << "}";
}

class ProgressPageTest : public testing::Test {
  protected:
    void SetUp() override {
        page.openProgressPage();
        executor = page.executor();
        ASSERT_TRUE(executor);
        ASSERT_TRUE(waitUntil([&] { return executor->runsStarted() == 1; }));
    }

    void TearDown() override {
        if (executor) {
            executor->endRun();
        }
    }

    Shown shown() {
        page.settle();
        auto* percentage = page.item("progressLabel");
        auto* error = page.item("errorText");
        return Shown{textOf(page.item("headline")), shown(page.item("downloadProgress")),
                     shown(percentage) ? textOf(percentage) : QString(),
                     shown(error) ? textOf(error) : QString(), shown(page.item("retryButton"))};
    }

    static bool shown(const QQuickItem* item) { return tarn::test::shown(item); }

    // Lets the run make its queued reports and the GUI thread take them up.
    void deliver() {
        ASSERT_TRUE(executor->drained());
        QCoreApplication::processEvents();
    }

    void waitUntilShown(const Shown& expected) {
        deliver();
        waitUntil([&] { return shown() == expected; });
        EXPECT_EQ(shown(), expected);
    }

    void endRunAndWait() {
        executor->endRun();
        ASSERT_TRUE(waitUntil([&] {
            return executor->runsEnded() == executor->runsStarted() &&
                   !page.contentView().downloadView()->isRunning();
        }));
    }

    PageWindow page;
    FakeExecutor* executor = nullptr;
};

TEST_F(ProgressPageTest, FirstShowsPreparingAloneAndRunsTheSequenceOffTheGuiThread) {
    EXPECT_EQ(shown(), Shown{"Preparing installer..."});
    page.screenshot("progress-preparing");
    EXPECT_EQ(executor->phaseObserversInstalled(), 1);
    EXPECT_EQ(executor->versionObserversInstalled(), 1);
    EXPECT_EQ(executor->progressObserversInstalled(), 1);
    executor->announce(Phase::Preparing);
    deliver();
    EXPECT_NE(executor->reportingThread(), std::this_thread::get_id());
}

TEST_F(ProgressPageTest, EachPhaseShowsItsRowOfThePage) {
    struct Row {
        const char* screenshot;
        Phase phase;
        std::optional<std::string> message;
        Shown expected;
    };
    const Row rows[] = {
        {"progress-preparing-again", Phase::Preparing, std::nullopt, {"Preparing installer..."}},
        {"progress-downloading-start",
         Phase::Downloading,
         std::nullopt,
         {"Downloading Tarnwick Brennock v1.2.3", true, "Progress: 0%"}},
        {"progress-installing", Phase::Installing, std::nullopt, {"Installing Tarnwick Brennock v1.2.3"}},
        {"progress-cleaning-up", Phase::CleaningUp, std::nullopt, {"Cleaning up"}},
        {"progress-error",
         Phase::Error,
         "Checksum of file is invalid",
         {"", false, "", "Checksum of file is invalid", true}},
    };
    executor->reportVersion("1.2.3");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.screenshot);
        executor->announce(row.phase, row.message);
        waitUntilShown(row.expected);
        page.screenshot(row.screenshot);
    }
}

TEST_F(ProgressPageTest, ThePercentageRunsToAHundredAndTheBarStaysUntilInstalling) {
    executor->reportVersion("1.2.3");
    executor->announce(Phase::Downloading);
    for (int percent = 0; percent <= 100; ++percent) {
        executor->reportProgress(percent);
        if (percent == 0 || percent == 42) {
            waitUntilShown(
                {"Downloading Tarnwick Brennock v1.2.3", true, QString("Progress: %1%").arg(percent)});
        }
        if (percent == 42) {
            page.screenshot("progress-downloading");
            auto* bar = page.item("downloadProgress");
            auto* fill = page.item("progressFill");
            ASSERT_TRUE(bar && fill);
            EXPECT_DOUBLE_EQ(bar->width(), 460);
            EXPECT_NEAR(fill->width(), 0.42 * 460, 0.5);
            EXPECT_EQ(fill->property("color").value<QColor>(), QColor("#007AFF"));
        }
    }
    // The package is moved and the helper blessed while the bar stays full.
    waitUntilShown({"Downloading Tarnwick Brennock v1.2.3", true, "Progress: 100%"});
    QTest::qWait(100);
    EXPECT_EQ(shown(), (Shown{"Downloading Tarnwick Brennock v1.2.3", true, "Progress: 100%"}));
    page.screenshot("progress-downloaded");
    executor->announce(Phase::Installing);
    waitUntilShown({"Installing Tarnwick Brennock v1.2.3"});
}

TEST_F(ProgressPageTest, AFailureWithoutTextOffersRetryWhichClearsItAtOnceAndRunsAgain) {
    executor->reportVersion("1.2.3");
    executor->announce(Phase::Downloading);
    executor->reportProgress(37);
    executor->announce(Phase::Error);
    waitUntilShown({"", false, "", "Encounted an error", true});
    auto* model = page.contentView().downloadView();
    EXPECT_EQ(model->progress(), 37);

    // While the failed run has not come back, Retry does nothing.
    page.click(*page.item("retryButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), (Shown{"", false, "", "Encounted an error", true}));
    EXPECT_EQ(executor->runsStarted(), 1);

    endRunAndWait();
    page.click(*page.item("retryButton"));
    // At once, before the new run reports anything.
    EXPECT_EQ(shown(), (Shown{"", false, "", "", true}));
    EXPECT_EQ(model->progress(), 0);
    ASSERT_TRUE(waitUntil([&] { return executor->runsStarted() == 2; }));
    page.screenshot("progress-retried");
    executor->announce(Phase::Preparing);
    waitUntilShown({"Preparing installer..."});
    EXPECT_EQ(executor->phaseObserversInstalled(), 1);
    EXPECT_EQ(executor->versionObserversInstalled(), 1);
    EXPECT_EQ(executor->progressObserversInstalled(), 1);
}

TEST_F(ProgressPageTest, AnErrorTextIsShownExactlyAsItCame) {
    const QString text = "**x** <b>y</b> [l](https://127.0.0.1/) &amp;";
    executor->announce(Phase::Error, text.toStdString());
    waitUntilShown({"", false, "", text, true});
    EXPECT_EQ(page.item("errorText")->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(page.item("headline")->property("textFormat").toInt(), Qt::PlainText);
    page.screenshot("progress-error-markup");
}

TEST_F(ProgressPageTest, ScreenReadersFindEveryItemByNameAndRole) {
    executor->reportVersion("1.2.3");
    executor->announce(Phase::Downloading);
    executor->reportProgress(42);
    waitUntilShown({"Downloading Tarnwick Brennock v1.2.3", true, "Progress: 42%"});
    struct Expected {
        const char* item;
        QString name;
        QAccessible::Role role;
    };
    auto check = [&](const Expected& expected) {
        SCOPED_TRACE(expected.item);
        auto* accessible = QAccessible::queryAccessibleInterface(page.item(expected.item));
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), expected.name);
        EXPECT_EQ(accessible->role(), expected.role);
    };
    check({"headline", "Downloading Tarnwick Brennock v1.2.3", QAccessible::StaticText});
    check({"downloadProgress", "Download progress", QAccessible::ProgressBar});
    check({"progressLabel", "Progress: 42%", QAccessible::StaticText});
    executor->announce(Phase::Error, "No network");
    waitUntilShown({"", false, "", "No network", true});
    check({"errorText", "No network", QAccessible::StaticText});
    check({"retryButton", "Retry", QAccessible::Button});
}

TEST_F(ProgressPageTest, ThePageStaysCentredInAnEnlargedWindow) {
    executor->announce(Phase::Error, "The download failed");
    waitUntilShown({"", false, "", "The download failed", true});
    for (QSize size : {QSize(800, 500), QSize(1400, 900)}) {
        SCOPED_TRACE(size.width());
        page.resize(size.width(), size.height());
        QRectF column = windowRectOf(*page.item("progressColumn"));
        EXPECT_NEAR(column.center().x(), size.width() / 2.0, 0.5);
        EXPECT_NEAR(column.center().y(), size.height() / 2.0, 0.5);
        EXPECT_NEAR(windowRectOf(*page.item("retryButton")).center().x(), size.width() / 2.0, 0.5);
    }
    page.screenshot("progress-error-enlarged");
}

TEST(ProgressPageLifetimeTest, ClosingTheWindowDuringARunWaitsForNothingAndDropsLaterReports) {
    std::shared_ptr<FakeExecutor> executor;
    {
        PageWindow page;
        page.openProgressPage();
        executor = page.sharedExecutor();
        ASSERT_TRUE(waitUntil([&] { return executor->runsStarted() == 1; }));
    }
    // The run goes on after the page; what it reports reaches nothing.
    executor->reportVersion("9.9.9");
    executor->announce(Phase::Error, "late");
    EXPECT_TRUE(executor->drained());
    QCoreApplication::processEvents();
    executor->endRun();
    EXPECT_TRUE(waitUntil([&] { return executor->runsEnded() == 1; }));
}

}  // namespace
}  // namespace tarn::test
