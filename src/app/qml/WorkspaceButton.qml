import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The shared button: normal, primary or destructive, on a plain or a command
// surface; dimmed when disabled, a shade darker while pressed.
Button {
    id: control

    property int kind: StyleKit.ButtonKind.normal
    property bool onCommand: false
    property real minimumHitSize: 0
    readonly property var look: Theme.button(kind, onCommand, enabled, down)

    font.pixelSize: look.fontSize
    font.weight: Font.Medium
    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4
    implicitWidth: Math.max(minimumHitSize, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(look.minimumHeight, minimumHitSize, implicitContentHeight + topPadding + bottomPadding)
    opacity: look.opacity

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.look.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        implicitHeight: control.look.minimumHeight
        Rectangle {
            y: 1
            width: parent.width
            height: parent.height
            radius: control.look.cornerRadius
            color: control.look.shadowColor
        }
        RoundedFill {
            objectName: "buttonFill"
            anchors.fill: parent
            radius: control.look.cornerRadius
            stops: control.look.stops
            diagonal: false
            opacity: control.look.fillOpacity
        }
        Rectangle {
            anchors.fill: parent
            radius: control.look.cornerRadius
            color: "transparent"
            border.width: control.look.edgeWidth
            border.color: control.look.edgeColor
        }
        Rectangle {
            x: 9
            y: 1
            width: Math.max(0, parent.width - 18)
            height: 1
            radius: 1
            color: control.look.highlightColor
        }
    }
}
