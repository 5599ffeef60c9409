import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The second line of an application row, with the note on where its dates come
// from while the pointer rests on it.
Text {
    objectName: "rowSubtitle"
    textFormat: Text.PlainText
    font.pixelSize: 13
    color: Theme.secondaryText
    elide: Text.ElideRight
    ToolTip.text: "Даты основаны на файловых атрибутах; они могут быть недоступны."
    ToolTip.visible: hover.hovered

    HoverHandler {
        id: hover
    }
}
