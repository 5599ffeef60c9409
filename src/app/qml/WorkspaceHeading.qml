import QtQuick
import Sorvel

// A page heading: the title over a muted subtitle.
Column {
    id: heading

    property string title
    property string subtitle

    spacing: 7
    Text {
        objectName: "headingTitle"
        width: heading.width
        text: heading.title
        textFormat: Text.PlainText
        font.pixelSize: 24
        font.weight: Font.DemiBold
        color: Theme.primaryText
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "headingSubtitle"
        width: heading.width
        text: heading.subtitle
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.secondaryText
        lineHeightMode: Text.FixedHeight
        lineHeight: font.pixelSize + 6
        wrapMode: Text.Wrap
    }
}
