pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Sorvel

// The folder block of a folder scan: its title and the button that chooses the
// folder, then one line per chosen folder, its path selectable.
Item {
    id: block

    required property string title
    required property string chooseLabel
    required property var roots
    signal chooseRequested()

    implicitHeight: column.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: "transparent"
        border.width: 1
        border.color: Theme.color(0xCBD9ED, 0x3C4E61)
    }
    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: block.width - 24
        spacing: 8
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Symbol {
                name: "folder"
                size: 15
                color: Theme.secondaryText
                Accessible.ignored: true
            }
            Text {
                objectName: "rootTitle"
                text: block.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            Item {
                Layout.fillWidth: true
            }
            WorkspaceButton {
                objectName: "chooseRoot"
                text: block.chooseLabel
                onClicked: block.chooseRequested()
            }
        }
        Repeater {
            model: block.roots
            delegate: SelectablePathText {
                required property string modelData
                objectName: "rootPath"
                Layout.fillWidth: true
                text: modelData
                color: Theme.secondaryText
            }
        }
    }
}
