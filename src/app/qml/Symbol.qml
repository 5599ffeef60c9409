import QtQuick
import Sorvel

// A symbol by name, drawn from the symbol font.
Text {
    property string name
    property real size: 13

    text: StyleKit.symbol(name)
    textFormat: Text.PlainText
    font.family: StyleKit.symbolFontFamily()
    font.pixelSize: size
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
