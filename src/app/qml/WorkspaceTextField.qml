import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The shared text field: plain text on a control surface. A text field never
// interprets markup.
TextField {
    font.pixelSize: 13
    color: Theme.primaryText
    placeholderTextColor: Theme.secondaryText
    selectionColor: Theme.accent
    leftPadding: 9
    rightPadding: 9
    implicitHeight: 32
    verticalAlignment: TextInput.AlignVCenter
    background: WorkspaceSurface {
        kind: StyleKit.SurfaceKind.control
        cornerRadius: 10
    }
}
