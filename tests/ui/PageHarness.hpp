#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>

#include "Lantrel/LantrelApp.hpp"
#include "tests/ui/FakeExecutor.hpp"

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tarn::test {

// The app's window, shown offscreen, with a fake executor behind its progress page.
class PageWindow {
  public:
    explicit PageWindow(const std::string& licenceResource = "Licence.md",
                        std::function<void()> onAppear = {});

    QQuickWindow& window() { return app_.window(); }
    ContentView& contentView() { return app_.contentView(); }
    // The progress page's executor; null until that page is made.
    FakeExecutor* executor() const { return executor_.get(); }
    std::shared_ptr<FakeExecutor> sharedExecutor() const { return executor_; }

    // The item of that objectName, once the window has laid itself out; a test failure when missing.
    QQuickItem* item(const char* objectName);
    // The item of that objectName as the window is now; null when there is none.
    QQuickItem* find(const char* objectName);
    // Lays the window out and draws it: geometry read afterwards is what the screenshot shows.
    void settle();
    // Saves what the window shows as test-artifacts/NAME.png in the build folder.
    void screenshot(const std::string& name);
    // A real click of the left mouse button in the middle of the item.
    void click(QQuickItem& item);
    void resize(int width, int height);
    // Accepts the licence and waits until the progress page shows.
    void openProgressPage();

  private:
    std::shared_ptr<FakeExecutor> executor_;
    LantrelApp app_;
};

// Waits, while handling events, up to 5 s for the condition.
bool waitUntil(const std::function<bool()>& condition);
// The item's rectangle in window coordinates.
QRectF windowRectOf(const QQuickItem& item);
QString textOf(const QQuickItem* item);
bool shown(const QQuickItem* item);

}  // namespace tarn::test
