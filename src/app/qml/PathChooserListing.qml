pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The inside of the chooser's panel (PathChooser.qml), made anew for each choice:
// the folder shown, its listing and the command row.
FocusScope {
    id: scope

    required property PathChoice choice
    // The listing is the folder shown once the model has reset to it: its status
    // alone still says Ready for the folder before while the new one is read.
    property string listed
    readonly property bool ready: entries.status === FolderListModel.Ready && listed === String(choice.folderURL)
    readonly property int count: entries.count
    focus: true
    Component.onCompleted: list.forceActiveFocus()

    FolderListModel {
        id: entries
        objectName: "chooserEntries"
        folder: scope.choice.folderURL
        showDirs: true
        showFiles: true
        showHidden: true
        showDirsFirst: true
        showDotAndDotDot: false
        sortCaseSensitive: false
        sortField: FolderListModel.Name
        // Ready comes from the reading thread after the entries, and only then is
        // the folder set the folder listed.
        onStatusChanged: {
            if (status === FolderListModel.Ready)
                scope.listed = String(folder)
        }
    }

    function openRow(row) {
        if (row < 0 || row >= entries.count)
            return
        if (entries.isFolder(row))
            scope.choice.openFolder(entries.get(row, "filePath"))
        else
            scope.tickRow(row)
    }
    function tickRow(row) {
        if (row >= 0 && row < entries.count)
            scope.choice.toggle(entries.get(row, "filePath"), entries.isFolder(row))
    }

    Shortcut {
        objectName: "chooserEscape"
        sequence: "Escape"
        onActivated: scope.choice.cancel()
    }
    Shortcut {
        sequences: ["Alt+Up"]
        enabled: scope.choice.canGoUp
        onActivated: scope.choice.goUp()
    }
    Shortcut {
        sequence: "Alt+Home"
        onActivated: scope.choice.goHome()
    }
    Shortcut {
        sequence: "Ctrl+L"
        onActivated: pathField.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        WorkspaceHeading {
            Layout.fillWidth: true
            title: "Выберите файлы и папки"
            subtitle: "Отметьте файлы и папки, которые нельзя удалять. Отметки в разных папках сохраняются."
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            WorkspaceButton {
                objectName: "chooserUp"
                enabled: scope.choice.canGoUp
                minimumHitSize: 32
                Accessible.name: "На уровень выше"
                ToolTip.text: "На уровень выше"
                ToolTip.visible: hovered
                onClicked: scope.choice.goUp()
                contentItem: Symbol {
                    name: "arrow.up"
                    size: 16
                    color: Theme.primaryText
                }
            }
            WorkspaceButton {
                objectName: "chooserHome"
                minimumHitSize: 32
                Accessible.name: "Домашняя папка"
                ToolTip.text: "Домашняя папка"
                ToolTip.visible: hovered
                onClicked: scope.choice.goHome()
                contentItem: Symbol {
                    name: "house"
                    size: 16
                    color: Theme.primaryText
                }
            }
            SelectablePathText {
                objectName: "chooserFolder"
                Layout.fillWidth: true
                text: scope.choice.folder
                color: Theme.primaryText
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            WorkspaceTextField {
                id: pathField
                objectName: "chooserPath"
                Layout.fillWidth: true
                placeholderText: "Перейти к папке: путь или ~/…"
                Accessible.name: "Перейти к папке"
                onAccepted: {
                    if (scope.choice.enterPath(text)) {
                        text = ""
                        list.forceActiveFocus()
                    }
                }
            }
            Text {
                objectName: "chooserPathError"
                Layout.fillWidth: true
                visible: text !== ""
                text: scope.choice.pathError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.warningText
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Rectangle {
                anchors.fill: parent
                radius: 9
                color: "transparent"
                border.width: 1
                border.color: Theme.separator
            }
            ListView {
                id: list
                objectName: "chooserList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                visible: scope.ready && scope.choice.folderReadable
                model: entries
                focus: true
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                highlightMoveDuration: 0
                currentIndex: 0
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: scope.openRow(currentIndex)
                Keys.onEnterPressed: scope.openRow(currentIndex)
                Keys.onSpacePressed: scope.tickRow(currentIndex)
                Keys.onPressed: event => {
                    const page = Math.max(1, Math.floor(height / 32) - 1)
                    if (event.key === Qt.Key_Backspace && scope.choice.canGoUp)
                        scope.choice.goUp()
                    else if (event.key === Qt.Key_Home)
                        currentIndex = 0
                    else if (event.key === Qt.Key_End)
                        currentIndex = count - 1
                    else if (event.key === Qt.Key_PageDown)
                        currentIndex = Math.min(count - 1, currentIndex + page)
                    else if (event.key === Qt.Key_PageUp)
                        currentIndex = Math.max(0, currentIndex - page)
                    else
                        return
                    event.accepted = true
                }
                // A new folder starts at its first entry.
                Connections {
                    target: scope.choice
                    function onFolderChanged() {
                        list.currentIndex = 0
                        list.positionViewAtBeginning()
                    }
                }

                delegate: Rectangle {
                    id: row

                    required property int index
                    required property string fileName
                    required property string filePath
                    required property bool fileIsDir
                    readonly property bool ticked: scope.choice.revision >= 0
                                                   && scope.choice.isTicked(filePath)

                    objectName: "chooserRow:" + fileName
                    width: ListView.view.width
                    height: 32
                    color: ListView.isCurrentItem ? Theme.color(0xE3EDFB, 0x24374D) : "transparent"

                    TapHandler {
                        onTapped: list.currentIndex = row.index
                        onDoubleTapped: scope.openRow(row.index)
                    }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8

                        T.AbstractButton {
                            objectName: "chooserTick:" + row.fileName
                            implicitWidth: 24
                            implicitHeight: 24
                            focusPolicy: Qt.NoFocus
                            Accessible.role: Accessible.CheckBox
                            Accessible.checkable: true
                            Accessible.checked: row.ticked
                            Accessible.name: "Отметить " + row.fileName
                            onClicked: {
                                list.currentIndex = row.index
                                scope.choice.toggle(row.filePath, row.fileIsDir)
                            }
                            contentItem: Symbol {
                                name: row.ticked ? "checkmark.square.fill" : "square"
                                size: 18
                                color: row.ticked ? Theme.accent : Theme.secondaryText
                            }
                        }
                        Symbol {
                            name: row.fileIsDir ? "folder" : "doc"
                            size: 16
                            color: row.fileIsDir ? Theme.accent : Theme.secondaryText
                        }
                        Text {
                            Layout.fillWidth: true
                            text: row.fileName
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font.pixelSize: 13
                            color: Theme.primaryText
                        }
                    }
                }
            }
            Text {
                objectName: "chooserListNote"
                anchors.centerIn: parent
                visible: !list.visible || entries.count === 0
                text: !scope.choice.folderReadable ? "Папка недоступна"
                      : !scope.ready ? "Загружаем содержимое папки…" : "Папка пуста"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryText
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                objectName: "chooserCount"
                Layout.fillWidth: true
                text: scope.choice.countText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryText
            }
            WorkspaceButton {
                objectName: "chooserCancel"
                text: "Отмена"
                onClicked: scope.choice.cancel()
            }
            WorkspaceButton {
                objectName: "chooserAdd"
                text: "Добавить"
                kind: StyleKit.ButtonKind.primary
                enabled: scope.choice.canAdd
                onClicked: scope.choice.add()
            }
        }
    }
}
