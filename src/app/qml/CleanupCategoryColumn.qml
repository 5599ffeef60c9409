pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The files tab's category column: "Категории", when the report was made, one
// button per category the report touched with the size of what can be selected in
// it, and the scan button. The buttons are made once, one per category, and a new
// report only shows, hides and repaints them.
Rectangle {
    id: column

    required property CleanupScreenState screen

    color: Theme.color(0xE8F0FB, 0x0C1725)

    Column {
        id: columnHead
        x: 16
        y: 18
        width: column.width - 32
        spacing: 4
        Text {
            text: "Категории"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Text {
            objectName: "checkedLine"
            text: column.screen.checkedLine
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }
    Flickable {
        id: categories
        objectName: "categoryList"
        // The categories shown.
        readonly property int count: column.screen.categoryRows.shownCount
        anchors.top: columnHead.bottom
        anchors.topMargin: 12
        anchors.bottom: columnScan.top
        anchors.bottomMargin: 12
        width: column.width
        clip: true
        contentHeight: categoryColumn.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: categoryColumn
            x: 10
            width: categories.width - 20
            spacing: 7
            Repeater {
                model: column.screen.categoryRows
                delegate: ItemDelegate {
                    id: categoryButton
                    required property int category
                    required property string title
                    required property string symbol
                    required property string size
                    required property bool selected
                    required property bool shown
                    readonly property bool chosen: selected
                    readonly property color ink: chosen ? Theme.color(0x1951AF, 0xA8D2FF)
                                                        : Theme.color(0x172C4A, 0xF3F7FC)
                    objectName: "category-" + category
                    visible: shown
                    width: categoryColumn.width
                    padding: 11
                    Accessible.selected: chosen
                    background: WorkspaceSurface {
                        kind: categoryButton.chosen ? StyleKit.SurfaceKind.selected : StyleKit.SurfaceKind.card
                        cornerRadius: 15
                    }
                    contentItem: Row {
                        spacing: 10
                        Symbol {
                            name: categoryButton.symbol
                            size: 15
                            color: categoryButton.ink
                        }
                        Column {
                            width: categoryButton.availableWidth - 25
                            spacing: 4
                            Text {
                                objectName: "categoryTitle"
                                width: parent.width
                                text: categoryButton.title
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: categoryButton.ink
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "categorySize"
                                width: parent.width
                                text: categoryButton.size
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    onClicked: column.screen.category = categoryButton.category
                }
            }
        }
    }
    WorkspaceButton {
        id: columnScan
        objectName: "columnScan"
        x: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        text: column.screen.scanButtonText
        enabled: !column.screen.scanning
        onClicked: column.screen.scan()
    }
}
