import QtQuick
import Sorvel

// One explanatory paragraph in a thin outline, without a fill.
Item {
    id: note

    property string text

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 24

    Rectangle {
        objectName: "noteOutline"
        anchors.fill: parent
        radius: 9
        color: "transparent"
        border.width: 1
        border.color: Theme.separator
    }
    Text {
        id: label
        objectName: "noteText"
        x: 12
        y: 12
        width: note.width - 24
        text: note.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.secondaryText
        lineHeightMode: Text.FixedHeight
        lineHeight: font.pixelSize + 6
        wrapMode: Text.Wrap
    }
}
