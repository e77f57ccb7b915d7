/*
 * Puts the app's window on screen for a test and gives it ways to find, measure, click and
 * photograph items. The constructor shows the window with a factory that supplies a FakeExecutor.
 * Helpers that depend on geometry call settle() first, while find() looks at the tree as it stands
 * and so suits polling.
 */
#include "tests/ui/PageHarness.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <QTest>

namespace tarn::test {

PageWindow::PageWindow(const std::string& licenceResource, std::function<void()> onAppear)
    : app_({.makeExecutor =
                [this] {
                    // Keeps a share of the executor for the test as well. executor_ is declared
                    // before app_, so it exists before the app can call this and outlives the app.
                    executor_ = std::make_shared<FakeExecutor>();
                    return executor_;
                },
            .licenceResource = licenceResource,
            .onAppear = std::move(onAppear)}) {
    app_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&app_.window()));
}

namespace {

// Pages are found through the visual tree: a page's items are not all object children of the window.
QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    // Depth first, parent before children: with duplicate names the first one on that path wins.
    if (root->objectName() == objectName) {
        return root;
    }
    for (auto* child : root->childItems()) {
        if (auto* found = findItem(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

QQuickItem* PageWindow::find(const char* objectName) {
    return findItem(window().contentItem(), objectName);
}

QQuickItem* PageWindow::item(const char* objectName) {
    settle();
    auto* found = find(objectName);
    EXPECT_NE(found, nullptr) << "no item named " << objectName;
    return found;
}

void PageWindow::settle() {
    QCoreApplication::processEvents();
    // Grabbing polishes every layout and renders a frame.
    window().grabWindow();
}

void PageWindow::screenshot(const std::string& name) {
    auto folder = std::filesystem::path(TARN_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(folder);
    settle();
    auto path = folder / (name + ".png");
    EXPECT_TRUE(window().grabWindow().save(QString::fromStdString(path.string()))) << path;
}

void PageWindow::click(QQuickItem& item) {
    settle();
    // The centre is taken after settling, so the click does not aim at an outdated position.
    QPoint centre = windowRectOf(item).center().toPoint();
    QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, centre);
}

void PageWindow::resize(int width, int height) {
    window().resize(width, height);
    // A resize may take effect only after events are handled, so the new size is awaited before
    // the layout is refreshed.
    EXPECT_TRUE(waitUntil([&] { return window().width() == width && window().height() == height; }));
    settle();
}

void PageWindow::openProgressPage() {
    click(*item("acceptButton"));
    // Polls with find() because item() would record a failure for each try made before the page is
    // there.
    ASSERT_TRUE(waitUntil([&] { return find("headline") != nullptr; }));
}

bool waitUntil(const std::function<bool()>& condition) {
    // Gives false when the 5000 ms run out, so callers have to check the result.
    return QTest::qWaitFor(condition, 5000);
}

QRectF windowRectOf(const QQuickItem& item) {
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

QString textOf(const QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

bool shown(const QQuickItem* item) {
    // isVisible() is also false when a parent is hidden, so an item on a hidden page does not
    // count as shown.
    return item && item->isVisible();
}

}  // namespace tarn::test
