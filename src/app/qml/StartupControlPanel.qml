import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The startup panel of the selected item: its state, the outcome of the last
// change, the reason the control gives, the switch where this system can switch the
// item, the note on what a change means and the check again. The colours are the
// same in both schemes.
Item {
    id: panel

    required property SystemComponentsView components

    implicitHeight: column.implicitHeight + 32

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.command
        cornerRadius: 16
    }
    Column {
        id: column
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 12
        Text {
            text: "Автозапуск"
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: "#F4F8FF"
        }
        Text {
            text: "Текущий пользователь"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#C7D9F3"
        }
        Text {
            objectName: "panelState"
            width: parent.width
            text: panel.components.stateText
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: "#F4F8FF"
            wrapMode: Text.Wrap
        }
        Column {
            objectName: "panelResult"
            visible: panel.components.hasResult
            width: parent.width
            spacing: 5
            readonly property color tone: "#" + ("000000" + panel.components.resultColor.toString(16)).slice(-6)
            Text {
                objectName: "panelResultTitle"
                width: parent.width
                text: panel.components.resultTitle
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: parent.tone
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "panelResultMessage"
                width: parent.width
                text: panel.components.resultMessage
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: parent.tone
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "panelReason"
            visible: text.length > 0
            width: parent.width
            text: panel.components.reason
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#C7D9F3"
            wrapMode: Text.Wrap
        }
        Row {
            objectName: "panelBusy"
            visible: panel.components.busy
            spacing: 8
            BusyIndicator {
                width: 16
                height: 16
                running: parent.visible
            }
            Text {
                text: "Изменение и проверка…"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#F4F8FF"
            }
        }
        // "onCommand: true" would read as a signal handler.
        Binding {
            target: switchButton
            property: "onCommand"
            value: true
        }
        WorkspaceButton {
            id: switchButton
            objectName: "panelSwitch"
            visible: panel.components.showsSwitch
            kind: StyleKit.ButtonKind.primary
            enabled: panel.components.switchEnabled
            text: panel.components.switchTitle
            onClicked: panel.components.switchSelected()
        }
        Text {
            objectName: "panelNote"
            width: parent.width
            text: panel.components.actionNote
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#C7D9F3"
            wrapMode: Text.Wrap
        }
        Binding {
            target: checkAgainButton
            property: "onCommand"
            value: true
        }
        WorkspaceButton {
            id: checkAgainButton
            objectName: "panelCheckAgain"
            enabled: panel.components.switchEnabled
            text: "Проверить снова"
            onClicked: panel.components.refresh()
        }
    }
}
