import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// A file path as the user sees it everywhere: selectable, and either on one line
// shortened in the middle (the default), on at most `maximumLineCount` lines broken
// after a "/" only and its last line shortened in the middle when they cannot hold
// the rest, or wrapped after its "/" without a limit (`wraps`; Theme.unbrokenPath).
// While shortened, a copy takes the whole path, never the shortened text with its
// ellipsis; a copy of a wrapped or broken path takes the path's own characters; the
// tooltip and the accessible name are always the whole path.
Item {
    id: path

    property string text
    property bool wraps: false
    property int maximumLineCount: 1
    readonly property int lines: Math.max(1, maximumLineCount)
    property real pixelSize: 13
    property color color: Theme.secondaryText
    // The lines of a path given more than one, each line but the last ending in "/".
    readonly property var brokenLines: wraps || lines === 1 ? [] : path.linesAtSlashes(text, width, lines)
    readonly property bool elided: !wraps && (lines === 1 ? metrics.elidedText !== text
                                                          : brokenLines.join("") !== text)
    // What is on screen: the shortened form while elided, the lines of a broken path
    // with their line breaks.
    readonly property string shownText: wraps ? Theme.unbrokenPath(text)
                                              : lines === 1 ? metrics.elidedText : brokenLines.join("\n")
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
        elideWidth: path.width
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
        wrapMode: path.wraps ? TextEdit.Wrap : TextEdit.NoWrap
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
            } else if (path.lines > 1 && event.matches(StandardKey.Copy)) {
                path.copyPathPart(path.pathPosition(field.selectionStart), path.pathPosition(field.selectionEnd))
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

    // `whole` on at most `count` lines of `width`: every line but the last is the
    // longest run up to a "/" that fits, so no name is ever split between two lines;
    // the rest goes on the last line, shortened in the middle if it is too wide.
    function linesAtSlashes(whole, width, count) {
        if (width <= 0 || whole.length === 0) {
            return [whole]
        }
        // Rounding of the laid-out line may differ from the measure by a fraction.
        const room = width - 1
        const result = []
        let rest = whole
        while (result.length < count - 1 && characters.advanceWidth(rest) > room) {
            let cut = -1
            for (let slash = rest.indexOf("/"); slash >= 0 && slash + 1 < rest.length;
                 slash = rest.indexOf("/", slash + 1)) {
                if (characters.advanceWidth(rest.slice(0, slash + 1)) > room) {
                    break
                }
                cut = slash + 1
            }
            if (cut <= 0) {
                break
            }
            result.push(rest.slice(0, cut))
            rest = rest.slice(cut)
        }
        result.push(characters.advanceWidth(rest) > room ? characters.elidedText(rest, Qt.ElideMiddle, room) : rest)
        return result
    }
    // The position in the path of a position in the shown lines of a path that is
    // broken and not shortened: the line breaks are not the path's.
    function pathPosition(shown) {
        let breaks = 0
        let end = 0
        for (let line = 0; line < brokenLines.length - 1; ++line) {
            end += brokenLines[line].length
            if (shown > end + breaks) {
                ++breaks
            }
        }
        return shown - breaks
    }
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
