pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The history section: every removal result, newest first, each folded until the
// user opens it (its items are made only then), and every maintenance result. Only
// "Открыть Корзину" acts, and only when something went to the Trash.
Item {
    id: screen

    required property HistoryView history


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
            spacing: 16
            // Anchored, not a row layout: the heading's height follows its width,
            // which a row layout gives it only once it knows that height.
            Item {
                Layout.fillWidth: true
                implicitHeight: Math.max(heading.implicitHeight, openTrash.visible ? openTrash.implicitHeight : 0)
                WorkspaceHeading {
                    id: heading
                    anchors.left: parent.left
                    anchors.right: openTrash.visible ? openTrash.left : parent.right
                    anchors.rightMargin: openTrash.visible ? 12 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    title: "История"
                    subtitle: "Фактические результаты удаления и обслуживания."
                }
                WorkspaceButton {
                    id: openTrash
                    objectName: "openTrash"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: screen.history.showsTrash
                    text: "Открыть Корзину"
                    onClicked: screen.history.openTrash()
                }
            }
            WorkspaceNote {
                objectName: "historyEmpty"
                Layout.fillWidth: true
                visible: screen.history.empty
                text: "История пока пуста. Результаты действий появятся здесь."
            }
            Repeater {
                model: screen.history.removals
                delegate: Item {
                    id: entry
                    required property int index
                    required property string dateText
                    required property string summary
                    property var items: null
                    readonly property bool expanded: items !== null
                    objectName: "removalEntry" + index
                    Layout.fillWidth: true
                    implicitHeight: entryColumn.implicitHeight + 30
                    Component.onDestruction: {
                        if (expanded)
                            screen.history.removals.closeEntry(index)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.separator
                    }
                    Column {
                        id: entryColumn
                        x: 15
                        y: 15
                        width: entry.width - 30
                        AbstractButton {
                            objectName: "entryDisclosure"
                            width: parent.width
                            Accessible.name: entry.dateText + ", " + entry.summary
                            Accessible.description: entry.expanded ? "Развёрнуто" : "Свёрнуто"
                            onClicked: {
                                if (entry.expanded) {
                                    screen.history.removals.closeEntry(entry.index)
                                    entry.items = null
                                } else {
                                    entry.items = screen.history.removals.entryItems(entry.index)
                                }
                            }
                            contentItem: RowLayout {
                                spacing: 8
                                Symbol {
                                    Layout.alignment: Qt.AlignTop
                                    name: "chevron.down"
                                    size: 12
                                    color: Theme.secondaryText
                                    rotation: entry.expanded ? 0 : -90
                                }
                                Column {
                                    Layout.fillWidth: true
                                    spacing: 5
                                    Text {
                                        objectName: "entryDate"
                                        text: entry.dateText
                                        textFormat: Text.PlainText
                                        font.weight: Font.Medium
                                        color: Theme.primaryText
                                    }
                                    Text {
                                        objectName: "entrySummary"
                                        text: entry.summary
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Theme.secondaryText
                                    }
                                }
                            }
                        }
                        ListView {
                            objectName: "entryItems"
                            visible: entry.expanded
                            width: parent.width
                            topMargin: 12
                            // Rows are about 36 high: the guess lets the view make
                            // enough of them before it knows their real heights.
                            height: visible ? Math.min(Math.max(contentHeight, count * 36) + 12, 420) : 0
                            interactive: height >= 420
                            clip: true
                            spacing: 10
                            model: entry.items
                            reuseItems: true
                            delegate: Column {
                                id: item
                                required property string path
                                required property string statusText
                                required property int statusLight
                                required property int statusDark
                                required property string recoveryLine
                                width: ListView.view.width
                                spacing: 4
                                TextEdit {
                                    objectName: "itemPath"
                                    width: parent.width
                                    text: item.path
                                    textFormat: TextEdit.PlainText
                                    readOnly: true
                                    selectByMouse: true
                                    font.pixelSize: 12
                                    color: Theme.primaryText
                                    selectionColor: Theme.accent
                                    wrapMode: TextEdit.Wrap
                                }
                                Text {
                                    objectName: "itemStatus"
                                    width: parent.width
                                    text: item.statusText
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.color(item.statusLight, item.statusDark)
                                    wrapMode: Text.Wrap
                                }
                                TextEdit {
                                    objectName: "itemRecovery"
                                    visible: text.length > 0
                                    width: parent.width
                                    text: item.recoveryLine
                                    textFormat: TextEdit.PlainText
                                    readOnly: true
                                    selectByMouse: true
                                    font.pixelSize: 12
                                    color: Theme.primaryText
                                    selectionColor: Theme.accent
                                    wrapMode: TextEdit.Wrap
                                }
                            }
                        }
                    }
                }
            }
            Text {
                objectName: "maintenanceTitle"
                visible: screen.history.hasMaintenance
                text: "Обслуживание"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Repeater {
                model: screen.history.maintenance
                delegate: MaintenanceResultRow {
                    required title
                    required dateText
                    required statusText
                    required statusLight
                    required statusDark
                    objectName: "maintenanceResult"
                    Layout.fillWidth: true
                }
            }
        }
    }
}
