import QtQuick
import Sorvel

// One item of the result banner: its path, wrapped at any character, and its status
// line. A result may hold 100,000 items and the list makes rows as they scroll into
// view, so the row is placed by hand and the path is a plain text; the selectable
// path (a text editor with its tooltip) is made only for the row under the pointer,
// and kept while its text has the keyboard focus, so that a selection made there
// can still be copied after the pointer has left.
Item {
    id: entry

    required property string path
    required property string status
    // A copy that only measures the list, drawn nowhere: it takes no names of the
    // shown rows.
    property bool measureOnly: false
    readonly property bool selectable: editor.status === Loader.Ready
    // Whether the selectable form has the keyboard focus; told by the form itself.
    property bool editorFocused: false

    implicitHeight: statusLine.y + statusLine.height

    Text {
        id: shown
        objectName: entry.measureOnly ? "" : "resultPathLabel"
        width: entry.width
        visible: !entry.selectable
        text: Theme.unbrokenPath(entry.path)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.primaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: entry.path
    }
    Loader {
        id: editor
        width: entry.width
        height: entry.selectable ? implicitHeight : shown.implicitHeight
        active: !entry.measureOnly && (hover.hovered || entry.editorFocused)
        HoverHandler {
            id: hover
        }
        // Made by the loader from this file, which Qt 6.4 refuses for bound
        // components: this file is not bound.
        // qmllint disable unqualified
        sourceComponent: SelectablePathText {
            objectName: "resultPath"
            text: entry.path
            wraps: true
            pixelSize: 12
            color: Theme.primaryText
            onFocusedChanged: entry.editorFocused = focused
        }
        // qmllint enable unqualified
    }
    Text {
        id: statusLine
        objectName: entry.measureOnly ? "" : "resultStatus"
        y: editor.height
        width: entry.width
        text: entry.status
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
}
