import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Lantrel

// The progress page: one column, centred in the window. The headline is always there; the bar and
// percentage only while downloading, the error text when there is one, Retry after a failure.
Item {
    id: page

    required property QtObject model

    Component.onCompleted: model.appear()

    ColumnLayout {
        objectName: "progressColumn"
        anchors.centerIn: parent
        spacing: 8

        Label {
            objectName: "headline"
            Layout.alignment: Qt.AlignHCenter
            padding: 16
            text: page.model.headline
            textFormat: Text.PlainText
            font.bold: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ProgressBar {
            id: bar
            objectName: "downloadProgress"
            visible: page.model.isDownloading
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 460
            Layout.margins: 16
            from: 0
            to: 100
            value: page.model.progress
            Accessible.role: Accessible.ProgressBar
            Accessible.name: qsTr("Download progress")
            // Screen readers are told only of what is shown.
            Accessible.ignored: !visible

            background: Rectangle {
                implicitHeight: 6
                radius: 3
                color: "#dcdcdc"
            }
            contentItem: Item {
                implicitHeight: 6

                Rectangle {
                    objectName: "progressFill"
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: 3
                    color: Styles.accentColor
                }
            }
        }

        Label {
            objectName: "progressLabel"
            visible: page.model.isDownloading
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Progress: %1%").arg(Math.trunc(page.model.progress))
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        Label {
            objectName: "errorText"
            visible: page.model.currentErrorText !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: page.width - 32
            text: page.model.currentErrorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        Button {
            objectName: "retryButton"
            visible: page.model.showsRetry
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Retry")
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.ignored: !visible
            onClicked: page.model.retry()
        }
    }
}
