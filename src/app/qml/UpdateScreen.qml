import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// A newer build exists: the blocking screen of a required update (`requiredUpdate`), or
// the sheet of a recommended one. Everything it shows comes from the gate.
Item {
    id: screen

    required property UpdateGate gate
    property bool requiredUpdate: false
    readonly property real maximumWidth: requiredUpdate ? 560 : 520

    implicitWidth: stack.implicitWidth
    implicitHeight: stack.implicitHeight

    WorkspaceBackdrop {
        anchors.fill: parent
        visible: screen.requiredUpdate
    }

    ColumnLayout {
        id: stack
        objectName: "updateStack"
        anchors.centerIn: parent
        width: Math.min(screen.maximumWidth, Math.max(0, screen.width)) - 80
        spacing: 20

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "arrow.down.circle"
            size: 44
            color: Theme.accent
        }
        Text {
            objectName: "updateTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: screen.requiredUpdate ? "Необходимо обновить Sorvel" : "Доступно обновление Sorvel"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 22
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            objectName: "updateVersion"
            Layout.fillWidth: true
            visible: screen.gate.hasPolicy
            horizontalAlignment: Text.AlignHCenter
            text: "Версия " + screen.gate.latestVersion
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        ScrollView {
            id: messageScroll
            objectName: "updateMessageScroll"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(180, message.implicitHeight)
            visible: screen.gate.hasPolicy && screen.gate.hasPolicyMessage
            clip: true
            ScrollBar.vertical.policy: message.implicitHeight > 180 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            contentWidth: availableWidth
            Text {
                id: message
                objectName: "updateMessage"
                width: messageScroll.availableWidth
                horizontalAlignment: Text.AlignHCenter
                text: screen.gate.policyMessage
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.primaryText
            }
        }
        Text {
            objectName: "updateRequiredNote"
            Layout.fillWidth: true
            visible: screen.requiredUpdate
            horizontalAlignment: Text.AlignHCenter
            text: "Для продолжения работы установите новую версию со страницы загрузки."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.primaryText
        }
        Text {
            objectName: "updateStatus"
            Layout.fillWidth: true
            visible: screen.gate.hasStatus
            horizontalAlignment: Text.AlignHCenter
            text: screen.gate.status
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.secondaryText
            Accessible.name: screen.gate.status
        }
        Row {
            objectName: "updateButtons"
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            WorkspaceButton {
                objectName: "downloadButton"
                text: "Скачать обновление"
                kind: StyleKit.ButtonKind.primary
                onClicked: screen.gate.openDownload()
            }
            WorkspaceButton {
                objectName: "retryButton"
                text: screen.gate.checking ? "Проверяем…" : "Повторить проверку"
                enabled: !screen.gate.checking
                onClicked: screen.gate.checkManually()
            }
            WorkspaceButton {
                objectName: "laterButton"
                text: screen.requiredUpdate ? "Завершить Sorvel" : "Позже"
                onClicked: {
                    if (screen.requiredUpdate) {
                        Qt.quit()
                    } else {
                        screen.gate.dismissSheet()
                    }
                }
            }
        }
    }
}
