pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The left column of the applications section: the installed applications or the
// leftovers of removed ones (whichever module is current), searched and sorted by
// the view model, one row per entry built as it scrolls into view, and the button
// that picks a bundle by hand. The column keeps no state of its own.
Rectangle {
    id: column

    required property AppState appState
    // Offers pickApplication().
    required property var workspace
    readonly property bool applications: appState.module === Uninstaller.Module.applications
    readonly property var sortOptions: Uninstaller.sortOptions(applications ? Uninstaller.Module.applications
                                                                            : Uninstaller.Module.leftovers)

    implicitWidth: 244
    implicitHeight: 560
    color: Theme.color(0xE8F0FB, 0x0C1725)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 14
            Text {
                objectName: "listTitle"
                text: Uninstaller.moduleTitle(column.applications ? Uninstaller.Module.applications
                                                                  : Uninstaller.Module.leftovers)
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "listCount"
                text: column.appState.listCount
                textFormat: Text.PlainText
                color: Theme.secondaryText
            }
        }
        WorkspaceTextField {
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.margins: 12
            placeholderText: "Поиск приложений"
            Accessible.name: "Поиск приложений"
            text: column.appState.search
            onTextEdited: column.appState.search = text
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 10
            WorkspacePicker {
                objectName: "sortPicker"
                Layout.fillWidth: true
                Accessible.name: "Сортировка"
                model: column.sortOptions.map(order => Uninstaller.sortTitle(order))
                currentIndex: column.sortOptions.indexOf(column.appState.sort)
                onActivated: index => column.appState.sort = column.sortOptions[index]
            }
            AbstractButton {
                id: direction
                objectName: "directionButton"
                implicitWidth: 32
                implicitHeight: 32
                Accessible.name: column.appState.directionTitle
                ToolTip.text: column.appState.directionTitle
                ToolTip.visible: hovered
                onClicked: column.appState.ascending = !column.appState.ascending
                contentItem: Symbol {
                    objectName: "directionSymbol"
                    name: column.appState.ascending ? "arrow.up" : "arrow.down"
                    size: 16
                    color: Theme.primaryText
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10

            WorkspaceSurface {
                anchors.fill: parent
                kind: StyleKit.SurfaceKind.well
                cornerRadius: 14
            }
            ListView {
                id: applicationRows
                objectName: "applicationRows"
                anchors.fill: parent
                anchors.margins: 8
                visible: column.applications
                clip: true
                spacing: 7
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                model: column.applications ? column.appState.filteredApps : null
                // Shown only while there is more than the list holds: a bar the
                // list's length over one row or none reads as an empty control.
                ScrollBar.vertical: ScrollBar {
                    objectName: "applicationsScrollBar"
                    policy: applicationRows.contentHeight > applicationRows.height ? ScrollBar.AlwaysOn
                                                                                   : ScrollBar.AsNeeded
                }
                delegate: ApplicationRow {
                    width: applicationRows.width
                    appState: column.appState
                }
            }
            ListView {
                id: leftoverRows
                objectName: "leftoverRows"
                anchors.fill: parent
                anchors.margins: 8
                visible: !column.applications
                clip: true
                spacing: 7
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                model: column.applications ? null : column.appState.filteredLeftovers
                ScrollBar.vertical: ScrollBar {
                    objectName: "leftoversScrollBar"
                    policy: leftoverRows.contentHeight > leftoverRows.height ? ScrollBar.AlwaysOn
                                                                             : ScrollBar.AsNeeded
                }
                delegate: LeftoverRow {
                    width: leftoverRows.width
                    appState: column.appState
                }
            }
            Text {
                objectName: "emptyNote"
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.topMargin: 28
                visible: column.appState.showsEmptyListNote
                text: "Ничего не найдено"
                textFormat: Text.PlainText
                color: Theme.secondaryText
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            WorkspaceButton {
                objectName: "pickApplication"
                text: "Выбрать приложение…"
                onClicked: column.workspace.pickApplication()
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
