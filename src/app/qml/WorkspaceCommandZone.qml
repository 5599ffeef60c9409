import QtQuick
import Sorvel

// The command zone of footers and button rows: a command surface behind the
// content, whose text takes `labelColor`. It adds no inset of its own.
Item {
    readonly property color labelColor: Theme.color(0xF4F8FF, 0xF4F8FF)

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.command
        cornerRadius: 16
        z: -1
    }
}
