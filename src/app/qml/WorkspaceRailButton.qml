import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// One entry of the section rail. `workspace` publishes `section` and offers
// `navigate(section)`; pressing the current entry navigates again.
AbstractButton {
    id: entry

    property var workspace: null
    property int section: WorkspaceFrame.Section.overview
    readonly property bool selected: workspace !== null && workspace.section === section

    implicitWidth: 87
    implicitHeight: 62
    Accessible.name: WorkspaceFrame.railAccessibilityLabel(section)
    Accessible.selected: selected
    onClicked: workspace.navigate(section)

    // The widest line the label can have, in the selected entry's heavier weight: the
    // text up to its soft hyphen (and the hyphen shown there), else the whole word.
    TextMetrics {
        id: widest
        font.pixelSize: 12
        font.weight: Font.DemiBold
        text: WorkspaceFrame.railText(entry.section).split("\u00AD")[0]
              + (WorkspaceFrame.railText(entry.section).indexOf("\u00AD") >= 0 ? "-" : "")
    }

    background: Item {
        RoundedFill {
            objectName: "railSelection"
            anchors.fill: parent
            visible: entry.selected
            radius: 13
            diagonal: false
            stops: [
                { position: 0, color: Theme.color(0x4382E4, 0x367BD7) },
                { position: 0.64, color: Theme.color(0x2463D4, 0x2C68CE) },
                { position: 1, color: Theme.color(0x194EB6, 0x235BB6) }
            ]
        }
        Rectangle {
            anchors.fill: parent
            visible: entry.selected
            radius: 13
            color: "transparent"
            border.width: 1
            border.color: Theme.color(0x2057B9, 0x4D8EEC)
        }
    }
    contentItem: Column {
        readonly property color foreground: entry.selected ? "#ffffff" : Theme.color(0x294365, 0xCCDDF5)
        spacing: 6
        topPadding: Math.max(0, (entry.height - implicitHeight) / 2)
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: WorkspaceFrame.railSymbol(entry.section)
            size: 23
            color: parent.foreground
        }
        Text {
            objectName: "railText"
            readonly property real room: entry.width - 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(room, implicitWidth)
            text: WorkspaceFrame.railText(entry.section)
            textFormat: Text.PlainText
            // A word wider than the pill takes a size that keeps it inside, in either weight.
            font.pixelSize: widest.advanceWidth <= room ? 12 : Math.max(9, Math.floor(12 * room / widest.advanceWidth))
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
            color: parent.foreground
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
        }
    }
}
