import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The files one removed application left: name and the size of what can be
// removed. A click anywhere in the row selects it.
AbstractButton {
    id: row

    required property AppState appState
    required property string entryID
    required property string name
    required property string subtitle
    readonly property bool selected: appState.selectedID === entryID

    objectName: "leftoverRow"
    padding: 11
    implicitWidth: 220
    implicitHeight: Math.max(70, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: name
    Accessible.description: subtitle
    onClicked: appState.select(entryID)

    background: SelectionSurface {
        selected: row.selected
    }
    contentItem: RowLayout {
        spacing: 8
        Symbol {
            name: "shippingbox"
            size: 17
            color: Theme.primaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "rowName"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.primaryText
                // "Остаток прерванного удаления: Victim.app" takes up to four lines of
                // the list's width, and two such rows differ only in their last words.
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
            Text {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }
    }
}
