import QtQuick
import Sorvel

// The owner's icon on a small tile: the application's icon when an installed one
// owns the item, else the dashed placeholder. Hidden from accessibility.
Rectangle {
    id: tile

    property string applicationPath
    property bool hasApplication: false
    property real size: 32

    implicitWidth: size
    implicitHeight: size
    radius: 7
    color: Theme.color(0xF0F5FC, 0x26374B)
    border.width: 1
    border.color: Theme.separator
    Accessible.ignored: true

    AppIcon {
        anchors.fill: parent
        anchors.margins: 3
        visible: tile.hasApplication
        path: tile.applicationPath
    }
    Symbol {
        objectName: "ownerPlaceholder"
        anchors.centerIn: parent
        visible: !tile.hasApplication
        name: "app.dashed"
        size: tile.size * 0.55
        color: Theme.secondaryText
    }
}
