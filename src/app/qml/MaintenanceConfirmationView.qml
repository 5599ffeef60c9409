pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// The body of the maintenance confirmation sheet: the heading, one card per
// planned task in plan order (scrolling past 280 px), the note on skipped tasks
// and the button row. Shown in a SheetHost, which brings the panel and Escape.
Item {
    id: sheet

    required property MaintenanceConfirmationState confirmation

    implicitWidth: 520
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: sheet.width
        spacing: 0

        WorkspaceHeading {
            Layout.fillWidth: true
            Layout.margins: 22
            Layout.bottomMargin: 14
            title: "Выполнить обслуживание?"
            subtitle: "Будут запущены только перечисленные системные задачи."
        }
        Flickable {
            id: tasks
            objectName: "maintenanceTasks"
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.preferredHeight: Math.min(280, contentHeight)
            contentHeight: cards.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: tasks.contentHeight > tasks.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            Column {
                id: cards
                width: tasks.width
                spacing: 8
                Repeater {
                    model: sheet.confirmation.cards
                    delegate: Item {
                        id: card
                        required property var modelData
                        width: cards.width
                        implicitHeight: cardText.implicitHeight + 24
                        WorkspaceSurface {
                            anchors.fill: parent
                            kind: StyleKit.SurfaceKind.card
                            cornerRadius: 15
                        }
                        Column {
                            id: cardText
                            x: 14
                            y: 12
                            width: card.width - 28
                            spacing: 4
                            Text {
                                objectName: "taskTitle"
                                width: parent.width
                                text: card.modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.primaryText
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "taskDescription"
                                width: parent.width
                                text: card.modelData.description
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }
        WorkspaceNote {
            objectName: "maintenanceNote"
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 14
            text: "Задачи, требующие недоступных прав, будут пропущены. Если задача недоступна или завершится "
                  + "с ошибкой, причина появится в истории."
        }
        WorkspaceCommandZone {
            Layout.fillWidth: true
            Layout.margins: 14
            Layout.preferredHeight: buttons.implicitHeight + 24
            RowLayout {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                // "onCommand: true" would read as a signal handler.
                Binding {
                    target: cancelButton
                    property: "onCommand"
                    value: true
                }
                WorkspaceButton {
                    id: cancelButton
                    objectName: "maintenanceCancel"
                    text: "Отмена"
                    onClicked: sheet.confirmation.cancel()
                }
                WorkspaceButton {
                    objectName: "maintenanceRun"
                    kind: StyleKit.ButtonKind.primary
                    text: "Выполнить"
                    enabled: sheet.confirmation.canRun
                    onClicked: sheet.confirmation.run()
                }
            }
        }
    }
}
