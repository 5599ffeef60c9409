pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The outcome of the last recorded removal: a label that opens into one path and
// status line per item (built as they scroll into view, inside a list as tall as
// its first five rows, each whole; a path becomes selectable under the pointer) and
// the button that closes the result. The banner starts collapsed each time a new
// result is shown.
Item {
    id: banner

    required property RemovalResultSummary summary
    property bool expanded: false

    visible: summary.shown
    implicitWidth: 480
    implicitHeight: visible ? column.implicitHeight + 24 : 0

    Connections {
        target: banner.summary
        function onResultIDChanged() {
            banner.expanded = false
        }
    }

    // The rows the list is as tall as, laid out as the list lays them but drawn
    // nowhere, below everything: the list's own rows are only those in view, and its
    // content height is a guess from them.
    Column {
        id: shownRows
        z: -1
        opacity: 0
        enabled: false
        width: items.width - 12
        spacing: items.spacing
        Repeater {
            model: banner.expanded ? banner.summary.shownItems : null
            delegate: ResultBannerRow {
                width: shownRows.width
                measureOnly: true
            }
        }
    }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: banner.width - 24
        spacing: 6

        AbstractButton {
            objectName: "resultToggle"
            Layout.fillWidth: true
            implicitHeight: implicitContentHeight + 4
            Accessible.name: banner.summary.label
            Accessible.description: banner.expanded ? "Развёрнуто" : "Свёрнуто"
            onClicked: banner.expanded = !banner.expanded
            contentItem: RowLayout {
                spacing: 6
                Symbol {
                    name: banner.expanded ? "chevron.down" : "chevron.right"
                    size: 12
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "resultLabel"
                    Layout.fillWidth: true
                    text: banner.summary.label
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.primaryText
                    wrapMode: Text.Wrap
                }
            }
        }
        ListView {
            id: items
            objectName: "resultItems"
            visible: banner.expanded
            Layout.fillWidth: true
            Layout.preferredHeight: shownRows.implicitHeight
            clip: true
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            // Only the rows in view are made: they are made in the frame that
            // opens the list, and a buffer beyond them would be made there too.
            cacheBuffer: 0
            model: banner.expanded ? banner.summary.items : null
            ScrollBar.vertical: ScrollBar {
                policy: items.contentHeight > items.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            delegate: ResultBannerRow {
                width: items.width - 12
            }
        }
        AbstractButton {
            objectName: "closeResult"
            visible: banner.expanded
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight + 4
            Accessible.name: "Закрыть результат"
            onClicked: banner.summary.close()
            contentItem: Text {
                text: "Закрыть результат"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.accent
            }
        }
    }
}
