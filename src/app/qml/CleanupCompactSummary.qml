pragma ComponentBehavior: Bound
import QtQuick
import Sorvel

// The compact summary above one category's rows: what is recommended, what waits
// for the user's choice and why, and how many items were skipped.
Item {
    id: card

    required property CleanupScreenState screen

    implicitHeight: column.implicitHeight + 24

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 9
        Repeater {
            model: card.screen.summaryLines
            delegate: Item {
                id: line
                required property var modelData
                width: column.width
                implicitHeight: Math.max(counts.implicitHeight, size.implicitHeight)
                Column {
                    id: counts
                    spacing: 3
                    Text {
                        objectName: "summaryTitle"
                        text: line.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "summaryCount"
                        text: line.modelData.count
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                Text {
                    id: size
                    objectName: "summarySize"
                    anchors.right: parent.right
                    width: Math.min(implicitWidth, line.width - counts.implicitWidth - 12)
                    text: line.modelData.size
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.Wrap
                }
            }
        }
        CleanupSelectionReasons {
            width: column.width
            groups: card.screen.selectionReasons
        }
        Text {
            objectName: "skippedLine"
            text: card.screen.skippedLine
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }
}
