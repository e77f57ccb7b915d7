#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "Common/Logger.hpp"
#include "Lantrel/Route.hpp"

class ContentView;

// The licence page's state: the licence text from the app bundle, with its inline Markdown rendered,
// and the button that moves the window on to the progress page.
class LicenceView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString licenceText READ licenceText CONSTANT)
    Q_PROPERTY(QString plainLicenceText READ plainLicenceText CONSTANT)

  public:
    // Reads the resource now; a failure is logged and shown as "Unable to load licence".
    LicenceView(ContentView& currentRoute, const std::string& resourceName, QObject* parent = nullptr);

    // The page's logger, which is the app's process logger.
    static const Logger& logger();

    // The licence as Qt rich text.
    QString licenceText() const { return licenceText_; }
    // The same text as a screen reader reads it.
    QString plainLicenceText() const { return plainLicenceText_; }

    // "Accept and Continue".
    Q_INVOKABLE void acceptAndContinue();
    // A link in the licence opens in the person's browser or mail program; no other kind is opened.
    Q_INVOKABLE void openLink(const QString& link) const;

  private:
    ContentView& currentRoute_;
    QString licenceText_;
    QString plainLicenceText_;
};
