import QtQuick
import QtQuick.Shapes

// A rounded rectangle filled with a linear gradient of three stops, running from
// the top leading to the bottom trailing corner, or from top to bottom.
Shape {
    id: fill

    property real radius: 0
    property var stops: []
    property bool diagonal: true

    readonly property real cornerRadius: Math.max(0, Math.min(radius, width / 2, height / 2))

    function stop(index) {
        return stops.length > index ? stops[index] : { position: index / 2, color: "transparent" }
    }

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
