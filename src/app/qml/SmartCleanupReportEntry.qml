import QtQuick
import Sorvel

// One entry of the smart cleanup's full report (SmartCleanupDetailRowsModel): an
// outcome row, the limited-check note, the heading of the kept items, a kept item
// with its reason, or a note of the report.
Item {
    id: entry

    required property string kind
    required property string name
    required property string path
    required property string status
    required property string size
    required property string reason
    required property string text

    implicitHeight: kind === "outcome" ? outcome.implicitHeight
                  : kind === "saved" ? saved.implicitHeight + 24
                  : kind === "savedHeading" ? heading.implicitHeight + 16
                  : note.implicitHeight
    height: implicitHeight

    SmartCleanupResultRow {
        id: outcome
        visible: entry.kind === "outcome"
        width: entry.width
        name: entry.name
        path: entry.path
        status: entry.status
        size: entry.size
    }
    Text {
        id: heading
        objectName: "savedHeading"
        visible: entry.kind === "savedHeading"
        y: 8
        text: entry.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }
    Item {
        visible: entry.kind === "saved"
        width: entry.width
        height: saved.implicitHeight + 24
        WorkspaceSurface {
            anchors.fill: parent
            kind: StyleKit.SurfaceKind.card
            cornerRadius: 15
        }
        Column {
            id: saved
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 5
            Text {
                objectName: "savedName"
                text: entry.name
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            SelectablePathText {
                objectName: "savedPath"
                width: parent.width
                text: entry.path
                pixelSize: 11
            }
            Text {
                objectName: "savedReason"
                width: parent.width
                text: entry.reason
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
    WorkspaceNote {
        id: note
        objectName: "reportNote"
        visible: entry.kind === "note" || entry.kind === "limitedNote"
        width: entry.width
        text: entry.text
    }
}
