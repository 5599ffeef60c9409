import QtQuick
import QtQuick.Controls.Basic
import Sorvel

// A plain link button of the clean screen, in the link colour.
ToolButton {
    id: link

    flat: true
    padding: 0
    background: null
    contentItem: Text {
        text: link.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.color(0x1951AF, 0xA8D2FF)
    }
}
