import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The right-hand column of the applications section: for the selected entry one
// list (made anew for every entry, so it starts at the top with its groups
// collapsed) of the header items, the related-file rows and the notes below them;
// the hint that more lies below; the command bar. Without a selection, the
// invitation to choose an application, which the workspace's picker answers.
Item {
    id: column

    required property AppState appState
    required property ApplicationDetail detail
    // The workspace view model: its pickApplication() opens the picker.
    required property var workspace
    // Whether content lies below the visible part of the list; false for a new entry.
    property bool hasMore: false

    implicitWidth: 560
    implicitHeight: 720

    // A new entry's list is made once its rows are in: the entry changes before
    // the rows are reset, and a list made then would build its rows twice. The old
    // list lets go of the rows first, so their reset does not rebuild it on its way out.
    Connections {
        target: column.detail
        function onEntryChanged() {
            column.hasMore = false
            if (entryList.item) {
                entryList.item.model = null
            }
            entryList.active = false
        }
    }
    Connections {
        target: column.appState.relatedFiles
        function onModelReset() {
            if (!entryList.active) {
                entryList.active = Qt.binding(() => column.detail.hasSelection)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: column.detail.hasSelection

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Loader {
                id: entryList
                // One list per entry: made anew when the entry changes. (Qt 6.4 refuses
                // bound components in a loader, so the file cannot declare them bound.)
                // qmllint disable unqualified
                anchors.fill: parent
                active: column.detail.hasSelection
                sourceComponent: ListView {
                    id: list
                    objectName: "detailList"
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    // Only the rows in view are made: opening a large group makes
                    // them in the frame that shows it, and a buffer beyond them
                    // would be made in that same frame too.
                    cacheBuffer: 0
                    model: column.appState.relatedFiles
                    spacing: column.detail.flat ? 12 : 0
                    readonly property real distanceBelow: originY + contentHeight - contentY - height
                    onDistanceBelowChanged: column.hasMore = column.detail.hasContentBelow(distanceBelow, height)
                    onHeightChanged: column.hasMore = column.detail.hasContentBelow(distanceBelow, height)
                    ScrollBar.vertical: ScrollBar {
                        policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                    }
                    // The category groups share one card, between the header and the
                    // footer; the flat list's rows carry none.
                    WorkspaceSurface {
                        objectName: "categoryCard"
                        parent: list.contentItem
                        z: -1
                        visible: !column.detail.flat && list.count > 0 && height > 0
                        x: 18
                        y: list.headerItem ? list.headerItem.y + list.headerItem.height : 0
                        width: list.width - 36
                        height: list.footerItem ? list.footerItem.y - y : 0
                        kind: StyleKit.SurfaceKind.card
                        cornerRadius: 15
                    }
                    header: DetailHeader {
                        width: list.width
                        detail: column.detail
                    }
                    delegate: RelatedFileRow {
                        x: 18
                        width: list.width - 36
                        rows: column.appState.relatedFiles
                        grouped: !column.detail.flat
                    }
                    footer: DetailFooter {
                        width: list.width
                        detail: column.detail
                    }
                }
            }
        }

        Text {
            objectName: "moreBelow"
            Layout.alignment: Qt.AlignHCenter
            // Apart from the list's edge, where a line of the list may be cut: the
            // two never read as one line drawn over the other.
            Layout.topMargin: 6
            Layout.bottomMargin: 5
            visible: column.hasMore
            text: "Ещё ниже ↓"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
            Accessible.name: "Ниже есть дополнительные сведения"
        }

        Item {
            objectName: "commandBar"
            Layout.fillWidth: true
            Layout.margins: 18
            implicitHeight: bar.implicitHeight + 36
            WorkspaceCommandZone {
                id: zone
                anchors.fill: parent
            }
            RowLayout {
                id: bar
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 12
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Text {
                        objectName: "selectionSize"
                        text: column.detail.selectionSize
                        textFormat: Text.PlainText
                        font.pixelSize: 21
                        font.weight: Font.DemiBold
                        color: zone.labelColor
                    }
                    Text {
                        objectName: "selectionCount"
                        Layout.fillWidth: true
                        text: column.detail.selectionCount
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: zone.labelColor
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "preparationWaitNote"
                        Layout.fillWidth: true
                        visible: column.detail.waitNote.length > 0
                        text: column.detail.waitNote
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: zone.labelColor
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Выбранные файлы будут удалены безвозвратно."
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.color(0xC7D9F3, 0xC7D9F3)
                        wrapMode: Text.Wrap
                    }
                }
                WorkspaceButton {
                    objectName: "prepareRemoval"
                    text: "Удалить навсегда"
                    kind: StyleKit.ButtonKind.destructive
                    enabled: column.detail.canPrepare
                    onClicked: column.detail.prepare()
                }
            }
        }
    }

    ColumnLayout {
        objectName: "detailEmptyState"
        anchors.fill: parent
        spacing: 0
        visible: !column.detail.hasSelection
        Item {
            Layout.fillHeight: true
        }
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "square.grid.2x2"
            size: 35
            color: Theme.secondaryText
        }
        Text {
            objectName: "emptyStateTitle"
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 8
            text: column.detail.emptyStateTitle
            textFormat: Text.PlainText
            color: Theme.primaryText
        }
        WorkspaceButton {
            objectName: "pickApplication"
            Layout.alignment: Qt.AlignHCenter
            text: "Выбрать приложение…"
            onClicked: column.workspace.pickApplication()
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
