import QtQuick
import Sorvel

// The slice of one card that a list row lies on: rows of the same card stack into
// one card surface, rounded at its first row's top and its last row's bottom.
Item {
    id: slice

    property bool first: true
    property bool last: true

    clip: true

    WorkspaceSurface {
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
        width: slice.width
        y: slice.first ? 0 : -30
        height: slice.height + (slice.first ? 0 : 30) + (slice.last ? 0 : 30)
    }
}
