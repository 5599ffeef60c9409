pragma ComponentBehavior: Bound
import QtQuick
import Sorvel

// Why selectable items still wait for the user's choice: one group per reason with
// its title, explanation and size line. Nothing at all without groups.
Item {
    id: card

    // {title, explanation, detail} per group, in the order given.
    required property var groups

    visible: groups.length > 0
    implicitHeight: visible ? column.implicitHeight + 26 : 0

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: column
        x: 13
        y: 13
        width: card.width - 26
        spacing: 12
        Text {
            text: "Почему требуется ваш выбор"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Repeater {
            model: card.groups
            delegate: Column {
                id: group
                required property var modelData
                width: column.width
                spacing: 4
                Text {
                    objectName: "reasonTitle"
                    width: parent.width
                    text: group.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: group.modelData.explanation
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "reasonDetail"
                    width: parent.width
                    text: group.modelData.detail
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
