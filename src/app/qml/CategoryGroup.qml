import QtQuick
import Sorvel

// The header of one category's files: the box for the whole category, its title,
// the number of files, the personal-data badge, the size of what can be removed
// and the chevron that opens the file rows below it. A rule follows when the
// group is open, or between closed groups. Placed by hand, as the file rows are.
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

    // The text column's height; the box, the size and the chevron are centred on it.
    readonly property real textHeight: (badge.visible ? badge.y + badge.height : countLine.y + countLine.height) - 13
    readonly property real centre: 13 + Math.max(28, textHeight) / 2

    objectName: "categoryGroup"
    implicitWidth: 480
    implicitHeight: Math.max(28, textHeight) + 26 + (rule.visible ? 1 : 0)

    CandidateRowButton {
        objectName: "groupMark"
        x: 13
        y: group.centre - 12
        symbol: group.markSymbol
        symbolSize: 17
        symbolColor: group.markWarning ? Theme.warningText : Theme.accent
        enabled: group.markEnabled
        label: group.markLabel
        value: group.markValue
        onClicked: group.markToggled()
    }
    Text {
        id: titleLine
        objectName: "groupTitle"
        x: 42
        y: 13
        width: sizeLine.x - 5 - x
        text: group.title
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }
    Text {
        id: countLine
        objectName: "groupCount"
        x: 42
        y: titleLine.y + titleLine.height + 4
        width: titleLine.width
        text: group.countText
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
    Text {
        id: badge
        objectName: "personalDataBadge"
        x: 42
        y: countLine.y + countLine.height + 4
        visible: group.personalData
        text: "Локальные данные"
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.warningText
    }
    Text {
        id: sizeLine
        objectName: "groupSize"
        x: expandButton.x - 5 - width
        y: group.centre - height / 2
        text: group.sizeText
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.secondaryText
    }
    CandidateRowButton {
        id: expandButton
        objectName: "expandButton"
        x: group.width - 13 - 28
        y: group.centre - 14
        width: 28
        height: 28
        symbol: group.expanded ? "chevron.up" : "chevron.down"
        symbolColor: Theme.primaryText
        label: group.expandLabel
        onClicked: group.expandToggled()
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
