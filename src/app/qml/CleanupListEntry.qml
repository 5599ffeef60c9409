import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// One entry of a manual cleanup list, the delegate of CleanupRowsList: a category
// section's header with its tri-state box and chevron, an item row with its box,
// status, path, notes, size and reveal button, or a line under the rows (a state's
// reason, "nothing found", the empty report's note, a warning). Every text comes
// from the rows model; the boxes ask the model, which asks the view model.
// A list makes and refills many of these as it scrolls, and nearly all are rows:
// the row's form is made with the entry, the other forms only by an entry of
// their kind, and the path is a plain text until the pointer is on it.
Item {
    id: entry

    required property int index
    required property string kind
    required property int category
    required property string itemId
    required property string name
    required property string path
    required property string status
    required property int statusTone
    required property string reason
    required property string note
    required property bool personalData
    required property string size
    required property string boxSymbol
    required property int boxTone
    required property bool boxEnabled
    required property string boxLabel
    required property string boxValue
    required property string revealLabel
    required property bool divider
    required property string title
    required property string detail
    required property int detailTone
    required property string chevron
    required property string expandLabel
    required property string text
    required property string warningPath

    // The list's model, which the boxes ask; set by the list.
    property CleanupRowsModel rows
    // Rows inside a section are inset as the section's card is.
    readonly property bool inSection: rows !== null && rows.form !== 0
    // The disk screen's large files: each row on a card of its own.
    readonly property bool onCard: rows !== null && rows.form === 3
    signal revealRequested(string path)

    // The row's form is a child, hidden for the other kinds; theirs is made by a
    // loader from this file, which Qt 6.4 refuses for bound components: this file
    // is not bound.
    implicitHeight: kind === "row" ? rowItem.implicitHeight : form.item ? (form.item as Item).implicitHeight : 0
    height: implicitHeight

    // A symbol button as a plain item with handlers rather than a control: a list
    // makes a screenful of rows, each with two of these, in the step that shows a
    // report. Clicked by the pointer, Space or the accessibility press.
    component EntryButton: Item {
        id: button
        property alias symbol: glyph.name
        property alias symbolSize: glyph.size
        property alias symbolColor: glyph.color
        readonly property bool hovered: hover.hovered
        signal clicked

        width: 24
        height: 24
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.onPressAction: button.clicked()
        Keys.onSpacePressed: button.clicked()
        Symbol {
            id: glyph
            anchors.centerIn: parent
        }
        HoverHandler {
            id: hover
        }
        TapHandler {
            onTapped: button.clicked()
        }
    }

    function tone(value) {
        return Theme.color(entry.rows.toneLight(value), entry.rows.toneDark(value))
    }

    Item {
        id: rowItem
        visible: entry.kind === "row"
        width: entry.width
        implicitHeight: rowLine.implicitHeight + (entry.inSection ? 22 : 12) + 1
        // Only the disk screen's rows stand on a card: the others make none.
        Loader {
            anchors.fill: parent
            active: entry.onCard
            sourceComponent: rowCard
        }
        Row {
            id: rowLine
            x: entry.inSection ? 13 : 0
            y: entry.inSection ? 11 : 6
            width: parent.width - 2 * x
            spacing: 10
            EntryButton {
                objectName: "rowBox"
                enabled: entry.boxEnabled
                Accessible.name: entry.boxLabel
                Accessible.description: entry.boxValue
                symbol: entry.boxSymbol
                symbolSize: 17
                symbolColor: entry.tone(entry.boxTone)
                onClicked: entry.rows.toggleCleanup(entry.itemId)
            }
            Column {
                width: rowLine.width - 24 - sizeText.width - 24 - 3 * rowLine.spacing
                spacing: 5
                Row {
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: "rowName"
                        width: Math.min(implicitWidth, parent.width - statusText.implicitWidth - 8)
                        text: entry.name
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.primaryText
                        elide: Text.ElideMiddle
                    }
                    Text {
                        id: statusText
                        objectName: "rowStatus"
                        text: entry.status
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: entry.tone(entry.statusTone)
                    }
                }
                CleanupRowPath {
                    objectName: "rowPath"
                    width: parent.width
                    text: entry.path
                    pixelSize: 12
                }
                Text {
                    objectName: "rowReason"
                    visible: entry.reason.length > 0
                    width: parent.width
                    text: entry.reason
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.warningText
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize + 3
                }
                Text {
                    objectName: "rowNote"
                    visible: entry.note.length > 0
                    width: parent.width
                    text: entry.note
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize + 3
                }
                Text {
                    objectName: "rowPersonalData"
                    visible: entry.personalData
                    text: "Личные данные"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.color(0xA32F2A, 0xFFADA6)
                }
            }
            Text {
                id: sizeText
                objectName: "rowSize"
                text: entry.size
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.family: StyleKit.figureFamily
                color: Theme.secondaryText
            }
            EntryButton {
                id: reveal
                objectName: "rowReveal"
                Accessible.name: entry.revealLabel
                ToolTip.visible: reveal.hovered
                ToolTip.text: "Показать в файловом менеджере"
                symbol: "arrow.up.forward.square"
                symbolSize: 15
                symbolColor: Theme.secondAccent
                onClicked: entry.revealRequested(entry.path)
            }
        }
        Rectangle {
            objectName: "rowDivider"
            visible: entry.divider
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separator
        }
    }

    // qmllint disable unqualified
    Loader {
        id: form
        width: entry.width
        active: entry.kind !== "row"
        sourceComponent: entry.kind === "header" ? headerForm : entry.kind === "warning" ? warningForm : lineForm
    }

    Component {
        id: rowCard
        WorkspaceSurface {
            objectName: "rowCard"
            kind: StyleKit.SurfaceKind.card
            cornerRadius: 15
        }
    }
    Component {
        id: headerForm
        Item {
            id: headerItem
            width: entry.width
            implicitHeight: header.implicitHeight + 26
            Rectangle {
                anchors.fill: parent
                color: Theme.color(0xF0F5FC, 0x26374B)
                radius: 15
            }
            Row {
                id: header
                x: 13
                y: 13
                width: parent.width - 26
                spacing: 10
                EntryButton {
                    objectName: "sectionBox"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: entry.boxEnabled
                    Accessible.name: entry.boxLabel
                    Accessible.description: entry.boxValue
                    symbol: entry.boxSymbol
                    symbolSize: 17
                    symbolColor: entry.tone(entry.boxTone)
                    onClicked: entry.rows.toggleSection(entry.category)
                }
                Column {
                    width: header.width - 24 - sectionSize.implicitWidth - 24 - 3 * header.spacing - 8
                    spacing: 4
                    Text {
                        objectName: "sectionTitle"
                        width: parent.width
                        text: entry.title
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "sectionDetail"
                        width: parent.width
                        text: entry.detail
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: entry.tone(entry.detailTone)
                        wrapMode: Text.Wrap
                    }
                }
                Text {
                    id: sectionSize
                    objectName: "sectionSize"
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.size
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                EntryButton {
                    objectName: "sectionChevron"
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: entry.expandLabel
                    symbol: entry.chevron
                    symbolSize: 13
                    symbolColor: Theme.secondaryText
                    onClicked: entry.rows.toggleExpanded(entry.category)
                }
            }
        }
    }

    Component {
        id: warningForm
        Column {
            id: warningItem
            width: entry.width
            spacing: 3
            topPadding: 6
            bottomPadding: 6
            Text {
                objectName: "warningMessage"
                width: entry.width
                text: entry.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.warningText
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: font.pixelSize + 3
            }
            CleanupRowPath {
                objectName: "warningPath"
                visible: entry.warningPath.length > 0
                width: entry.width
                text: entry.warningPath
                pixelSize: 11
                color: Theme.warningText
            }
        }
    }

    Component {
        id: lineForm
        Item {
            id: lineItem
            width: entry.width
            // "Nothing found" stands apart, 20 above and below.
            readonly property bool apart: entry.kind === "nothingFound"
            implicitHeight: line.implicitHeight + (apart ? 40 : 12)
            Text {
                id: line
                objectName: "entryLine"
                y: parent.apart ? 20 : 6
                width: parent.width
                text: entry.text
                textFormat: Text.PlainText
                font.pixelSize: entry.kind === "stateReason" ? 12 : 13
                color: entry.kind === "stateReason" ? Theme.warningText : Theme.secondaryText
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: font.pixelSize + 3
            }
        }
    }
    // qmllint enable unqualified
}
