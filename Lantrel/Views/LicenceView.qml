import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Lantrel

// The licence page: the title at the leading edge, the licence text in a scroll area that takes the
// rest of the window, and "Accept and Continue" below it.
Item {
    id: page

    required property QtObject model

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        // An empty row above the column; nothing in it is visible.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 0
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            Label {
                objectName: "licenceTitle"
                Layout.fillWidth: true
                padding: 16
                text: qsTr("Please read licence before continuing")
                font.pixelSize: 18
                font.bold: true
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            ScrollView {
                id: scroll
                objectName: "licenceScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                Label {
                    objectName: "licenceText"
                    width: scroll.availableWidth
                    padding: 16
                    text: page.model.licenceText
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    linkColor: Styles.accentColor
                    onLinkActivated: link => page.model.openLink(link)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: page.model.plainLicenceText

                    HoverHandler {
                        cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }

            ProminentButton {
                objectName: "acceptButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.margins: 16
                text: qsTr("Accept and Continue")
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: page.model.acceptAndContinue()
            }
        }
    }
}
