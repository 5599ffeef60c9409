import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One installed application in the list: icon, name and the line the sort order
// chooses (size or date). A click anywhere in the row selects it.
AbstractButton {
    id: row

    required property AppState appState
    required property string entryID
    required property string name
    required property string subtitle
    required property string path
    readonly property bool selected: appState.selectedID === entryID

    objectName: "applicationRow"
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
        spacing: 10
        AppIcon {
            Layout.preferredWidth: 35
            Layout.preferredHeight: 35
            path: row.path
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
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowSubtitle {
                Layout.fillWidth: true
                text: row.subtitle
            }
        }
    }
}
