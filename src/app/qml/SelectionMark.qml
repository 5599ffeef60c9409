import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The tri-state box of a category or of one file, as the view model's rows give
// it: its symbol and tone, whether anything in it can be selected, and what it
// tells accessibility (its label, and its state as the description).
AbstractButton {
    id: mark

    property string symbol
    property bool warning: false
    property string label
    property string value

    objectName: "selectionMark"
    implicitWidth: 24
    implicitHeight: 24
    Accessible.name: label
    Accessible.description: value

    contentItem: Symbol {
        name: mark.symbol
        size: 17
        color: mark.warning ? Theme.warningText : Theme.accent
    }
}
