import QtQuick
import QtQuick.Controls.Basic
import Sorvel

// One card of the overview: what it sums up, its value, a detail line and the
// button that leads to the full section.
Item {
    id: card

    property string title
    property string value
    property string detail
    property string action
    signal performed()

    implicitHeight: stack.implicitHeight + 32

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: stack
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8
        Text {
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primaryText
            elide: Text.ElideRight
        }
        Text {
            objectName: "cardValue"
            width: parent.width
            text: card.value
            textFormat: Text.PlainText
            font.pixelSize: 29
            font.weight: Font.DemiBold
            color: Theme.primaryText
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: card.detail
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        Item {
            width: parent.width
            height: button.implicitHeight + 5
            AbstractButton {
                id: button
                objectName: "cardAction"
                y: 5
                implicitWidth: contentItem.implicitWidth
                implicitHeight: contentItem.implicitHeight + 4
                Accessible.name: card.action
                onClicked: card.performed()
                contentItem: Text {
                    text: card.action
                    textFormat: Text.PlainText
                    color: Theme.secondAccent
                    font.underline: button.hovered
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
