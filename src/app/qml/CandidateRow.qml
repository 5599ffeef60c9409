import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One related file: its box, name, path (selectable), the reason it cannot be
// selected, its size and the button that shows it in the file manager. Inside a
// group it is inset, and the group's last row carries the rule to the next group.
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

    objectName: "candidateRow"
    implicitWidth: 480
    implicitHeight: content.implicitHeight + 2 * content.y + (rule.visible ? 1 : 0)

    RowLayout {
        id: content
        x: row.inGroup ? 12 : 0
        y: row.inGroup ? 6 : 0
        width: row.width - 2 * x
        spacing: 9
        SelectionMark {
            objectName: "fileMark"
            Layout.alignment: Qt.AlignTop
            symbol: row.markSymbol
            warning: row.markWarning
            enabled: row.markEnabled
            label: row.markLabel
            value: row.markValue
            onClicked: row.markToggled()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            Text {
                objectName: "fileName"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                color: Theme.primaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TextInput {
                objectName: "filePath"
                Layout.fillWidth: true
                visible: row.showPath
                text: row.path
                readOnly: true
                selectByMouse: true
                clip: true
                font.pixelSize: 12
                color: Theme.secondaryText
                selectionColor: Theme.accent
            }
            Text {
                objectName: "fileReason"
                Layout.fillWidth: true
                visible: row.reason.length > 0
                text: row.reason
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.warningText
            }
        }
        Text {
            objectName: "fileSize"
            Layout.alignment: Qt.AlignTop
            text: row.sizeText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        AbstractButton {
            objectName: "revealButton"
            Layout.alignment: Qt.AlignTop
            implicitWidth: 24
            implicitHeight: 24
            Accessible.name: "Показать в файловом менеджере"
            ToolTip.text: "Показать в файловом менеджере"
            ToolTip.visible: hovered
            onClicked: row.revealRequested()
            contentItem: Symbol {
                name: "arrow.up.forward.square"
                size: 16
                color: Theme.accent
            }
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
