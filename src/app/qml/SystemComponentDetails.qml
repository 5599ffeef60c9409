pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The details of the selected startup item or extension: name and owner icon, the
// badge, on the startup tab the startup panel, the facts, the two actions and the
// closing note. Empty without a selection.
Item {
    id: details

    required property SystemComponentsView components

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        visible: details.components.hasSelection
        width: details.width
        spacing: 15
        Text {
            text: "Сведения о компоненте"
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: Theme.secondaryText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            SystemOwnerIcon {
                size: 36
                hasApplication: details.components.selectedHasApplication
                applicationPath: details.components.selectedApplicationPath
            }
            Text {
                objectName: "detailsName"
                Layout.fillWidth: true
                text: details.components.selectedName
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primaryText
                wrapMode: Text.Wrap
            }
        }
        SystemComponentBadge {
            objectName: "detailsBadge"
            Layout.bottomMargin: 4
            text: details.components.badgeText
            colors: details.components.badgeColors
        }
        StartupControlPanel {
            objectName: "startupPanel"
            Layout.fillWidth: true
            visible: details.components.showsPanel
            components: details.components
        }
        Repeater {
            model: details.components.facts
            delegate: ColumnLayout {
                id: fact
                required property var modelData
                required property int index
                objectName: "fact" + index
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "factTitle"
                    text: fact.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
                TextEdit {
                    objectName: "factValue"
                    Layout.fillWidth: true
                    text: fact.modelData.value
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: fact.modelData.path ? 10 : 11
                    font.family: fact.modelData.path ? "monospace" : Qt.application.font.family
                    color: Theme.primaryText
                    selectionColor: Theme.accent
                    wrapMode: TextEdit.Wrap
                }
            }
        }
        ColumnLayout {
            Layout.topMargin: 3
            spacing: 7
            WorkspaceButton {
                id: reveal
                objectName: "revealComponent"
                text: "В файловом менеджере ↗"
                Accessible.name: "Показать " + details.components.selectedName + " в файловом менеджере"
                onClicked: details.components.revealSelected()
                contentItem: Row {
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "folder"
                        size: reveal.font.pixelSize
                        color: reveal.look.labelColor
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: reveal.text
                        textFormat: Text.PlainText
                        font: reveal.font
                        color: reveal.look.labelColor
                    }
                }
            }
            WorkspaceButton {
                objectName: "copyComponentPath"
                text: "Копировать путь"
                onClicked: details.components.copySelectedPath()
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.topMargin: 13
            implicitHeight: noteText.implicitHeight + 8
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.separator
            }
            Text {
                id: noteText
                objectName: "detailsNote"
                y: 8
                width: parent.width
                text: details.components.note
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
}
