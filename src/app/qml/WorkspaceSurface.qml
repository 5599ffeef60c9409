import QtQuick
import Sorvel

// The shared surface behind panels, cards, wells, controls and bars: its fill, its
// edge, the highlight line along the top and, for cards and controls, a shadow
// drawn as an unblurred copy one point lower. Place it behind the content.
Item {
    id: surface

    property int kind: StyleKit.SurfaceKind.card
    property real cornerRadius: 15
    readonly property var look: Theme.surface(kind)

    Rectangle {
        objectName: "surfaceShadow"
        y: 1
        width: surface.width
        height: surface.height
        radius: surface.cornerRadius
        color: surface.look.shadowColor
        visible: surface.look.shadowColor.a > 0
    }
    RoundedFill {
        objectName: "surfaceFill"
        anchors.fill: parent
        radius: surface.cornerRadius
        stops: surface.look.stops
        diagonal: surface.look.diagonal
    }
    Rectangle {
        objectName: "surfaceEdge"
        anchors.fill: parent
        radius: surface.cornerRadius
        color: "transparent"
        border.width: surface.look.edgeWidth
        border.color: surface.look.edgeColor
    }
    Rectangle {
        objectName: "surfaceHighlight"
        visible: surface.look.hasHighlight
        x: surface.cornerRadius
        width: Math.max(0, surface.width - 2 * surface.cornerRadius)
        height: 1
        radius: 1
        color: surface.look.highlightColor
    }
}
