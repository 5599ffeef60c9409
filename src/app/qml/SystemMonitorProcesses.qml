pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The process table: a header, at most eight rows at once in a scrolling list
// updated in place per sample, or the empty line. A click selects the process by
// its id and start time; there is no action on a process.
Rectangle {
    id: table

    // The status view model's SystemProcessListModel.
    required property var processes

    implicitHeight: header.height + list.height + (empty.visible ? empty.implicitHeight : 0)
    radius: 9
    color: "transparent"
    border.width: 1
    border.color: Theme.separator
    clip: true

    Column {
        width: table.width
        Rectangle {
            id: header
            width: parent.width
            height: 28
            radius: 9
            color: Theme.color(0xE8F0FB, 0x0C1725)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                Text {
                    Layout.fillWidth: true
                    text: "Процесс / PID"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
                Text {
                    Layout.preferredWidth: 85
                    horizontalAlignment: Text.AlignRight
                    text: "CPU"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
                Text {
                    Layout.preferredWidth: 100
                    horizontalAlignment: Text.AlignRight
                    text: "Память · RSS"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
            }
        }
        ListView {
            id: list
            objectName: "processList"
            width: parent.width
            height: table.processes.listHeight
            clip: true
            model: table.processes
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            delegate: AbstractButton {
                id: row
                required property int index
                required property string name
                required property string pidText
                required property string cpuText
                required property string memoryText
                required property bool selected
                objectName: "processRow" + index
                width: ListView.view.width
                height: 32.5
                Accessible.name: row.name
                Accessible.selected: row.selected
                onClicked: table.processes.select(row.index)
                background: Rectangle {
                    color: row.selected ? Theme.color(0xDCECFF, 0x29496C) : Theme.color(0xF0F5FC, 0x26374B)
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 0.5
                        color: Theme.separator
                    }
                }
                leftPadding: 12
                rightPadding: 12
                bottomPadding: 0.5
                contentItem: RowLayout {
                    spacing: 8
                    Symbol {
                        name: "app"
                        size: 12
                        color: Theme.secondaryText
                    }
                    Text {
                        // The whole name's width, measured apart: an elided text's own
                        // implicit width follows the width it was last given, so a
                        // reused row would keep the narrower width of the name it
                        // showed before.
                        readonly property TextMetrics whole: TextMetrics {
                            text: row.name
                            font.pixelSize: 12
                        }
                        objectName: "processName"
                        Layout.preferredWidth: Math.ceil(whole.advanceWidth)
                        Layout.maximumWidth: Math.ceil(whole.advanceWidth)
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.primaryText
                        // Elided only where the name does not fit: a text elided while
                        // its row still had the width of a shorter name stays cut once
                        // the row widens (a process that becomes another program keeps
                        // its row, and its new name would read "l…f").
                        elide: whole.advanceWidth > width ? Text.ElideMiddle : Text.ElideNone
                        ToolTip.text: row.name
                        ToolTip.visible: row.hovered && truncated
                    }
                    Text {
                        objectName: "processPID"
                        text: row.pidText
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.family: StyleKit.figureFamily
                        color: Theme.secondaryText
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "processCPU"
                        Layout.preferredWidth: 85
                        horizontalAlignment: Text.AlignRight
                        text: row.cpuText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.family: StyleKit.figureFamily
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "processMemory"
                        Layout.preferredWidth: 100
                        horizontalAlignment: Text.AlignRight
                        text: row.memoryText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.family: StyleKit.figureFamily
                        color: Theme.primaryText
                    }
                }
            }
        }
        Text {
            id: empty
            objectName: "processEmpty"
            visible: list.count === 0
            width: parent.width
            padding: 18
            text: table.processes.emptyText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
