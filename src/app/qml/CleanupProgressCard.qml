pragma ComponentBehavior: Bound
import QtQuick
import Sorvel

// The progress card of a scan or of the file-access check alone: the phase's title,
// the category, the current place on at most two lines shortened in the middle, the
// checks done, what was found so far and the closing note. `face` is the map a
// view model makes (CleanupScreenState.progressFace); an empty or missing line is
// not drawn.
Item {
    id: card

    required property var face

    implicitHeight: column.implicitHeight + 36

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 12
        Text {
            objectName: "progressTitle"
            width: parent.width
            text: card.face.title ?? ""
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.primaryText
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "progressCategory"
            visible: text.length > 0
            width: parent.width
            text: card.face.category ?? ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        Column {
            visible: (card.face.path ?? "").length > 0
            width: parent.width
            spacing: 4
            Text {
                text: card.face.pathHeading ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            SelectablePathText {
                objectName: "progressPath"
                width: parent.width
                text: card.face.path ?? ""
                maximumLineCount: 2
                pixelSize: 12
                Accessible.name: card.face.pathLabel ?? ""
            }
        }
        Text {
            objectName: "progressChecks"
            visible: text.length > 0
            text: card.face.checks ?? ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.family: StyleKit.figureFamily
            color: Theme.secondaryText
        }
        Column {
            visible: (card.face.found ?? "").length > 0
            width: parent.width
            spacing: 5
            Text {
                text: card.face.foundHeading ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Text {
                objectName: "progressFound"
                text: card.face.found ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                font.family: StyleKit.figureFamily
                color: Theme.primaryText
            }
            Text {
                width: parent.width
                text: card.face.recheckHint ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "progressNote"
            width: parent.width
            text: card.face.closingNote ?? ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
