pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Sorvel

// A running session as it goes: what was already deleted, one row per category it
// reached, the last deletions newest first, and what it does now. `live` is the
// map SmartCleanupDetailFaces makes.
Column {
    id: card

    required property var live
    // While the session runs: what it does now, under a divider.
    property bool busy: true

    spacing: 16

    Item {
        width: card.width
        implicitHeight: removed.implicitHeight + 44
        WorkspaceSurface {
            anchors.fill: parent
            kind: StyleKit.SurfaceKind.card
            cornerRadius: 15
        }
        Column {
            id: removed
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 14
            // What is gone so far, beside the sparkles tile.
            Item {
                width: parent.width
                implicitHeight: Math.max(figures.implicitHeight, sparkles.height)
                Column {
                    id: figures
                    width: parent.width - sparkles.width - 12
                    spacing: 7
                    Text {
                        text: "Уже удалено данных"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                    Text {
                        objectName: "liveRemovedBytes"
                        text: card.live.removedBytes
                        textFormat: Text.PlainText
                        font.pixelSize: 42
                        font.weight: Font.DemiBold
                        font.family: StyleKit.figureFamily
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "liveRemovedLine"
                        text: card.live.removedLine
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                Item {
                    id: sparkles
                    objectName: "liveSparkles"
                    anchors.right: parent.right
                    width: 54
                    height: 54
                    WorkspaceSurface {
                        anchors.fill: parent
                        kind: StyleKit.SurfaceKind.selected
                        cornerRadius: 15
                    }
                    Symbol {
                        anchors.centerIn: parent
                        name: "sparkles"
                        size: 28
                        color: Theme.accent
                    }
                }
            }
            Rectangle {
                visible: card.busy
                width: parent.width
                height: 1
                color: Theme.separator
            }
            // What the session does now.
            Row {
                objectName: "liveActivityRow"
                visible: card.busy
                width: parent.width
                spacing: 10
                BusyIndicator {
                    objectName: "liveBusy"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    running: card.visible && card.busy
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28
                    spacing: 4
                    Text {
                        objectName: "liveActivity"
                        width: parent.width
                        text: card.live.activity
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.primaryText
                        wrapMode: Text.Wrap
                    }
                    SelectablePathText {
                        objectName: "liveCurrentPath"
                        visible: card.live.currentPath.length > 0
                        width: parent.width
                        text: card.live.currentPath
                        pixelSize: 11
                        Accessible.name: "Текущий путь: " + card.live.currentPath
                    }
                }
            }
            Text {
                objectName: "liveFootnote"
                width: parent.width
                text: "Объём полностью завершённых удалений. Изменение свободного места на диске может отличаться."
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
    Text {
        text: "Проверка категорий"
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }
    Repeater {
        model: card.live.categories
        delegate: Row {
            id: category
            required property var modelData
            width: card.width
            spacing: 10
            Symbol {
                name: category.modelData.symbol
                size: 14
                color: Theme.accent
            }
            Column {
                width: category.width - 24 - removedText.implicitWidth - 20
                spacing: 3
                Text {
                    objectName: "liveCategoryTitle"
                    text: category.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.primaryText
                }
                Text {
                    width: parent.width
                    text: category.modelData.counts
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            Text {
                id: removedText
                text: category.modelData.removed
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.family: StyleKit.figureFamily
                color: Theme.secondaryText
            }
        }
    }
    Text {
        text: "Последние действия"
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }
    Text {
        visible: card.live.journal.length === 0
        text: "Здесь появятся фактические результаты удаления."
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryText
    }
    Repeater {
        model: card.live.journal
        delegate: SmartCleanupResultRow {
            required property var modelData
            width: card.width
            name: modelData.name
            path: modelData.path
            status: modelData.status
            size: modelData.size
        }
    }
}
