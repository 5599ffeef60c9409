pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The body of the permanent-removal sheet: what goes, the warning, the plan's
// notes, who must quit first, the plan's files (built as they scroll into view)
// and the two buttons. Shown in a SheetHost, which brings the panel and Escape;
// its buttons call the view model, never the host.
Item {
    id: sheet

    required property RemovalConfirmation confirmation
    // The file list starts collapsed each time the sheet is made.
    property bool filesExpanded: false

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 44

    ColumnLayout {
        id: column
        x: 22
        y: 22
        width: sheet.width - 44
        spacing: 0

        RowLayout {
            spacing: 13
            Layout.fillWidth: true
            Item {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Accessible.ignored: true
                AppIcon {
                    objectName: "confirmationIcon"
                    anchors.fill: parent
                    visible: sheet.confirmation.iconPath.length > 0
                    path: sheet.confirmation.iconPath
                }
                Symbol {
                    objectName: "confirmationSymbol"
                    anchors.fill: parent
                    anchors.margins: 5
                    visible: sheet.confirmation.iconPath.length === 0
                    name: sheet.confirmation.fallbackIcon
                    size: 34
                    color: Theme.secondaryText
                }
            }
            ColumnLayout {
                spacing: 5
                Layout.fillWidth: true
                Text {
                    objectName: "confirmationTitle"
                    Layout.fillWidth: true
                    text: sheet.confirmation.title
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "confirmationSummary"
                    Layout.fillWidth: true
                    visible: sheet.confirmation.open
                    text: sheet.confirmation.summary
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            Layout.topMargin: 23
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Symbol {
                    name: "trash"
                    size: 14
                    color: Theme.color(0xA32F2A, 0xFFADA6)
                    Accessible.ignored: true
                }
                Text {
                    objectName: "confirmationWarning"
                    Layout.fillWidth: true
                    text: "Выбранные файлы будут удалены навсегда."
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.color(0xA32F2A, 0xFFADA6)
                    wrapMode: Text.Wrap
                }
            }
            Text {
                Layout.fillWidth: true
                text: "Файлы не попадут в Корзину. Отменить удаление нельзя."
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.primaryText
                wrapMode: Text.Wrap
            }
        }

        Text {
            objectName: "administratorNote"
            Layout.fillWidth: true
            Layout.topMargin: 15
            visible: sheet.confirmation.administratorNote
            text: "При необходимости система запросит пароль администратора для удаления пакета приложения."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "personalDataNote"
            Layout.fillWidth: true
            Layout.topMargin: 15
            visible: sheet.confirmation.personalDataNote
            text: "Будут удалены локальные данные: настройки, сохранённые сеансы и другие личные данные приложения."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        Flickable {
            id: runningArea
            objectName: "runningArea"
            Layout.fillWidth: true
            Layout.topMargin: 15
            Layout.preferredHeight: Math.min(90, runningText.implicitHeight)
            visible: sheet.confirmation.runningText.length > 0
            contentHeight: runningText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: runningArea.contentHeight > runningArea.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            Text {
                id: runningText
                objectName: "runningText"
                width: runningArea.width
                text: sheet.confirmation.runningText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }

        Item {
            objectName: "confirmationFiles"
            visible: sheet.confirmation.open
            Layout.fillWidth: true
            Layout.topMargin: 18
            implicitHeight: filesColumn.implicitHeight

            WorkspaceSurface {
                anchors.fill: parent
                kind: StyleKit.SurfaceKind.card
                cornerRadius: 15
            }
            ColumnLayout {
                id: filesColumn
                width: parent.width
                spacing: 0
                AbstractButton {
                    id: filesToggle
                    objectName: "filesToggle"
                    Layout.fillWidth: true
                    leftPadding: 13
                    rightPadding: 13
                    topPadding: 11
                    bottomPadding: 11
                    implicitHeight: Math.max(42, implicitContentHeight + 22)
                    Accessible.name: "Выбранные файлы"
                    Accessible.description: sheet.filesExpanded ? "Развёрнуто. Скрыть список файлов"
                                                                : "Свёрнуто. Показать список файлов"
                    onClicked: sheet.filesExpanded = !sheet.filesExpanded
                    contentItem: RowLayout {
                            spacing: 9
                            Text {
                                text: "Выбранные файлы"
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: Theme.primaryText
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Text {
                                objectName: "filesCount"
                                text: sheet.confirmation.fileCount
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.secondaryText
                            }
                            Symbol {
                                objectName: "filesChevron"
                                name: sheet.filesExpanded ? "chevron.up" : "chevron.down"
                                size: 13
                                color: Theme.secondaryText
                            }
                    }
                }
                ListView {
                    id: files
                    objectName: "confirmationFileList"
                    visible: sheet.filesExpanded
                    Layout.fillWidth: true
                    Layout.leftMargin: 13
                    Layout.rightMargin: 13
                    Layout.bottomMargin: 2
                    // Bounded before a row is measured: a list 0 high makes no row, so
                    // its content would never get a height; one as high as its content
                    // would make every row. It shrinks to a short plan's rows once made
                    // (whole points: the layout rounds, and a bar would show for less).
                    Layout.preferredHeight: count === 0 ? 0 : Math.min(250, contentHeight > 0 ? Math.ceil(contentHeight) : 250)
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: sheet.filesExpanded ? sheet.confirmation.files : null
                    ScrollBar.vertical: ScrollBar {
                        objectName: "filesScrollBar"
                        policy: files.contentHeight > files.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                    }
                    // Placed by hand, not by a positioner or a layout: those settle
                    // their height a frame later, and a row without a height makes the
                    // list create every one of its 100,000 rows to fill the view.
                    delegate: Item {
                        id: fileRow
                        required property string name
                        required property string path
                        required property string symbol
                        width: files.width
                        implicitHeight: pathLine.y + pathLine.height + 12
                        Rectangle {
                            width: fileRow.width
                            height: 1
                            color: Theme.separator
                        }
                        Symbol {
                            x: 0
                            y: 14
                            width: 16
                            height: 16
                            name: fileRow.symbol
                            size: 16
                            color: Theme.secondaryText
                            Accessible.ignored: true
                        }
                        Text {
                            id: nameLine
                            objectName: "fileName"
                            x: 25
                            y: 13
                            width: fileRow.width - 25
                            text: fileRow.name
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.primaryText
                            wrapMode: Text.Wrap
                        }
                        SelectablePathText {
                            id: pathLine
                            x: 25
                            y: nameLine.y + nameLine.height + 3
                            width: fileRow.width - 25
                            text: fileRow.path
                            wraps: true
                        }
                    }
                }
            }
        }

        // What the removal waits for while the buttons are greyed.
        Text {
            objectName: "removalWaitNote"
            Layout.fillWidth: true
            Layout.topMargin: 18
            visible: sheet.confirmation.waitNote.length > 0
            text: sheet.confirmation.waitNote
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }

        Item {
            Layout.fillWidth: true
            Layout.topMargin: 23
            implicitHeight: buttons.implicitHeight + 36
            WorkspaceCommandZone {
                anchors.fill: parent
            }
            RowLayout {
                id: buttons
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 9
                Item {
                    Layout.fillWidth: true
                }
                BusyIndicator {
                    objectName: "removalProgress"
                    visible: sheet.confirmation.removing
                    running: visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                }
                // "onCommand: true" would read as a signal handler.
                Binding {
                    target: cancelButton
                    property: "onCommand"
                    value: true
                }
                WorkspaceButton {
                    id: cancelButton
                    objectName: "cancelRemoval"
                    text: "Отмена"
                    kind: StyleKit.ButtonKind.normal
                    focusPolicy: Qt.NoFocus
                    enabled: !sheet.confirmation.removing
                    onClicked: sheet.confirmation.cancel()
                }
                WorkspaceButton {
                    objectName: "confirmRemoval"
                    text: sheet.confirmation.confirmTitle
                    kind: StyleKit.ButtonKind.destructive
                    focusPolicy: Qt.NoFocus
                    enabled: sheet.confirmation.confirmEnabled
                    onClicked: sheet.confirmation.confirm()
                }
            }
        }
    }
}
