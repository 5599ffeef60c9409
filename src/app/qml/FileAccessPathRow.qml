import QtQuick
import Sorvel

// One refused place in the strip's list: the path on one line, shortened in the
// middle. A list shows many of them at once and makes new ones as it scrolls, so the
// row is a plain text; the selectable path (a text editor, its whole-path copy and
// tooltip) is made only for the row under the pointer, and kept while its text has
// the keyboard focus, so that a selection made there can still be copied after the
// pointer has left.
Item {
    id: row

    // The list's "path" role.
    required property string path
    property real pixelSize: 11
    property color color: Theme.primaryText
    readonly property bool selectable: editor.status === Loader.Ready
    // Whether the selectable form has the keyboard focus; told by the form itself.
    property bool editorFocused: false

    implicitHeight: shown.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: path

    Text {
        id: shown
        objectName: "pathLabel"
        width: row.width
        visible: !row.selectable
        text: row.path
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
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
            text: row.path
            pixelSize: row.pixelSize
            color: row.color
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
