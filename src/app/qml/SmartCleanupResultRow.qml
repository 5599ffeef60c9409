import QtQuick
import Sorvel

// The one-line outcome of one deleted, skipped or failed item: its name, its path
// on at most two lines shortened in the middle, the status line and the size.
Item {
    id: row

    property string name
    property string path
    property string status
    property string size

    implicitHeight: texts.implicitHeight + 24

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: texts
        x: 12
        y: 12
        width: row.width - 36 - sizeText.implicitWidth
        spacing: 4
        Text {
            objectName: "resultName"
            text: row.name
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.primaryText
        }
        SelectablePathText {
            objectName: "resultPath"
            width: parent.width
            text: row.path
            pixelSize: 11
            maximumLineCount: 2
        }
        TextEdit {
            objectName: "resultStatus"
            width: parent.width
            text: row.status
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }
    Text {
        id: sizeText
        objectName: "resultSize"
        x: row.width - 12 - implicitWidth
        y: 12
        text: row.size
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.secondaryText
    }
}
