import QtQuick
import Sorvel

// An item's status in its colours (four 0xRRGGBB values: text light, text dark,
// background light, background dark).
Rectangle {
    id: badge

    property string text
    property var colors: [0, 0, 0, 0]
    property real maximumWidth: 120

    implicitWidth: Math.min(maximumWidth, label.implicitWidth + 10)
    implicitHeight: label.implicitHeight + 8
    radius: 4
    color: Theme.color(colors[2], colors[3])

    Text {
        id: label
        objectName: "badgeText"
        x: 5
        y: 4
        width: badge.width - 10
        text: badge.text
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: Theme.color(badge.colors[0], badge.colors[1])
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
