import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The section "disk": the sidebar of the chosen folder and its measured folders;
// beside it the heading, the folder, the scan's progress, and once measured the
// cards, the map of the largest folders and the large files of the same scan as
// cleanup rows, with the cleanup footer under them while their report is present.
// The workspace view model owns all of it; the disk view model reads and calls it.
Item {
    id: screen

    required property DiskView disk
    // What the reveal buttons and the map's tiles call with a path: the
    // uninstaller view model's reveal.
    property var reveal: function (path) {}

    readonly property CleanupRowsList list: rows

    // The header grows and shrinks above the rows as a scan starts, is measured or
    // stops, and the list would keep its first row in place, pushing the heading out
    // of view. While the user has not scrolled away from the top since the last
    // change of the screen, the list stays at its top.
    property bool followsTop: true
    Connections {
        target: screen.disk
        function onChanged() {
            screen.followsTop = true
        }
    }

    Row {
        anchors.fill: parent

        DiskSidebar {
            id: sidebar
            width: 244
            height: parent.height
            disk: screen.disk
        }
        Rectangle {
            width: 1
            height: parent.height
            color: Theme.separator
        }

        Item {
            id: main
            width: screen.width - sidebar.width - 1
            height: parent.height

            CleanupRowsList {
                id: rows
                objectName: "diskRows"
                anchors.top: parent.top
                anchors.bottom: footer.top
                x: 18
                width: main.width - 36
                rows: screen.disk.candidates
                // The large files are listed while their report is in, a few rows per
                // turn when they are made anew, and shown once all are in and the
                // measurement's blocks are shown too: they belong to those blocks.
                // (The rows are a plain item model, which this Qt's lint does not know.)
                // qmllint disable type
                model: screen.disk.hasCleanupReport ? screen.disk.candidateRows : null
                // qmllint enable type
                spacing: 16
                // qmllint disable unqualified
                delegate: CleanupListEntry {
                    visible: screen.disk.showsCandidates && screen.disk.candidatesListed
                    width: ListView.view.width
                    rows: screen.disk.candidates
                    onRevealRequested: path => screen.reveal(path)
                }
                // qmllint enable unqualified
                onRevealRequested: path => screen.reveal(path)
                onMovementEnded: screen.followsTop = rows.atYBeginning
                // The header and the footer are made by the list from this file, which
                // Qt 6.4 refuses for bound components: this file is not bound.
                // qmllint disable unqualified
                header: Column {
                    width: rows.width
                    spacing: 16
                    topPadding: 18
                    bottomPadding: 16
                    // Not while the list is still making this header (its headerItem is
                    // not set yet): the list starts at its top then anyway, and moving it
                    // there would make it make its header again, from inside the first
                    // making, which Qt refuses and then completes twice.
                    onHeightChanged: {
                        if (screen.followsTop && rows.headerItem) {
                            rows.positionViewAtBeginning()
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 12
                        WorkspaceHeading {
                            width: parent.width - analyze.width - parent.spacing
                            title: "Анализ диска"
                            subtitle: "Крупные папки и файлы. Карта помогает просмотреть данные; удаление требует отдельного выбора."
                        }
                        WorkspaceButton {
                            id: analyze
                            objectName: "analyze"
                            kind: StyleKit.ButtonKind.primary
                            text: "Анализировать"
                            enabled: !screen.disk.scanning
                            onClicked: screen.disk.analyze()
                        }
                    }
                    Item {
                        width: parent.width
                        height: rootLine.height + 24
                        WorkspaceSurface {
                            anchors.fill: parent
                            kind: StyleKit.SurfaceKind.control
                            cornerRadius: 15
                        }
                        Row {
                            id: rootLine
                            x: 12
                            y: 12
                            width: parent.width - 24
                            height: Math.max(rootPath.implicitHeight, chooseRoot.implicitHeight)
                            spacing: 8
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "folder"
                                size: 14
                                color: Theme.secondaryText
                            }
                            SelectablePathText {
                                id: rootPath
                                objectName: "rootPath"
                                anchors.verticalCenter: parent.verticalCenter
                                width: rootLine.width - 14 - chooseRoot.width - 2 * rootLine.spacing
                                text: screen.disk.rootPath
                                pixelSize: 12
                            }
                            WorkspaceButton {
                                id: chooseRoot
                                objectName: "chooseRoot"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Выбрать папку…"
                                onClicked: screen.disk.chooseFolder()
                            }
                        }
                    }
                    Item {
                        objectName: "scanProgress"
                        visible: screen.disk.scanning
                        width: parent.width
                        height: visible ? progressLine.height + 32 : 0
                        Row {
                            id: progressLine
                            x: 16
                            y: 16
                            width: parent.width - 32
                            height: stop.implicitHeight
                            spacing: 8
                            BusyIndicator {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18
                                height: 18
                                running: screen.disk.scanning
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: progressLine.width - 18 - stop.width - 2 * progressLine.spacing
                                text: "Измеряем папки и проверяем файлы…"
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                            WorkspaceButton {
                                id: stop
                                objectName: "stopScan"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Остановить"
                                onClicked: screen.disk.stop()
                            }
                        }
                    }
                    WorkspaceNote {
                        objectName: "beforeScan"
                        visible: !screen.disk.hasReport && !screen.disk.scanning
                        width: parent.width
                        text: "Выберите папку и запустите анализ. Размеры и карта появятся после фактического измерения."
                    }
                    // The measurement's blocks; the large files follow as the list's rows.
                    Column {
                        objectName: "diskReport"
                        visible: screen.disk.hasReport
                        width: parent.width
                        spacing: 16
                        Row {
                            width: parent.width
                            spacing: 12
                            Repeater {
                                model: screen.disk.cards
                                delegate: WorkspaceCard {
                                    required property var modelData
                                    objectName: "diskCard"
                                    width: (rows.width - 24) / 3
                                    title: modelData.title
                                    value: modelData.value
                                    detail: modelData.detail
                                    tone: modelData.accent ? Theme.accent : "transparent"
                                }
                            }
                        }
                        Text {
                            text: "Крупные папки"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                        }
                        DiskMap {
                            objectName: "diskMap"
                            width: parent.width
                            height: implicitHeight
                            map: screen.disk.map
                            onRevealRequested: path => screen.reveal(path)
                        }
                        WorkspaceNote {
                            objectName: "mapNote"
                            width: parent.width
                            text: "Карта показывает измеренную часть выбранной папки. Нажмите на папку, чтобы открыть её в файловом менеджере. Защищённые файлы не доступны для удаления."
                        }
                        Text {
                            text: "Крупные файлы · Ручной выбор"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                        }
                    }
                }
                footer: Column {
                    width: rows.width
                    spacing: 6
                    topPadding: screen.disk.noCandidates ? 0 : 2
                    bottomPadding: 18
                    Text {
                        objectName: "noCandidates"
                        visible: screen.disk.noCandidates
                        x: 12
                        width: parent.width - 24
                        topPadding: 12
                        bottomPadding: 12
                        text: "Подходящие файлы не найдены"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.secondaryText
                    }
                    Repeater {
                        model: screen.disk.warnings
                        delegate: Text {
                            required property string modelData
                            objectName: "diskWarning"
                            width: rows.width
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.warningText
                            wrapMode: Text.Wrap
                            lineHeightMode: Text.FixedHeight
                            lineHeight: font.pixelSize + 3
                        }
                    }
                }
                // qmllint enable unqualified
            }

            // The cleanup footer of the disk mode, while the scan's cleanup part is in.
            CleanupFooter {
                id: footer
                objectName: "diskFooter"
                anchors.bottom: parent.bottom
                width: main.width
                visible: screen.disk.hasCleanupReport
                height: visible ? implicitHeight : 0
                face: screen.disk.footer
            }
        }
    }
}
