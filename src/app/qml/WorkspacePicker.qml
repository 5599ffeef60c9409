pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The shared picker: a borderless pop-up menu on a control surface; its label is
// hidden, the current choice shows.
ComboBox {
    id: picker

    font.pixelSize: 13
    leftPadding: 9
    rightPadding: 9
    implicitHeight: 32

    contentItem: Text {
        text: picker.displayText
        textFormat: Text.PlainText
        font: picker.font
        color: Theme.primaryText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Symbol {
        x: picker.width - width - 6
        y: (picker.height - height) / 2
        name: "chevron.down"
        size: 12
        color: Theme.primaryText
    }
    delegate: ItemDelegate {
        id: row
        required property int index
        required property string modelData
        objectName: "pickerRow" + index
        width: picker.width
        contentItem: Text {
            text: row.modelData
            textFormat: Text.PlainText
            font: picker.font
            color: Theme.primaryText
        }
        background: Rectangle { color: row.highlighted ? Theme.color(0xDCECFF, 0x29496C) : Theme.raisedBackground }
        highlighted: picker.highlightedIndex === index
    }
    background: WorkspaceSurface {
        kind: StyleKit.SurfaceKind.control
        cornerRadius: 10
    }
}
