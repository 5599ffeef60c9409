import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The clean tab "files": the categories the fixed targets' report touched on the
// left, each with the size of what can be selected in it, and the opened category
// on the right: the scan's progress while it runs, else its summary, filter, rows,
// state and the report's warnings, with the cleanup footer under it. The category
// and the filter belong to the tab's CleanupScreenState; the selection, the scans
// and the plan to the workspace view model.
Item {
    id: tab

    required property var workspace
    required property CleanupScreenState screen
    // What the reveal buttons call with a path: the uninstaller view model's reveal.
    property var reveal: function (path) {}
    // The file-access strip above the detail pane and the footer under it (shown
    // with a report); the window fills them.
    property Component accessStrip
    property Component footer

    readonly property CleanupRowsList list: rowsList

    // Each showing of the tab starts with the first category and every row.
    Component.onCompleted: screen.startFresh()

    // The report's blocks above the rows come with a new list, and the list would
    // keep its first row in place as they grow, pushing the heading out of view.
    // While the user has not scrolled away from the top since a list was shown
    // anew, the list stays at its top.
    property bool followsTop: true
    Connections {
        target: tab.screen
        function onListShownChanged() {
            if (!tab.screen.listShown) {
                tab.followsTop = true
            } else if (tab.followsTop) {
                rowsList.positionViewAtBeginning()
            }
        }
    }

    Row {
        anchors.fill: parent

        CleanupCategoryColumn {
            id: column
            width: 244
            height: parent.height
            screen: tab.screen
        }
        Rectangle {
            width: 1
            height: parent.height
            color: Theme.separator
        }

        // The detail pane.
        Item {
            id: pane
            width: tab.width - column.width - 1
            height: parent.height

            Loader {
                id: strip
                x: 18
                y: 10
                width: pane.width - 36
                sourceComponent: tab.accessStrip
                height: item ? (item as Item).implicitHeight : 0
            }
            CleanupRowsList {
                id: rowsList
                objectName: "filesRows"
                anchors.top: strip.bottom
                anchors.topMargin: 10
                anchors.bottom: footerLoader.top
                x: 18
                width: pane.width - 36
                rows: tab.screen.rows
                // A new report's rows show together with its blocks above them.
                entriesShown: tab.screen.listShown
                onRevealRequested: path => tab.reveal(path)
                onMovementEnded: tab.followsTop = rowsList.atYBeginning
                // The header and the footer are made by the list from this file, which
                // Qt 6.4 refuses for bound components: this file is not bound.
                // qmllint disable unqualified
                header: Column {
                    width: rowsList.width
                    spacing: 16
                    topPadding: 8
                    bottomPadding: 12
                    // Not while the list is still making this header (its headerItem is
                    // not set yet): the list starts at its top then anyway, and moving it
                    // there would make it make its header again, from inside the first
                    // making, which Qt refuses and then completes twice.
                    onHeightChanged: {
                        if (tab.followsTop && rowsList.headerItem) {
                            rowsList.positionViewAtBeginning()
                        }
                    }
                    WorkspaceHeading {
                        width: parent.width
                        title: tab.screen.title
                        subtitle: "Проверьте каждый файл. Личные данные и непроверенные объекты защищены."
                    }
                    // While the scan runs.
                    Column {
                        visible: tab.screen.scanning
                        width: parent.width
                        spacing: 12
                        CleanupProgressCard {
                            width: parent.width
                            face: tab.screen.progress
                        }
                        WorkspaceButton {
                            objectName: "stopScan"
                            text: "Остановить"
                            onClicked: tab.screen.stop()
                        }
                    }
                    WorkspaceButton {
                        objectName: "firstScan"
                        visible: !tab.screen.scanning && !tab.screen.hasReport && tab.screen.listShown
                        kind: StyleKit.ButtonKind.primary
                        text: "Проверить файлы"
                        onClicked: tab.screen.scan()
                    }
                    // With a report.
                    Column {
                        visible: !tab.screen.scanning && tab.screen.hasReport && tab.screen.listShown
                        width: parent.width
                        spacing: 16
                        CleanupCompactSummary {
                            width: parent.width
                            screen: tab.screen
                        }
                        WorkspaceNote {
                            objectName: "coverageNote"
                            visible: tab.screen.coverageNote.length > 0
                            width: parent.width
                            text: tab.screen.coverageNote
                        }
                        Row {
                            spacing: 14
                            Repeater {
                                model: tab.screen.filterButtons
                                delegate: ToolButton {
                                    id: filterButton
                                    required property var modelData
                                    required property int index
                                    objectName: "filterButton" + filterButton.index
                                    flat: true
                                    padding: 0
                                    contentItem: Text {
                                        text: filterButton.modelData.text
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        color: Theme.secondAccent
                                    }
                                    background: null
                                    onClicked: tab.screen.filter = filterButton.modelData.target
                                }
                            }
                        }
                        Column {
                            objectName: "skipReasons"
                            visible: tab.screen.filter === 2
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: tab.screen.skipReasons
                                delegate: Item {
                                    id: reasonLine
                                    required property var modelData
                                    width: parent.width
                                    implicitHeight: Math.max(reasonTitle.implicitHeight, reasonSize.implicitHeight)
                                    Text {
                                        id: reasonTitle
                                        text: reasonLine.modelData.title
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Theme.secondaryText
                                    }
                                    Text {
                                        id: reasonSize
                                        anchors.right: parent.right
                                        width: Math.min(implicitWidth, reasonLine.width - reasonTitle.implicitWidth - 12)
                                        text: reasonLine.modelData.line
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Theme.secondaryText
                                        horizontalAlignment: Text.AlignRight
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                        }
                        Text {
                            objectName: "filterNote"
                            visible: tab.screen.filter !== 0
                            text: "Фильтр не меняет выбранные файлы и план удаления."
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                        Item {
                            width: parent.width
                            implicitHeight: selectListed.implicitHeight
                            Text {
                                objectName: "shownCount"
                                anchors.verticalCenter: parent.verticalCenter
                                text: tab.screen.shownCountLine
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.secondaryText
                            }
                            ToolButton {
                                id: selectListed
                                objectName: "selectListed"
                                anchors.right: parent.right
                                flat: true
                                padding: 0
                                enabled: tab.screen.selectListedEnabled
                                opacity: enabled ? 1 : 0.45
                                contentItem: Text {
                                    text: "Выбрать доступные"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: Theme.secondAccent
                                }
                                background: null
                                onClicked: tab.screen.rows.toggleVisibleCleanup()
                            }
                        }
                    }
                }
                footer: Column {
                    visible: tab.screen.listShown
                    width: rowsList.width
                    topPadding: 16
                    bottomPadding: 18
                    WorkspaceNote {
                        objectName: "closingNote"
                        width: parent.width
                        text: "Сеансы, документы и неподтверждённые каталоги не выбираются вместе с кэшами. "
                              + "Исключения можно изменить отдельно."
                    }
                }
                // qmllint enable unqualified
            }
            // The first entry an engine makes costs more than the next ones: its fonts and
            // symbols are measured for the first time. One row is made ahead when the tab
            // is made, out of the list, hidden and between frames, and dropped once made,
            // so that the step that shows the first report makes only what it shows. (The
            // list's own file is bound, and Qt 6.4 loads no bound component: it is here.)
            // qmllint disable unqualified
            Loader {
                objectName: "entryAhead"
                visible: false
                asynchronous: true
                sourceComponent: CleanupListEntry {
                    width: rowsList.width
                    rows: tab.screen.rows
                    index: 0
                    kind: "row"
                    category: 0
                    itemId: "ahead"
                    name: "ahead"
                    path: "/ahead"
                    status: "ahead"
                    statusTone: 0
                    reason: "ahead"
                    note: "ahead"
                    personalData: true
                    size: "0"
                    boxSymbol: "square"
                    boxTone: 0
                    boxEnabled: true
                    boxLabel: ""
                    boxValue: ""
                    revealLabel: ""
                    divider: true
                    title: ""
                    detail: ""
                    detailTone: 0
                    chevron: ""
                    expandLabel: ""
                    text: ""
                    warningPath: ""
                }
                onLoaded: active = false
            }
            // qmllint enable unqualified
            Loader {
                id: footerLoader
                objectName: "footerSlot"
                anchors.bottom: parent.bottom
                width: pane.width
                active: tab.screen.hasReport && tab.footer !== null
                sourceComponent: tab.footer
                height: item ? (item as Item).implicitHeight : 0
            }
        }
    }
}
