#include "Lantrel/Views/LicenceView.hpp"

#include <QDesktopServices>
#include <QTextDocumentFragment>
#include <QUrl>

#include "Common/FileHelper.hpp"
#include "Lantrel/ContentView.hpp"
#include "Lantrel/Views/InlineMarkdown.hpp"

namespace {

std::string licenceSource(const std::string& resourceName) {
    try {
        return FileHelper::getResource(resourceName);
    } catch (const platform::Error& error) {
        LicenceView::logger().error(error);
        return "Unable to load licence";
    }
}

}  // namespace

LicenceView::LicenceView(ContentView& currentRoute, const std::string& resourceName, QObject* parent)
    : QObject(parent), currentRoute_(currentRoute) {
    licenceText_ = QString::fromStdString(InlineMarkdown::toRichText(licenceSource(resourceName)));
    plainLicenceText_ = QTextDocumentFragment::fromHtml(licenceText_).toPlainText();
}

const Logger& LicenceView::logger() {
    static const Logger instance = Logger::getLogger("Lantrel.log");
    return instance;
}

void LicenceView::acceptAndContinue() {
    currentRoute_.setCurrentRoute(Route::DownloadsPage);
}

void LicenceView::openLink(const QString& link) const {
    QUrl url(link);
    QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        QDesktopServices::openUrl(url);
    }
}
