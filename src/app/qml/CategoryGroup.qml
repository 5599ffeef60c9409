import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The header of one category's files: the box for the whole category, its title,
// the number of files, the personal-data badge, the size of what can be removed
// and the chevron that opens the file rows below it. A rule follows when the
// group is open, or between closed groups.
Item {
    id: group

    property string title
    property string countText
    property string sizeText
    property bool personalData: false
    property bool expanded: false
    property string expandLabel
    property string markSymbol
    property bool markWarning: false
    property bool markEnabled: false
    property string markValue
    property string markLabel
    property bool endsGroup: false
    property bool lastGroup: false
    signal markToggled()
    signal expandToggled()

    objectName: "categoryGroup"
    implicitWidth: 480
    implicitHeight: header.implicitHeight + 26 + (rule.visible ? 1 : 0)

    RowLayout {
        id: header
        x: 13
        y: 13
        width: group.width - 26
        SelectionMark {
            objectName: "groupMark"
            symbol: group.markSymbol
            warning: group.markWarning
            enabled: group.markEnabled
            label: group.markLabel
            value: group.markValue
            onClicked: group.markToggled()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "groupTitle"
                text: group.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Text {
                objectName: "groupCount"
                Layout.fillWidth: true
                text: group.countText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "personalDataBadge"
                visible: group.personalData
                text: "Локальные данные"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.warningText
            }
        }
        Text {
            objectName: "groupSize"
            text: group.sizeText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        AbstractButton {
            objectName: "expandButton"
            implicitWidth: 28
            implicitHeight: 28
            Accessible.name: group.expandLabel
            onClicked: group.expandToggled()
            contentItem: Symbol {
                name: group.expanded ? "chevron.up" : "chevron.down"
                size: 16
                color: Theme.primaryText
            }
        }
    }
    Rectangle {
        id: rule
        objectName: "groupRule"
        visible: group.expanded || (group.endsGroup && !group.lastGroup)
        x: group.expanded ? 0 : 13
        width: group.width - 2 * x
        y: group.height - 1
        height: 1
        color: Theme.separator
    }
}
