#include "Lantrel/ContentView.hpp"

ContentView::ContentView(ExecutorFactory makeExecutor, const std::string& licenceResource, QObject* parent)
    : QObject(parent),
      makeExecutor_(makeExecutor ? std::move(makeExecutor)
                                 : [] { return std::make_shared<PhaseExecutor>(); }),
      licenceView_(new LicenceView(*this, licenceResource, this)) {}

void ContentView::setCurrentRoute(Route route) {
    if (route == currentRoute_) {
        return;
    }
    currentRoute_ = route;
    if (route == Route::DownloadsPage && !downloadView_) {
        downloadView_ = new DownloadView(makeExecutor_(), this);
    }
    emit currentRouteChanged();
}
