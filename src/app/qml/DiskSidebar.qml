import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The disk screen's left column: the chosen folder with its measured size, then
// every measured folder of the report (rows made as they scroll into view); a
// folder row makes that folder the root and measures it at once.
Item {
    id: sidebar

    required property DiskView disk

    Rectangle {
        anchors.fill: parent
        color: Theme.color(0xE8F0FB, 0x0C1725)
    }

    Column {
        id: top
        width: sidebar.width
        Text {
            x: 12
            topPadding: 14
            width: parent.width - 24
            text: "Диск"
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Text {
            x: 12
            topPadding: 12
            bottomPadding: 12
            width: parent.width - 24
            text: "Выбранная область и измеренные папки"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }

    ListView {
        id: folders
        objectName: "sidebarFolders"
        anchors.top: top.bottom
        anchors.bottom: chooser.top
        x: 10
        width: sidebar.width - 20
        clip: true
        spacing: 7
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }
        model: sidebar.disk.folders
        // The list makes its rows for new ones at its next polish, in the frame's
        // own step; they are made in the step that brought them instead.
        Connections {
            target: folders.model
            function onCountChanged() {
                folders.forceLayout()
            }
        }
        // The header is made by the list from this file, which Qt 6.4 refuses for
        // bound components: this file is not bound, and the header and the rows
        // reach the view model through the sidebar.
        // qmllint disable unqualified
        header: Item {
            width: folders.width
            implicitHeight: rootRow.height + 7
            height: implicitHeight
            Item {
                id: rootRow
                width: parent.width
                height: rootLine.implicitHeight + 22
                WorkspaceSurface {
                    anchors.fill: parent
                    kind: StyleKit.SurfaceKind.selected
                    cornerRadius: 15
                }
                Row {
                    id: rootLine
                    x: 11
                    y: 11
                    width: parent.width - 22
                    spacing: 10
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "internaldrive"
                        size: 15
                        color: Theme.secondAccent
                    }
                    Column {
                        width: rootLine.width - 25
                        spacing: 4
                        Text {
                            objectName: "rootName"
                            width: parent.width
                            text: sidebar.disk.rootName
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.secondAccent
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "rootDetail"
                            width: parent.width
                            text: sidebar.disk.rootDetail
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.secondAccent
                        }
                    }
                }
            }
        }
        // A plain item with handlers rather than a control: the list makes a screenful
        // of these in the step that shows a measurement.
        delegate: Item {
            id: row
            required property int index
            required property string name
            required property string sizeText
            required property string help

            objectName: "folderRow"
            // A new list's rows are made over a few turns and shown together.
            visible: sidebar.disk.foldersShown
            width: ListView.view.width
            height: rowName.implicitHeight + rowSize.implicitHeight + 4 + 22
            enabled: !sidebar.disk.scanning
            opacity: enabled ? 1 : 0.55
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: name + ", " + sizeText
            Accessible.onPressAction: sidebar.disk.openFolder(index)
            Keys.onSpacePressed: sidebar.disk.openFolder(index)
            ToolTip.visible: rowHover.hovered
            ToolTip.text: help
            ToolTip.delay: 600
            WorkspaceSurface {
                anchors.fill: parent
                kind: StyleKit.SurfaceKind.card
                cornerRadius: 15
            }
            Row {
                x: 11
                y: 11
                width: row.width - 22
                spacing: 10
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder"
                    size: 15
                    color: Theme.secondaryText
                }
                Column {
                    width: row.width - 22 - 25
                    spacing: 4
                    Text {
                        id: rowName
                        objectName: "folderName"
                        width: parent.width
                        text: row.name
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.primaryText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        id: rowSize
                        objectName: "folderSize"
                        width: parent.width
                        text: row.sizeText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
            }
            HoverHandler {
                id: rowHover
            }
            TapHandler {
                onTapped: sidebar.disk.openFolder(row.index)
            }
        }
        // qmllint enable unqualified
    }

    WorkspaceButton {
        id: chooser
        objectName: "sidebarChooseRoot"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        x: 12
        text: "Выбрать папку…"
        onClicked: sidebar.disk.chooseFolder()
    }
}
