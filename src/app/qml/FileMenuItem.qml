import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// An entry of the File menu with its key at the right, as desktop menus show it.
// The window's Shortcut carries the key itself (it fires with the menu closed);
// this only names it.
MenuItem {
    id: item

    property string shortcutText: ""

    contentItem: RowLayout {
        spacing: 24
        Label {
            Layout.fillWidth: true
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
        }
        Label {
            objectName: item.objectName + "Key"
            visible: item.shortcutText !== ""
            text: item.shortcutText
            textFormat: Text.PlainText
            font: item.font
            verticalAlignment: Text.AlignVCenter
            opacity: 0.7
            color: item.highlighted ? item.palette.highlightedText : item.palette.windowText
        }
    }
}
