import QtQuick
import Sorvel

// The look of a list row: selected, a selected surface with an accent bar along
// its leading edge; otherwise nothing is drawn (the row itself takes every click).
Item {
    id: look

    property bool selected: false

    WorkspaceSurface {
        objectName: "selectionFill"
        anchors.fill: parent
        visible: look.selected
        kind: StyleKit.SurfaceKind.selected
        cornerRadius: 12
    }
    Rectangle {
        objectName: "accentBar"
        visible: look.selected
        x: 0
        y: 10
        width: 3
        height: Math.max(0, look.height - 20)
        radius: 2
        color: Theme.accent
    }
}
