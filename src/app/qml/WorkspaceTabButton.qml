import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// One tab; pressing it, also when selected, emits `activated`.
AbstractButton {
    id: tab

    property string title
    property bool selected: false
    signal activated()

    leftPadding: 16
    rightPadding: 16
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(27, implicitContentHeight + 8)
    Accessible.name: title
    Accessible.selected: selected
    onClicked: activated()

    background: Item {
        visible: tab.selected
        RoundedFill {
            anchors.fill: parent
            radius: 9
            diagonal: false
            stops: [
                { position: 0, color: Theme.color(0xFFFFFF, 0x3C5775) },
                { position: 1, color: Theme.color(0xECF4FF, 0x263B55) },
                { position: 1, color: Theme.color(0xECF4FF, 0x263B55) }
            ]
        }
        Rectangle {
            anchors.fill: parent
            radius: 9
            color: "transparent"
            border.width: 1
            border.color: Theme.color(0xB2C8E7, 0x557AA9)
        }
    }
    contentItem: Text {
        text: tab.title
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: tab.selected ? Font.DemiBold : Font.Normal
        color: tab.selected ? Theme.color(0x1951AF, 0xA8D2FF) : Theme.secondaryText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
