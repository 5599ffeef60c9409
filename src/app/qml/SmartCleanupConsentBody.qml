import QtQuick
import Sorvel

// What the consent sheet says and its two buttons; neither is ever disabled here,
// every guard is the view model's.
Column {
    id: body

    required property var workspace

    padding: 24
    spacing: 16
    width: 500

    Row {
        spacing: 8
        Symbol {
            name: "sparkles"
            size: 20
            color: Theme.accent
        }
        Text {
            objectName: "consentTitle"
            text: "Начать умную очистку?"
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.color(0x172C4A, 0xF3F7FC)
        }
    }
    Text {
        objectName: "consentText"
        width: body.width - 48
        text: "Подходящие пересоздаваемые кэши будут удаляться навсегда во время проверки. Они не попадут в Корзину; "
              + "отменить выполненное удаление нельзя."
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.color(0x172C4A, 0xF3F7FC)
        wrapMode: Text.Wrap
        lineHeightMode: Text.FixedHeight
        lineHeight: font.pixelSize + 6
    }
    WorkspaceNote {
        width: body.width - 48
        text: "Проверяем пересоздаваемые кэши программ. Используемые, защищённые и исключённые объекты сохраняем. "
              + "Объекты, требующие ручного выбора, не удаляем автоматически."
    }
    Text {
        objectName: "consentWarning"
        width: body.width - 48
        text: "Для некоторых точных пересоздаваемых кэшей система не позволяет полностью проверить использование. "
              + "Их удаление может прервать работу программы. Такие удаления будут отдельно отмечены в отчёте."
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.warningText
        wrapMode: Text.Wrap
        lineHeightMode: Text.FixedHeight
        lineHeight: font.pixelSize + 3
    }
    Item {
        width: body.width - 48
        implicitHeight: start.implicitHeight
        WorkspaceButton {
            objectName: "consentCancel"
            text: "Отмена"
            onClicked: body.workspace.smartCleanupConsent = false
        }
        WorkspaceButton {
            id: start
            objectName: "consentStart"
            anchors.right: parent.right
            kind: StyleKit.ButtonKind.primary
            text: "Начать очистку"
            onClicked: body.workspace.startSmartCleanup()
        }
    }
}
