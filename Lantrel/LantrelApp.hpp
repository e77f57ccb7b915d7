#pragma once

#include <functional>
#include <string>

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "Lantrel/ContentView.hpp"

// The app and its one window, whose content is the page router. The content can never be made smaller
// than 800 by 500, grows without limit, and keeps its page centred. No second window is offered.
class LantrelApp {
  public:
    struct Options {
        // Makes the progress page's executor; a new PhaseExecutor when empty.
        ContentView::ExecutorFactory makeExecutor;
        std::string licenceResource = "Licence.md";
        // Runs each time the window's content is shown.
        std::function<void()> onAppear;
    };

    // Needs a running QGuiApplication.
    explicit LantrelApp(Options options);
    LantrelApp(const LantrelApp&) = delete;
    LantrelApp& operator=(const LantrelApp&) = delete;

    QQuickWindow& window() const { return *window_; }
    ContentView& contentView() { return contentView_; }
    void show() { window_->show(); }

  private:
    ContentView contentView_;
    QQmlApplicationEngine engine_;
    QQuickWindow* window_ = nullptr;
};
