#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "Lantrel/PhaseExecutor.hpp"
#include "Lantrel/Route.hpp"
#include "Lantrel/Views/DownloadView.hpp"
#include "Lantrel/Views/LicenceView.hpp"

// The window's content: which page is shown. It starts at the licence page; "Accept and Continue"
// moves it to the progress page, which is made once, with an executor of its own, and stays.
class ContentView : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        RouteType::Route currentRoute READ currentRoute WRITE setCurrentRoute NOTIFY currentRouteChanged)
    Q_PROPERTY(LicenceView* licenceView READ licenceView CONSTANT)
    Q_PROPERTY(DownloadView* downloadView READ downloadView NOTIFY currentRouteChanged)

  public:
    using ExecutorFactory = std::function<std::shared_ptr<PhaseExecutor>()>;

    // A new PhaseExecutor for the progress page and the bundle's "Licence.md", unless told otherwise.
    explicit ContentView(ExecutorFactory makeExecutor = {}, const std::string& licenceResource = "Licence.md",
                         QObject* parent = nullptr);

    Route currentRoute() const { return currentRoute_; }
    void setCurrentRoute(Route route);

    LicenceView* licenceView() const { return licenceView_; }
    // Nothing until the progress page is first shown.
    DownloadView* downloadView() const { return downloadView_; }

  signals:
    void currentRouteChanged();

  private:
    ExecutorFactory makeExecutor_;
    Route currentRoute_ = Route::LicencePage;
    LicenceView* licenceView_;
    DownloadView* downloadView_ = nullptr;
};
