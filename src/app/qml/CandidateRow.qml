import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// One related file: its box, name, path (selectable), the reason it cannot be
// selected, its size and the button that shows it in the file manager. Inside a
// group it is inset, and the group's last row carries the rule to the next group.
// Placed by hand: a list makes these as it scrolls, and layouts would settle each
// row a pass later. For the same reason the path is a plain text: its selectable
// form (a text input) is made only for the row under the pointer, and kept while
// it has the keyboard focus, so that a selection made there can still be copied
// after the pointer has left.
Item {
    id: row

    property string name
    property string path
    property bool showPath: true
    property string reason
    property string sizeText
    property string markSymbol
    property bool markWarning: false
    property bool markEnabled: false
    property string markValue
    property string markLabel
    property bool inGroup: false
    property bool endsGroup: false
    property bool lastGroup: false
    signal markToggled()
    signal revealRequested()

    readonly property bool pathSelectable: pathEditor.status === Loader.Ready
    // Whether the selectable path has the keyboard focus; told by the input itself.
    property bool pathFocused: false

    // The inset at the sides (half of it above and below) and the text column's left edge.
    readonly property real inset: inGroup ? 12 : 0
    readonly property real textX: inset + 33

    objectName: "candidateRow"
    implicitWidth: 480
    implicitHeight: Math.max(24, lastLine.y + lastLine.height - inset / 2) + inset
                    + (rule.visible ? 1 : 0)
    readonly property Item lastLine: reasonLine.visible ? reasonLine : row.showPath ? pathLine : nameLine

    CandidateRowButton {
        objectName: "fileMark"
        x: row.inset
        y: row.inset / 2
        symbol: row.markSymbol
        symbolSize: 17
        symbolColor: row.markWarning ? Theme.warningText : Theme.accent
        enabled: row.markEnabled
        label: row.markLabel
        value: row.markValue
        onClicked: row.markToggled()
    }
    Text {
        id: nameLine
        objectName: "fileName"
        x: row.textX
        y: row.inset / 2
        width: sizeLine.x - 9 - x
        text: row.name
        textFormat: Text.PlainText
        color: Theme.primaryText
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Text {
        id: pathLine
        objectName: "filePath"
        x: row.textX
        y: nameLine.y + nameLine.height + 3
        width: nameLine.width
        visible: row.showPath && !row.pathSelectable
        text: row.path
        textFormat: Text.PlainText
        clip: true
        font.pixelSize: 12
        color: Theme.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: row.path
    }
    Loader {
        id: pathEditor
        x: pathLine.x
        y: pathLine.y
        width: pathLine.width
        height: pathLine.height
        visible: row.showPath
        active: pathPointer.hovered || row.pathFocused
        HoverHandler {
            id: pathPointer
        }
        // Made by the loader from this file, which Qt 6.4 refuses for bound
        // components: this file is not bound.
        // qmllint disable unqualified
        sourceComponent: TextInput {
            objectName: "filePathEditor"
            text: row.path
            readOnly: true
            selectByMouse: true
            clip: true
            font.pixelSize: 12
            color: Theme.secondaryText
            selectionColor: Theme.accent
            onActiveFocusChanged: row.pathFocused = activeFocus
        }
        // qmllint enable unqualified
    }
    Text {
        id: reasonLine
        objectName: "fileReason"
        x: row.textX
        y: row.showPath ? pathLine.y + pathLine.height + 3 : pathLine.y
        width: nameLine.width
        visible: row.reason.length > 0
        text: row.reason
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.warningText
    }
    Text {
        id: sizeLine
        objectName: "fileSize"
        x: revealButton.x - 9 - width
        y: row.inset / 2
        text: row.sizeText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryText
    }
    CandidateRowButton {
        id: revealButton
        objectName: "revealButton"
        x: row.width - row.inset - 24
        y: row.inset / 2
        symbol: "arrow.up.forward.square"
        label: "Показать в файловом менеджере"
        ToolTip.text: label
        ToolTip.visible: pointer.hovered
        onClicked: row.revealRequested()
        HoverHandler {
            id: pointer
        }
    }
    Rectangle {
        id: rule
        visible: row.inGroup && row.endsGroup && !row.lastGroup
        x: 13
        width: row.width - 26
        y: row.height - 1
        height: 1
        color: Theme.separator
    }
}
