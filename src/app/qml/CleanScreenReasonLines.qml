pragma ComponentBehavior: Bound
import QtQuick
import Sorvel

// Skip reasons, one line each: the reason on the left, its count and size on the
// right (wrapping to the right when long), 12 px in the secondary colour.
Column {
    id: lines

    // {title, line} per reason, largest first.
    required property var reasons

    spacing: 6
    Repeater {
        model: lines.reasons
        delegate: Item {
            id: reasonLine
            required property var modelData
            width: lines.width
            implicitHeight: Math.max(reasonTitle.implicitHeight, reasonSize.implicitHeight)
            Text {
                id: reasonTitle
                objectName: "reasonTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, reasonLine.width * 0.6)
                text: reasonLine.modelData.title
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            Text {
                id: reasonSize
                objectName: "reasonLine"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, reasonLine.width - reasonTitle.width - 12)
                text: reasonLine.modelData.line
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
            }
        }
    }
}
