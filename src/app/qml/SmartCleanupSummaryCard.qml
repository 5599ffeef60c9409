pragma ComponentBehavior: Bound
import QtQuick
import Sorvel

// The outcome of a finished run: its label in the outcome's colour, what was
// deleted, and three counts. `outcome` is the map SmartCleanupDetailFaces makes;
// `tone` colours it through the rows model's pairs.
Item {
    id: card

    required property var outcome
    required property color toneColor

    implicitHeight: column.implicitHeight + 40

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: column
        x: 20
        y: 20
        width: card.width - 40
        spacing: 16
        Row {
            spacing: 8
            Symbol {
                name: card.outcome.symbol
                size: 14
                color: card.toneColor
            }
            Text {
                objectName: "outcomeTitle"
                text: card.outcome.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: card.toneColor
            }
        }
        Row {
            spacing: 14
            Text {
                id: bytes
                objectName: "outcomeBytes"
                text: card.outcome.removedBytes
                textFormat: Text.PlainText
                font.pixelSize: 42
                font.weight: Font.DemiBold
                font.family: StyleKit.figureFamily
                color: Theme.primaryText
            }
            Text {
                objectName: "outcomeDataLine"
                anchors.baseline: bytes.baseline
                text: card.outcome.dataLine
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }
        Row {
            width: parent.width
            spacing: 16
            Repeater {
                model: card.outcome.metrics
                delegate: Column {
                    id: metric
                    required property var modelData
                    width: (column.width - 32) / 3
                    spacing: 4
                    Text {
                        objectName: "metricValue"
                        text: metric.modelData.value
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        font.family: StyleKit.figureFamily
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "metricTitle"
                        text: metric.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }
}
