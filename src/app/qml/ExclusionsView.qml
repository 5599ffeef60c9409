import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// The body of the exclusions sheet: the heading, the state of the rules' read,
// the last save's failure, the working copy as one card per rule (its switch,
// path, remove button and scope picker), the note and the button row. The working
// copy is the editor's; nothing is stored until "Сохранить". Editing waits while
// the rules are read or saved. "Отмена" asks the sheet to close (cancelRequested).
Item {
    id: view

    required property ExclusionsEditor editor
    signal cancelRequested()

    readonly property color warningColor: Theme.color(0x885D12, 0xF0C47B)

    implicitWidth: 560
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: view.width
        spacing: 12

        WorkspaceHeading {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 22
            title: "Исключения"
            subtitle: "Исключённые файлы и папки защищены от удаления в выбранных разделах."
        }
        RowLayout {
            objectName: "exclusionsLoading"
            visible: view.editor.loading
            Layout.leftMargin: 22
            spacing: 8
            BusyIndicator {
                running: parent.visible
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text {
                text: "Загружаем сохранённые исключения…"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
        ColumnLayout {
            visible: !view.editor.loading && view.editor.loadError.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            spacing: 8
            Text {
                objectName: "exclusionsLoadError"
                Layout.fillWidth: true
                text: view.editor.loadError
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: view.warningColor
                wrapMode: Text.Wrap
            }
            WorkspaceButton {
                objectName: "exclusionsRetry"
                text: "Повторить загрузку"
                onClicked: view.editor.reload()
            }
        }
        Text {
            objectName: "exclusionsSaveError"
            visible: view.editor.saveError.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            text: view.editor.saveError
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: view.warningColor
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Text {
                Layout.fillWidth: true
                text: "Файлы и папки"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            WorkspaceButton {
                objectName: "exclusionsAdd"
                text: "Добавить…"
                enabled: view.editor.canEdit
                onClicked: view.editor.choose()
            }
        }
        ListView {
            id: rules
            objectName: "exclusionRules"
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.preferredHeight: Math.max(120, Math.min(330, contentHeight))
            model: view.editor.rules
            enabled: view.editor.canEdit
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: rules.contentHeight > rules.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            // The list builds its delegates and footer in its own context; this file
            // is not bound, so that they may reach the editor.
            // qmllint disable unqualified
            delegate: Item {
                id: rule
                required property int index
                required property string path
                required property bool ruleEnabled
                required property int scopeIndex
                required property string enableLabel
                required property string removeLabel

                width: rules.width
                implicitHeight: ruleColumn.implicitHeight + 24
                opacity: rules.enabled ? 1 : 0.55

                WorkspaceSurface {
                    anchors.fill: parent
                    kind: StyleKit.SurfaceKind.card
                    cornerRadius: 15
                }
                ColumnLayout {
                    id: ruleColumn
                    x: 12
                    y: 12
                    width: rule.width - 24
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        CheckBox {
                            id: ruleBox
                            objectName: "ruleEnabled"
                            Layout.alignment: Qt.AlignTop
                            padding: 0
                            // The box has no label: its size is the box's, so that the
                            // path beside it starts after it.
                            implicitWidth: implicitIndicatorWidth
                            implicitHeight: implicitIndicatorHeight
                            checked: rule.ruleEnabled
                            Accessible.name: rule.enableLabel
                            onToggled: view.editor.rules.setEnabled(rule.index, checked)
                            // The program's own box, as every list of files draws it.
                            indicator: Symbol {
                                objectName: "ruleEnabledBox"
                                name: ruleBox.checked ? "checkmark.square.fill" : "square"
                                size: 18
                                color: ruleBox.checked ? Theme.accent : Theme.secondaryText
                            }
                            contentItem: null
                            background: null
                        }
                        SelectablePathText {
                            objectName: "rulePath"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            text: rule.path
                        }
                        ToolButton {
                            objectName: "ruleRemove"
                            Layout.alignment: Qt.AlignTop
                            flat: true
                            padding: 2
                            Accessible.name: rule.removeLabel
                            contentItem: Symbol {
                                name: "minus.circle"
                                size: 15
                                color: Theme.secondaryText
                            }
                            background: null
                            onClicked: view.editor.rules.remove(rule.index)
                        }
                    }
                    WorkspacePicker {
                        objectName: "ruleScope"
                        Layout.preferredWidth: 250
                        Accessible.name: "Область"
                        model: view.editor.rules.scopeTitles
                        currentIndex: rule.scopeIndex
                        onActivated: index => view.editor.rules.setScopeIndex(rule.index, index)
                    }
                }
            }
            footer: Item {
                width: rules.width
                height: emptyText.visible ? emptyText.implicitHeight + 8 : 0
                Text {
                    id: emptyText
                    objectName: "exclusionsEmpty"
                    y: 8
                    visible: view.editor.showsEmptyText
                    width: parent.width
                    text: "Исключения не добавлены"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
            }
            // qmllint enable unqualified
        }
        WorkspaceNote {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            text: "Защитные проверки действуют независимо от исключений. Изменение области не отключает защиту "
                  + "личных, системных и используемых файлов."
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 22
            Layout.bottomMargin: 18
            spacing: 10
            BusyIndicator {
                objectName: "exclusionsSaving"
                visible: view.editor.saving
                running: visible
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            WorkspaceButton {
                objectName: "exclusionsCancel"
                text: "Отмена"
                enabled: !view.editor.saving
                onClicked: view.cancelRequested()
            }
            WorkspaceButton {
                objectName: "exclusionsSave"
                kind: StyleKit.ButtonKind.primary
                text: "Сохранить"
                enabled: view.editor.canEdit
                onClicked: view.editor.save()
            }
        }
    }
}
