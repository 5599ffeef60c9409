pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The status tab: header with the pause and refresh buttons, the four resource
// tiles, the detail pane of the chosen one, the process controls, the selected
// process's card, the process table and the method disclosure. The screen samples
// only while it exists and is visible; the view model stops the loop while the
// application is inactive.
Item {
    id: screen

    required property SystemStatusView status

    property bool methodExpanded: false


    Component.onCompleted: {
        status.startFresh()
        if (visible)
            status.shown()
    }
    Component.onDestruction: status.hidden()
    onVisibleChanged: visible ? status.shown() : status.hidden()

    Rectangle {
        anchors.fill: parent
        color: Theme.raisedBackground
    }

    Flickable {
        id: scroller
        anchors.fill: parent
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
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    spacing: 4
                    Text {
                        text: "Состояние системы"
                        textFormat: Text.PlainText
                        font.pixelSize: 21
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "measuredText"
                        text: screen.status.measured
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.secondaryText
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                WorkspaceButton {
                    objectName: "pauseButton"
                    id: pause
                    text: screen.status.pauseText
                    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
                    contentItem: Row {
                        spacing: 5
                        Symbol {
                            objectName: "pauseSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: screen.status.pauseSymbol
                            size: 11
                            color: pause.look.labelColor
                        }
                        Text {
                            objectName: "pauseText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: pause.text
                            textFormat: Text.PlainText
                            font: pause.font
                            color: pause.look.labelColor
                        }
                    }
                    ToolTip.text: screen.status.pauseHelp
                    ToolTip.visible: hovered
                    Accessible.name: screen.status.pauseText
                    Accessible.description: screen.status.pauseHelp
                    onClicked: screen.status.toggleLive()
                }
                WorkspaceButton {
                    objectName: "refreshButton"
                    text: "Обновить"
                    enabled: screen.status.refreshEnabled
                    onClicked: screen.status.refresh()
                }
            }

            GridLayout {
                id: tiles
                objectName: "tileGrid"
                Layout.fillWidth: true
                columns: screen.width < 620 ? 2 : 4
                columnSpacing: 10
                rowSpacing: 10
                Repeater {
                    model: screen.status.tiles
                    delegate: AbstractButton {
                        id: tile
                        required property var modelData
                        required property int index
                        readonly property bool chosen: screen.status.resource === modelData.resource
                        readonly property color tone: Theme.color(modelData.accentLight, modelData.accentDark)
                        objectName: "tile" + index
                        Layout.fillWidth: true
                        Layout.minimumWidth: 10
                        Layout.preferredWidth: 10
                        Accessible.name: modelData.title
                        Accessible.description: modelData.value
                        Accessible.selected: chosen
                        onClicked: screen.status.resource = modelData.resource
                        background: WorkspaceSurface {
                            kind: tile.chosen ? StyleKit.SurfaceKind.selected : StyleKit.SurfaceKind.card
                            cornerRadius: 15
                        }
                        leftPadding: 13
                        rightPadding: 13
                        topPadding: 13
                        bottomPadding: 13
                        contentItem: ColumnLayout {
                                spacing: 9
                                RowLayout {
                                    spacing: 5
                                    Symbol {
                                        name: tile.modelData.symbol
                                        size: 11
                                        color: tile.tone
                                    }
                                    Text {
                                        text: tile.modelData.title
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        font.weight: Font.Medium
                                        color: tile.tone
                                    }
                                }
                                Text {
                                    objectName: "tileValue"
                                    Layout.fillWidth: true
                                    text: tile.modelData.value
                                    textFormat: Text.PlainText
                                    font.pixelSize: 20
                                    font.weight: Font.DemiBold
                                    font.family: StyleKit.figureFamily
                                    color: tile.tone
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 12
                                    elide: Text.ElideRight
                                }
                            }
                    }
                }
            }

            SystemMonitorDetail {
                objectName: "monitorDetail"
                Layout.fillWidth: true
                status: screen.status
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Text {
                    text: "Процессы"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                WorkspaceTextField {
                    objectName: "processSearch"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 240
                    placeholderText: "Поиск по имени или PID"
                    text: screen.status.processes.query
                    onTextEdited: screen.status.processes.query = text
                }
                Item {
                    Layout.fillWidth: true
                }
                WorkspacePicker {
                    objectName: "processSort"
                    Layout.preferredWidth: 110
                    model: screen.status.processes.sortTitles
                    currentIndex: screen.status.processes.sort
                    Accessible.name: "Сортировка процессов"
                    onActivated: index => screen.status.processes.sort = index
                }
            }

            Item {
                objectName: "processCard"
                Layout.fillWidth: true
                visible: screen.status.processes.hasSelection && screen.status.processes.selectionFound
                implicitHeight: cardColumn.implicitHeight + 24
                WorkspaceSurface {
                    anchors.fill: parent
                    kind: StyleKit.SurfaceKind.card
                    cornerRadius: 15
                }
                Column {
                    id: cardColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 6
                    TextEdit {
                        objectName: "processCardName"
                        width: parent.width
                        text: screen.status.processes.selectedName
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                        selectionColor: Theme.accent
                        wrapMode: TextEdit.Wrap
                    }
                    TextEdit {
                        objectName: "processCardFacts"
                        width: parent.width
                        text: screen.status.processes.selectedFacts
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: 11
                        font.family: StyleKit.figureFamily
                        color: Theme.primaryText
                        selectionColor: Theme.accent
                        wrapMode: TextEdit.Wrap
                    }
                }
            }
            Text {
                objectName: "processGone"
                visible: screen.status.processes.hasSelection && !screen.status.processes.selectionFound
                text: "Процесс завершился или недоступен в текущем снимке"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.secondaryText
            }

            SystemMonitorProcesses {
                objectName: "processTable"
                Layout.fillWidth: true
                processes: screen.status.processes
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AbstractButton {
                    objectName: "methodDisclosure"
                    Layout.fillWidth: true
                    implicitHeight: contentItem.implicitHeight
                    Accessible.name: screen.status.methodLabel
                    onClicked: screen.methodExpanded = !screen.methodExpanded
                    contentItem: RowLayout {
                        spacing: 6
                        Symbol {
                            name: "chevron.down"
                            size: 10
                            color: Theme.secondaryText
                            rotation: screen.methodExpanded ? 0 : -90
                        }
                        Text {
                            objectName: "methodLabel"
                            Layout.fillWidth: true
                            text: screen.status.methodLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Theme.secondaryText
                        }
                    }
                }
                ColumnLayout {
                    objectName: "methodContent"
                    Layout.fillWidth: true
                    Layout.topMargin: 7
                    visible: screen.methodExpanded
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        text: screen.status.methodText
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "powerLine"
                        Layout.fillWidth: true
                        text: screen.status.powerLine
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: screen.status.warnings
                        delegate: TextEdit {
                            required property string modelData
                            required property int index
                            objectName: "methodWarning" + index
                            Layout.fillWidth: true
                            text: modelData
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            font.pixelSize: 10
                            color: Theme.secondaryText
                            selectionColor: Theme.accent
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
            }
        }
    }
}
