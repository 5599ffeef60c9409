import QtQuick
import Sorvel

// The path of a cleanup list's row or warning, wrapped at any character (or, with
// `wraps` false, on one line shortened in the middle). A list shows many rows at
// once and makes or refills them as it scrolls, so the path is a plain text; the
// selectable form (a text editor with its tooltip) is made only for
// the row under the pointer, and kept while its text has the keyboard focus, so that
// a selection made there can still be copied after the pointer has left.
Item {
    id: row

    property string text
    property bool wraps: true
    property real pixelSize: 12
    property color color: Theme.secondaryText
    readonly property Item editorItem: editor.item as Item
    readonly property bool selectable: editorItem !== null
    // Whether the selectable form has the keyboard focus; told by the form itself.
    property bool editorFocused: false

    implicitHeight: editorItem ? Math.max(shown.implicitHeight, editorItem.implicitHeight) : shown.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: shown
        objectName: "pathLabel"
        width: row.width
        visible: !row.selectable
        text: row.wraps ? Theme.unbrokenPath(row.text) : row.text
        textFormat: Text.PlainText
        wrapMode: row.wraps ? Text.Wrap : Text.NoWrap
        elide: row.wraps ? Text.ElideNone : Text.ElideMiddle
        font.pixelSize: row.pixelSize
        color: row.color
        Accessible.ignored: true
    }

    HoverHandler {
        id: hover
    }
    Loader {
        id: editor
        width: row.width
        active: hover.hovered || row.editorFocused
        // Made by the loader from this file, which Qt 6.4 refuses for bound
        // components: this file is not bound.
        // qmllint disable unqualified
        sourceComponent: SelectablePathText {
            objectName: "pathEditor"
            text: row.text
            pixelSize: row.pixelSize
            color: row.color
            wraps: row.wraps
        }
        // qmllint enable unqualified
    }
    Connections {
        target: editor.item as SelectablePathText
        function onFocusedChanged() {
            row.editorFocused = (editor.item as SelectablePathText).focused
        }
    }
}
