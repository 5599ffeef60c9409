pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// What the detail list shows above the related-file rows: the files heading with
// the grouped/flat switch, the entry's card, the summary row and, while there are
// no rows, the waiting or empty note.
Item {
    id: header

    required property ApplicationDetail detail

    implicitWidth: 560
    implicitHeight: content.implicitHeight + 18 + (header.detail.flat ? 12 : 0)

    ColumnLayout {
        id: content
        x: 18
        y: 18
        width: header.width - 36
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Text {
                text: "Связанные файлы"
                textFormat: Text.PlainText
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            Item {
                Layout.fillWidth: true
            }
            AbstractButton {
                id: toggle
                objectName: "filesModeToggle"
                implicitWidth: toggleLabel.implicitWidth
                implicitHeight: toggleLabel.implicitHeight + 4
                Accessible.name: header.detail.filesToggleTitle
                onClicked: header.detail.toggleFlat()
                Text {
                    id: toggleLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.detail.filesToggleTitle
                    textFormat: Text.PlainText
                    color: Theme.accent
                }
            }
        }

        Item {
            objectName: "headerCard"
            Layout.fillWidth: true
            implicitHeight: card.implicitHeight + 32
            WorkspaceSurface {
                anchors.fill: parent
                kind: StyleKit.SurfaceKind.card
                cornerRadius: 15
            }
            RowLayout {
                id: card
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12
                AppIcon {
                    objectName: "headerIcon"
                    visible: header.detail.showsApplication
                    Layout.preferredWidth: 45
                    Layout.preferredHeight: 45
                    path: header.detail.applicationPath
                }
                ColumnLayout {
                    spacing: 5
                    Layout.fillWidth: true
                    Text {
                        objectName: "entryName"
                        Layout.fillWidth: true
                        text: header.detail.name
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    SelectablePathText {
                        objectName: "applicationPath"
                        Layout.fillWidth: true
                        visible: header.detail.showsApplication
                        text: header.detail.applicationPath
                    }
                    SelectablePathText {
                        objectName: "versionLine"
                        Layout.fillWidth: true
                        visible: header.detail.showsApplication && header.detail.versionLine.length > 0
                        text: header.detail.versionLine
                    }
                    SelectablePathText {
                        objectName: "leftoverLine"
                        Layout.fillWidth: true
                        visible: header.detail.leftoverLine.length > 0
                        text: header.detail.leftoverLine
                    }
                }
                AbstractButton {
                    objectName: "revealApplication"
                    visible: header.detail.showsApplication
                    implicitWidth: 28
                    implicitHeight: 28
                    Accessible.name: "Показать в файловом менеджере"
                    ToolTip.visible: hovered
                    ToolTip.text: "Показать в файловом менеджере"
                    onClicked: header.detail.revealApplication()
                    Symbol {
                        anchors.centerIn: parent
                        name: "folder"
                        size: 18
                        color: Theme.accent
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            Text {
                objectName: "summaryTitle"
                text: header.detail.summaryTitle
                textFormat: Text.PlainText
                color: Theme.primaryText
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "summaryCount"
                text: header.detail.summaryCount
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryText
            }
        }

        RowLayout {
            objectName: "filesNote"
            Layout.fillWidth: true
            Layout.margins: 24
            visible: header.detail.emptyNote.length > 0
            spacing: 8
            BusyIndicator {
                objectName: "filesNoteProgress"
                visible: header.detail.measuring
                running: visible
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            Text {
                objectName: "filesNoteText"
                Layout.fillWidth: true
                text: header.detail.emptyNote
                textFormat: Text.PlainText
                color: header.detail.measuring ? Theme.primaryText : Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
}
