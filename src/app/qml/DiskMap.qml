pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The disk screen's strip of the six largest measured folders, each as wide as
// its share of their sizes; a tile shows the folder in the file manager. The
// widths are the model's, made again when the strip's width or the folders move.
Item {
    id: strip

    // The view model's map: a DiskFolderListModel (its count and widths are its
    // base's and its own, which this Qt's lint cannot follow).
    required property var map
    // A tile's click, with the folder's path.
    signal revealRequested(string path)

    // Moved by every change of the folders, so that the widths are asked again.
    property int revision: 0
    readonly property var widths: layoutWidths(revision, map.count, width)
    readonly property color tileBackground: Theme.color(0xE5EFFF, 0x203B60)

    implicitHeight: map.count === 0 ? empty.implicitHeight + 32 : 234

    function layoutWidths(revision, count, width) {
        return map.tileWidths(width)
    }

    Connections {
        target: strip.map
        function onDataChanged() { strip.revision += 1 }
        function onLayoutChanged() { strip.revision += 1 }
        function onModelReset() { strip.revision += 1 }
        function onRowsInserted() { strip.revision += 1 }
        function onRowsRemoved() { strip.revision += 1 }
    }

    Text {
        id: empty
        objectName: "mapEmpty"
        visible: strip.map.count === 0
        x: 16
        y: 16
        width: strip.width - 32
        text: "Размеры папок недоступны"
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }

    Row {
        objectName: "mapTiles"
        visible: strip.map.count > 0
        anchors.fill: parent
        spacing: 3
        Repeater {
            model: strip.map
            // A plain item with handlers rather than a control: the tiles are made in
            // the step that shows a measurement.
            delegate: Item {
                id: tile
                required property int index
                required property string name
                required property string path
                required property string sizeText
                required property string help
                required property string accessibilityLabel
                readonly property bool first: index === 0
                readonly property bool last: index === strip.map.count - 1

                objectName: "mapTile"
                width: Math.max(0, strip.widths[index] ?? 0)
                height: strip.height
                clip: true
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: accessibilityLabel
                Accessible.onPressAction: strip.revealRequested(tile.path)
                Keys.onSpacePressed: strip.revealRequested(tile.path)
                ToolTip.visible: tileHover.hovered
                ToolTip.text: help
                ToolTip.delay: 600
                // The strip's corners are rounded: the end tiles round their outer
                // corners, their inner half stays square.
                Rectangle {
                    anchors.fill: parent
                    radius: tile.first || tile.last ? 9 : 0
                    color: strip.tileBackground
                }
                Rectangle {
                    visible: tile.first !== tile.last
                    x: tile.first ? parent.width / 2 : 0
                    width: parent.width / 2
                    height: parent.height
                    color: strip.tileBackground
                }
                Text {
                    objectName: "tileName"
                    x: 10
                    y: 10
                    width: Math.max(0, tile.width - 20)
                    text: tile.name
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.primaryText
                    // A narrow tile shortens the name on one line, never breaks it
                    // inside a word; its tooltip gives it whole.
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "tileSize"
                    x: 10
                    y: tile.height - 10 - height
                    width: Math.max(0, tile.width - 20)
                    text: tile.sizeText
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    font.family: StyleKit.figureFamily
                    color: Theme.primaryText
                    // A size is shown whole or not at all: a cut figure reads as
                    // another amount.
                    visible: implicitWidth <= width
                }
                HoverHandler {
                    id: tileHover
                }
                TapHandler {
                    onTapped: strip.revealRequested(tile.path)
                }
            }
        }
    }
    Rectangle {
        objectName: "mapOutline"
        visible: strip.map.count > 0
        anchors.fill: parent
        radius: 9
        color: "transparent"
        border.width: 1
        border.color: Theme.separator
    }
}
