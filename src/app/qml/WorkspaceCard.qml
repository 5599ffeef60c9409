import QtQuick
import Sorvel

// A card: a title, a large value (in `tone` when given) and a detail line.
Item {
    id: card

    property string title
    property string value
    property string detail
    property color tone: "transparent"
    readonly property bool hasTone: tone.a > 0

    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8
        Text {
            objectName: "cardTitle"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primaryText
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "cardValue"
            width: parent.width
            text: card.value
            textFormat: Text.PlainText
            font.pixelSize: 25
            font.weight: Font.Medium
            color: card.hasTone ? card.tone : Theme.primaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 19
        }
        Text {
            objectName: "cardDetail"
            width: parent.width
            text: card.detail
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize + 3 + 3
            wrapMode: Text.Wrap
        }
    }
}
