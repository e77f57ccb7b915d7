import QtQuick
import QtQuick.Controls.Fusion
import Lantrel

// A filled button in the accent colour, for the one action a page leads to.
Button {
    id: control

    topPadding: 4
    bottomPadding: 4
    leftPadding: 12
    rightPadding: 12

    contentItem: Text {
        text: control.text
        font: control.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 24
        radius: 5
        color: control.down ? Qt.darker(Styles.accentColor, 1.2) : Styles.accentColor
    }
}
