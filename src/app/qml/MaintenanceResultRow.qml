import QtQuick
import Sorvel

// One maintenance result: the task, when it ran and what came of it, in the
// status's colour; the status text can be selected and copied.
Item {
    id: row

    property string title
    property string dateText
    property string statusText
    property int statusLight
    property int statusDark

    implicitHeight: column.implicitHeight + 26

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: column
        x: 13
        y: 13
        width: row.width - 26
        spacing: 5
        Text {
            objectName: "resultTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            font.weight: Font.Medium
            color: Theme.primaryText
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "resultDate"
            text: row.dateText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        TextEdit {
            objectName: "resultStatus"
            width: parent.width
            text: row.statusText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.pixelSize: 12
            color: Theme.color(row.statusLight, row.statusDark)
            selectionColor: Theme.accent
            wrapMode: TextEdit.Wrap
        }
    }
}
