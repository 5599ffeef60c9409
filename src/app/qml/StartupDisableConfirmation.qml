import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The sheet's content before a startup item is switched off: the item as the panel
// showed it, what the change does, and the two answers.
Item {
    id: sheet

    required property SystemComponentsView components

    implicitWidth: 470
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: sheet.width - 48
        spacing: 16
        Text {
            text: "Отключить автозапуск?"
            textFormat: Text.PlainText
            font.pixelSize: 21
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        TextEdit {
            objectName: "confirmationName"
            Layout.fillWidth: true
            text: sheet.components.confirmingName
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primaryText
            wrapMode: TextEdit.Wrap
        }
        TextEdit {
            objectName: "confirmationLabel"
            Layout.fillWidth: true
            text: sheet.components.confirmingLabel
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.pixelSize: 12
            font.family: "monospace"
            color: Theme.primaryText
            wrapMode: TextEdit.Wrap
        }
        TextEdit {
            objectName: "confirmationPath"
            Layout.fillWidth: true
            text: sheet.components.confirmingPath
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.pixelSize: 12
            font.family: "monospace"
            color: Theme.primaryText
            wrapMode: TextEdit.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: "Изменение касается только текущего пользователя. Будущий автозапуск будет отключён; уже работающий процесс не завершается. Файл компонента остаётся на диске."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            WorkspaceButton {
                objectName: "confirmationCancel"
                text: "Отмена"
                onClicked: sheet.components.cancelDisable()
            }
            WorkspaceButton {
                objectName: "confirmationConfirm"
                kind: StyleKit.ButtonKind.destructive
                text: "Отключить автозапуск"
                onClicked: sheet.components.confirmDisable()
            }
        }
    }
}
