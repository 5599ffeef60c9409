import QtQuick
import Sorvel

// A box or button of the related-file rows: a symbol that answers a click, and the
// space bar while it has the keyboard focus, and tells accessibility its label and
// state. A list makes these rows as they scroll into view, so it is a plain item
// with a tap handler rather than a control.
Item {
    id: button

    property string symbol
    property real symbolSize: 16
    property color symbolColor: Theme.accent
    property string label
    property string value
    signal clicked()

    implicitWidth: 24
    implicitHeight: 24
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: value
    Accessible.onPressAction: button.clicked()
    Keys.onSpacePressed: button.clicked()

    Symbol {
        anchors.fill: parent
        name: button.symbol
        size: button.symbolSize
        color: button.symbolColor
    }
    TapHandler {
        onTapped: button.clicked()
    }
}
