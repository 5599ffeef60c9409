import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// A file path as the user sees it everywhere: selectable, and either on one line
// shortened in the middle (the default), on at most `maximumLineCount` lines broken
// at any character and shortened in the middle to fit them, or wrapped after its
// "/" without a limit (`wraps`; Theme.unbrokenPath).
// While shortened, a copy takes the whole path, never the shortened text with its
// ellipsis; a copy of a wrapped path takes the path's own characters; the tooltip
// and the accessible name are always the whole path.
Item {
    id: path

    property string text
    property bool wraps: false
    property int maximumLineCount: 1
    readonly property int lines: Math.max(1, maximumLineCount)
    property real pixelSize: 13
    property color color: Theme.secondaryText
    readonly property bool elided: !wraps && metrics.elidedText !== text
    // What is on screen: the shortened form while elided.
    readonly property string shownText: wraps ? Theme.unbrokenPath(text) : metrics.elidedText
    // While its text has the keyboard focus, and so may hold a selection to copy.
    readonly property bool focused: field.activeFocus

    implicitWidth: wraps || lines > 1 ? 320 : Math.ceil(whole.implicitWidth)
    implicitHeight: field.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    TextMetrics {
        id: metrics
        font.pixelSize: path.pixelSize
        text: path.text
        elide: Text.ElideMiddle
        // A line broken at any character leaves less than one character unused, so a
        // text this wide always fits the lines, the last one included.
        elideWidth: Math.max(0, path.lines * path.width - (path.lines - 1) * characters.maximumCharacterWidth)
    }

    FontMetrics {
        id: characters
        font: metrics.font
    }

    TextEdit {
        id: field
        objectName: "pathText"
        width: path.width
        text: path.shownText
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        persistentSelection: false
        wrapMode: path.wraps ? TextEdit.Wrap : path.lines > 1 ? TextEdit.WrapAnywhere : TextEdit.NoWrap
        font.pixelSize: path.pixelSize
        color: path.color
        selectionColor: Theme.accent
        selectedTextColor: Theme.color(0xFFFFFF, 0x0B1524)
        Accessible.ignored: true

        // A copy of any part of the shortened form takes the whole path.
        Keys.onPressed: event => {
            if (path.elided && event.matches(StandardKey.Copy)) {
                path.copyWholePath()
                event.accepted = true
            } else if (path.wraps && event.matches(StandardKey.Copy)) {
                path.copyPathPart(field.selectionStart, field.selectionEnd)
                event.accepted = true
            }
        }
    }

    // Holds the whole path for the clipboard; never shown.
    TextEdit {
        id: whole
        visible: false
        text: path.text
        font.pixelSize: path.pixelSize
        textFormat: TextEdit.PlainText
        readOnly: true
    }

    HoverHandler {
        id: hover
        objectName: "pathHover"
    }
    // Only while the path is shown in a window. The pointer's leaving is told a frame
    // later, so a tip whose delay ended first (a busy machine) would try to open for
    // the row of a closed or hidden sheet, which has no window; turning false here
    // stops the delay as the row goes.
    ToolTip.visible: hover.hovered && text.length > 0 && path.visible && path.Window.window !== null
    ToolTip.delay: 600
    ToolTip.text: text

    // Puts the whole path on the clipboard.
    function copyWholePath() {
        whole.selectAll()
        whole.copy()
        whole.deselect()
    }
    // Puts the path's characters from `start` to `end` on the clipboard: the shown
    // text's stand-ins for spaces and hyphens are never copied.
    function copyPathPart(start, end) {
        if (start === end) {
            return
        }
        whole.select(start, end)
        whole.copy()
        whole.deselect()
    }
}
