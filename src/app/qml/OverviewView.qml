pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// The section the window opens with: four cards over the main areas, the one-click
// cleanup and the latest removals. It keeps no state; every value comes from the
// overview's summary of the two view models.
ScrollView {
    id: view

    required property var workspace
    required property OverviewSummary summary

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    ColumnLayout {
        x: 22
        width: view.availableWidth - 44
        spacing: 16

        Item {
            Layout.preferredHeight: 6
        }
        WorkspaceHeading {
            objectName: "overviewHeading"
            Layout.fillWidth: true
            title: "Обзор компьютера"
            subtitle: "Приложения, свободное место и состояние системы в одном месте."
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            rowSpacing: 12
            columnSpacing: 12
            OverviewCard {
                objectName: "diskCard"
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                Layout.preferredWidth: 10
                title: "Диск"
                value: view.summary.diskValue
                detail: "Свободное место · Анализ папок"
                action: "Анализировать диск"
                onPerformed: view.workspace.navigate(WorkspaceFrame.Section.disk)
            }
            OverviewCard {
                objectName: "cleanupCard"
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                Layout.preferredWidth: 10
                title: "Очистка"
                value: view.summary.cleanupValue
                detail: "Объединённая подборка и причины пропусков"
                action: "Открыть результаты"
                onPerformed: {
                    view.workspace.navigate(WorkspaceFrame.Section.clean)
                    view.workspace.selectCleanTab(WorkspaceFrame.CleanTab.smart)
                }
            }
            OverviewCard {
                objectName: "applicationsCard"
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                Layout.preferredWidth: 10
                title: "Приложения"
                value: view.summary.applicationsValue
                detail: "Установленные приложения и связанные файлы"
                action: "Все приложения"
                onPerformed: view.workspace.navigate(WorkspaceFrame.Section.applications)
            }
            OverviewCard {
                objectName: "systemCard"
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                Layout.preferredWidth: 10
                title: "Система"
                value: view.summary.systemValue
                detail: "Текущая загрузка CPU · Состояние компьютера"
                action: "Состояние системы"
                onPerformed: {
                    view.workspace.navigate(WorkspaceFrame.Section.system)
                    view.workspace.selectSystemTab(WorkspaceFrame.SystemTab.status)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Text {
                text: "Умная очистка"
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            WorkspaceButton {
                objectName: "smartCleanupButton"
                text: "Умная очистка"
                kind: StyleKit.ButtonKind.primary
                // Leads to the smart cleanup, which asks for consent; nothing starts here.
                onClicked: view.workspace.openSmartCleanup()
            }
        }
        Text {
            Layout.fillWidth: true
            text: "После подтверждения проверим пересоздаваемые кэши и начнём удалять подходящие объекты во время проверки."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize + 6
        }
        Text {
            Layout.topMargin: 5
            text: "Последние действия"
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        WorkspaceNote {
            objectName: "recentNote"
            Layout.fillWidth: true
            visible: view.summary.showsEmptyNote
            text: "Здесь появятся результаты удаления и обслуживания. Проверки ничего не удаляют."
        }
        Repeater {
            model: view.summary.recentRows
            delegate: RowLayout {
                id: row
                required property var modelData
                objectName: "recentRow"
                Layout.fillWidth: true
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 8
                Symbol {
                    name: "clock.arrow.circlepath"
                    size: 16
                    color: Theme.secondaryText
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        text: row.modelData.date
                        textFormat: Text.PlainText
                        font.weight: Font.Medium
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "recentDetail"
                        text: row.modelData.detail
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
            }
        }
        Item {
            Layout.preferredHeight: 16
        }
    }
}
