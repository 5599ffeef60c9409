import QtQuick
import QtQuick.Shapes

// A rounded rectangle filled with a linear gradient of three stops, running from
// the top leading to the bottom trailing corner, or from top to bottom.
//
// The shape exists only while the fill is in a window. Qt's software renderer keeps a
// pointer to the shape's last scene-graph node; when a fill leaves its window (a
// sheet's surface when the sheet closes) that node is freed, and if the next node
// lands at the same address while the path has changed, the renderer writes past it
// and the program crashes. A new shape per stay in a window has a renderer of its own.
Item {
    id: fill

    property real radius: 0
    property var stops: []
    property bool diagonal: true

    readonly property real cornerRadius: Math.max(0, Math.min(radius, width / 2, height / 2))

    function stop(index) {
        return stops.length > index ? stops[index] : { position: index / 2, color: "transparent" }
    }

    Loader {
        anchors.fill: parent
        active: fill.Window.window !== null
        // A bound component cannot be loaded here (Qt 6.4), so the shape reads the fill's
        // properties by its id.
        // qmllint disable unqualified
        sourceComponent: Shape {
            ShapePath {
                strokeWidth: -1
                strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 0
                    y1: 0
                    x2: fill.diagonal ? fill.width : 0
                    y2: fill.height
                    GradientStop { position: fill.stop(0).position; color: fill.stop(0).color }
                    GradientStop { position: fill.stop(1).position; color: fill.stop(1).color }
                    GradientStop { position: fill.stop(2).position; color: fill.stop(2).color }
                }
                PathSvg {
                    path: {
                        const w = fill.width
                        const h = fill.height
                        const r = fill.cornerRadius
                        if (r <= 0)
                            return `M 0 0 H ${w} V ${h} H 0 Z`
                        return `M ${r} 0 H ${w - r} A ${r} ${r} 0 0 1 ${w} ${r} V ${h - r} `
                                + `A ${r} ${r} 0 0 1 ${w - r} ${h} H ${r} A ${r} ${r} 0 0 1 0 ${h - r} `
                                + `V ${r} A ${r} ${r} 0 0 1 ${r} 0 Z`
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
