import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// The body of the cleanup confirmation sheet: the heading, one scrolling list at
// most 390 px high (the warning, the card of skipped items with its disclosure,
// the plan's notes, the plan's items, each row made as it scrolls into view, and
// the closing note), and the button row. Shown in a SheetHost, which brings the
// panel and Escape; the buttons call the sheet's state, never the host.
Item {
    id: sheet

    required property CleanupConfirmationState confirmation

    implicitWidth: 520
    implicitHeight: column.implicitHeight

    // Rows that come in at once (a new sheet's plan, the skipped card opened) are laid
    // out and made in the step that brings them, so that the next frame only draws them.
    Connections {
        // The linter does not know the rows model for the QObject it is.
        // qmllint disable type
        target: sheet.confirmation.rows
        // qmllint enable type
        function onRowsCame() {
            column.ensurePolished()
            list.forceLayout()
        }
    }

    ColumnLayout {
        id: column
        width: sheet.width
        spacing: 0

        WorkspaceHeading {
            Layout.fillWidth: true
            Layout.margins: 22
            Layout.bottomMargin: 14
            title: sheet.confirmation.title
            subtitle: sheet.confirmation.subtitle
        }

        ListView {
            id: list
            objectName: "planList"
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.preferredHeight: Math.min(390, contentHeight)
            model: sheet.confirmation.rows
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            // The list builds its header, footer and delegates in its own context;
            // this file is not bound, so that they may reach the sheet.
            // qmllint disable unqualified
            // Placed by bindings, not by a positioner or a layout, which follow only at
            // the next polish: a body made ahead takes its plan in one step, and the list
            // places its start by the header's height as the plan's rows come in.
            header: Item {
                width: list.width
                height: sheet.confirmation.showsWarning ? warningDetail.y + warningDetail.height + 12 : 0
                Item {
                    id: warningLine
                    visible: sheet.confirmation.showsWarning
                    width: parent.width
                    height: Math.max(warningSymbol.implicitHeight, warningText.implicitHeight)
                    Symbol {
                        id: warningSymbol
                        anchors.verticalCenter: parent.verticalCenter
                        name: "trash"
                        size: 14
                        color: Theme.color(0xA32F2A, 0xFFADA6)
                        Accessible.ignored: true
                    }
                    Text {
                        id: warningText
                        objectName: "planWarning"
                        anchors.verticalCenter: parent.verticalCenter
                        x: warningSymbol.width + 6
                        width: parent.width - x
                        text: "Файлы не попадут в Корзину."
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.color(0xA32F2A, 0xFFADA6)
                        wrapMode: Text.Wrap
                    }
                }
                Text {
                    id: warningDetail
                    objectName: "planWarningDetail"
                    visible: sheet.confirmation.showsWarning
                    y: warningLine.height
                    width: parent.width
                    topPadding: 4
                    text: "Отменить удаление нельзя. Проверьте точный список: в него не добавятся другие файлы."
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            // Nearly every row is a file of the plan (or, with the card open, a skipped
            // item): a row makes only its own kind's form, and the path is a plain
            // text until the pointer is on it.
            delegate: Item {
                id: entry
                required property string kind
                required property string itemID
                required property string name
                required property string path
                required property string size
                required property string message
                required property string text
                required property string removeLabel
                required property bool first
                required property bool last

                readonly property Item formItem: form.item as Item
                width: list.width
                implicitHeight: (formItem ? formItem.implicitHeight : 0)
                                + (kind === "skipped" ? 16 : kind === "item" ? 1 : 0)
                                + (last ? 12 : 0)
                height: implicitHeight

                CleanupConfirmationCardSlice {
                    visible: entry.kind !== "note"
                    width: parent.width
                    height: parent.height - (entry.last && entry.kind !== "note" ? 12 : 0)
                    first: entry.first
                    last: entry.last
                }

                Loader {
                    id: form
                    width: parent.width
                    sourceComponent: entry.kind === "item" ? itemForm
                                     : entry.kind === "skipped" ? skippedForm
                                     : entry.kind === "note" ? noteForm
                                     : skippedHeaderForm
                }

                // The card of skipped items: its label and disclosure.
                Component {
                    id: skippedHeaderForm
                    AbstractButton {
                        objectName: "skippedToggle"
                        width: entry.width
                        leftPadding: 13
                        rightPadding: 13
                        topPadding: 11
                        bottomPadding: 11
                        implicitHeight: Math.max(40, implicitContentHeight + 22)
                        Accessible.name: entry.text
                        Accessible.description: sheet.confirmation.rows.skippedExpanded ? "Развёрнуто" : "Свёрнуто"
                        onClicked: sheet.confirmation.rows.toggleSkipped()
                        contentItem: RowLayout {
                            spacing: 8
                            Symbol {
                                name: sheet.confirmation.rows.skippedExpanded ? "chevron.down" : "chevron.right"
                                size: 11
                                color: Theme.secondaryText
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "skippedLabel"
                                Layout.fillWidth: true
                                text: entry.text
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.primaryText
                            }
                        }
                        background: null
                    }
                }
                Component {
                    id: skippedForm
                    Item {
                        width: entry.width
                        implicitHeight: skippedTexts.implicitHeight
                        Column {
                            id: skippedTexts
                            x: 13
                            y: 8
                            width: parent.width - 26
                            spacing: 2
                            Text {
                                objectName: "skippedName"
                                width: parent.width
                                text: entry.name
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Theme.secondaryText
                                elide: Text.ElideRight
                            }
                            CleanupRowPath {
                                objectName: "skippedPath"
                                width: parent.width
                                text: entry.path
                                wraps: false
                                pixelSize: 11
                            }
                            Text {
                                objectName: "skippedMessage"
                                width: parent.width
                                text: entry.message
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
                Component {
                    id: noteForm
                    WorkspaceNote {
                        objectName: "planNote"
                        width: entry.width
                        text: entry.text
                    }
                }
                // A file of the plan.
                Component {
                    id: itemForm
                    Item {
                        width: entry.width
                        implicitHeight: Math.max(itemTexts.implicitHeight, removeButton.implicitHeight) + 20
                        Symbol {
                            x: 13
                            y: 10
                            name: "doc.text"
                            size: 14
                            color: Theme.secondaryText
                            Accessible.ignored: true
                        }
                        Column {
                            id: itemTexts
                            x: 13 + 14 + 10
                            y: 10
                            width: sizeText.x - 10 - x
                            spacing: 2
                            Text {
                                objectName: "planItemName"
                                width: parent.width
                                text: entry.name
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: Theme.primaryText
                                elide: Text.ElideRight
                            }
                            CleanupRowPath {
                                objectName: "planItemPath"
                                width: parent.width
                                text: entry.path
                                wraps: false
                                pixelSize: 12
                            }
                        }
                        Text {
                            id: sizeText
                            objectName: "planItemSize"
                            x: removeButton.x - 10 - width
                            y: 10
                            text: entry.size
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                        ToolButton {
                            id: removeButton
                            objectName: "planItemRemove"
                            x: parent.width - 13 - width
                            y: 10
                            flat: true
                            padding: 2
                            enabled: sheet.confirmation.removeEnabled
                            opacity: enabled ? 1 : 0.45
                            Accessible.name: entry.removeLabel
                            ToolTip.visible: hovered
                            ToolTip.text: "Убрать из плана"
                            contentItem: Symbol {
                                name: "minus.circle"
                                size: 15
                                color: Theme.secondaryText
                            }
                            background: null
                            onClicked: sheet.confirmation.remove(entry.itemID)
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            x: 13
                            width: parent.width - 26
                            height: 1
                            color: Theme.separator
                        }
                    }
                }
            }
            footer: Column {
                width: list.width
                topPadding: sheet.confirmation.showsClosingNote ? 4 : 0
                bottomPadding: 4
                WorkspaceNote {
                    objectName: "planClosingNote"
                    visible: sheet.confirmation.showsClosingNote
                    width: parent.width
                    text: "Перед удалением Sorvel повторно проверит доступ и состояние файлов. Изменившиеся и "
                          + "используемые объекты будут пропущены."
                }
            }
            // qmllint enable unqualified
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.preferredHeight: 1
            color: Theme.separator
        }

        WorkspaceCommandZone {
            id: zone
            Layout.fillWidth: true
            Layout.margins: 14
            Layout.preferredHeight: buttons.implicitHeight + 24
            RowLayout {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                BusyIndicator {
                    objectName: "planProgress"
                    visible: sheet.confirmation.showsProgress
                    running: visible
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                // "onCommand: true" would read as a signal handler.
                Binding {
                    target: cancelButton
                    property: "onCommand"
                    value: true
                }
                WorkspaceButton {
                    id: cancelButton
                    objectName: "planCancel"
                    text: sheet.confirmation.cancelText
                    enabled: sheet.confirmation.cancelEnabled
                    onClicked: sheet.confirmation.cancel()
                }
                WorkspaceButton {
                    objectName: "planDelete"
                    kind: StyleKit.ButtonKind.destructive
                    text: "Удалить навсегда"
                    enabled: sheet.confirmation.deleteEnabled
                    onClicked: sheet.confirmation.execute()
                }
            }
        }
    }
}
