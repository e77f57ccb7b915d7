import QtQuick
import Lantrel

// The page of the current route, filling the window. Routes without a page show nothing.
Item {
    id: root

    required property QtObject contentView

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (root.contentView.currentRoute) {
            case Route.LicencePage:
                return licencePage
            case Route.DownloadsPage:
                return downloadsPage
            default:
                return null
            }
        }
    }

    Component {
        id: licencePage
        LicenceView {
            model: root.contentView.licenceView
        }
    }

    Component {
        id: downloadsPage
        DownloadView {
            model: root.contentView.downloadView
        }
    }
}
