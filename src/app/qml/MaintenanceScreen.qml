pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The maintenance section: one row per task with its check box (a task this system
// cannot run says why and cannot be ticked), the note, the progress row while tasks
// run, the three newest results, and the command bar with the count and
// "Продолжить…", which opens the window's confirmation sheet.
Item {
    id: screen

    required property MaintenanceView maintenance


    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 44
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            ColumnLayout {
                id: column
                x: 22
                y: 22
                width: scroller.width - 44
                spacing: 16
                WorkspaceHeading {
                    Layout.fillWidth: true
                    title: "Обслуживание компьютера"
                    subtitle: "Системные задачи запускаются отдельно, только после вашего подтверждения."
                }
                Repeater {
                    model: screen.maintenance.tasks
                    delegate: Item {
                        id: task
                        required property var modelData
                        required property int index
                        // A task whose program this system lacks is shown as the
                        // disabled choice it is; its reason stays legible.
                        readonly property bool available: modelData.unavailableReason === ""
                        objectName: "task" + index
                        Layout.fillWidth: true
                        implicitHeight: taskRow.implicitHeight + 32
                        WorkspaceSurface {
                            anchors.fill: parent
                            kind: StyleKit.SurfaceKind.card
                            cornerRadius: 15
                        }
                        RowLayout {
                            id: taskRow
                            x: 16
                            y: 16
                            width: task.width - 32
                            spacing: 11
                            SelectionMark {
                                objectName: "taskMark"
                                Layout.alignment: Qt.AlignTop
                                symbol: task.modelData.ticked ? "checkmark.square.fill" : "square"
                                enabled: task.modelData.enabled
                                opacity: task.available ? 1 : 0.4
                                label: task.modelData.title
                                value: task.modelData.ticked ? "Выбрано" : "Не выбрано"
                                onClicked: screen.maintenance.setTicked(task.index, !task.modelData.ticked)
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 7
                                Text {
                                    objectName: "taskTitle"
                                    Layout.fillWidth: true
                                    text: task.modelData.title
                                    textFormat: Text.PlainText
                                    font.weight: Font.DemiBold
                                    color: task.available ? Theme.primaryText : Theme.secondaryText
                                    opacity: task.available ? 1 : 0.7
                                    wrapMode: Text.Wrap
                                }
                                Text {
                                    objectName: "taskDescription"
                                    Layout.fillWidth: true
                                    text: task.modelData.description
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.secondaryText
                                    opacity: task.available ? 1 : 0.7
                                    lineHeightMode: Text.FixedHeight
                                    lineHeight: font.pixelSize + 3 + 3
                                    wrapMode: Text.Wrap
                                }
                                Text {
                                    objectName: "taskUnavailable"
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: task.modelData.unavailableReason
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.warningText
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
                WorkspaceNote {
                    Layout.fillWidth: true
                    text: "Обслуживание не удаляет документы и приложения. Не запускайте задачи без причины: результат и возможные ограничения будут сохранены в истории."
                }
                RowLayout {
                    objectName: "maintenanceRunning"
                    visible: screen.maintenance.running
                    Layout.margins: 16
                    BusyIndicator {
                        implicitWidth: 18
                        implicitHeight: 18
                        running: parent.visible
                    }
                    Text {
                        text: "Выполняем выбранные задачи…"
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                    }
                }
                Text {
                    objectName: "recentTitle"
                    visible: screen.maintenance.hasResults
                    text: "Последние результаты"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                Repeater {
                    model: screen.maintenance.recentResults
                    delegate: MaintenanceResultRow {
                        required title
                        required dateText
                        required statusText
                        required statusLight
                        required statusDark
                        objectName: "recentResult"
                        Layout.fillWidth: true
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        Item {
            Layout.fillWidth: true
            Layout.margins: 18
            implicitHeight: bar.implicitHeight + 36
            WorkspaceSurface {
                anchors.fill: parent
                kind: StyleKit.SurfaceKind.command
                cornerRadius: 16
            }
            RowLayout {
                id: bar
                x: 18
                y: 18
                width: parent.width - 36
                Text {
                    objectName: "maintenanceCount"
                    text: screen.maintenance.countText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#C7D9F3"
                }
                Item {
                    Layout.fillWidth: true
                }
                // "onCommand: true" would read as a signal handler.
                Binding {
                    target: proceedButton
                    property: "onCommand"
                    value: true
                }
                WorkspaceButton {
                    id: proceedButton
                    objectName: "maintenanceProceed"
                    kind: StyleKit.ButtonKind.primary
                    text: "Продолжить…"
                    enabled: screen.maintenance.continueEnabled
                    onClicked: screen.maintenance.proceed()
                }
            }
        }
    }
}
