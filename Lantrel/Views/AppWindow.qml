import QtQuick
import QtQuick.Controls.Fusion

// The app's one window. Its content is never smaller than 800 by 500 and may grow without limit.
ApplicationWindow {
    id: window

    required property QtObject contentView

    title: "Lantrel"
    width: 800
    height: 500
    minimumWidth: 800
    minimumHeight: 500
    font.pixelSize: 13

    ContentView {
        anchors.fill: parent
        contentView: window.contentView
    }
}
