pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The banner of the current module's warnings, with a retry and a dismiss button.
// `viewModel` publishes `sectionWarnings` and `loading` and offers `refresh()`;
// the banner shows nothing while the list is empty.
Item {
    id: banner

    property var viewModel: null
    readonly property var warnings: viewModel ? viewModel.sectionWarnings : []

    visible: warnings.length > 0
    implicitWidth: 480
    implicitHeight: visible ? box.height + 12 : 0

    Item {
        id: box
        x: 20
        width: banner.width - 40
        height: row.implicitHeight + 18

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.warningBackground
            border.width: 1
            border.color: Qt.rgba(Theme.warningText.r, Theme.warningText.g, Theme.warningText.b, 0.45)
        }
        RowLayout {
            id: row
            x: 11
            y: 9
            width: box.width - 22
            spacing: 8

            ScrollView {
                id: scroll
                objectName: "warningsScroll"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.preferredHeight: Math.min(96, lines.implicitHeight)
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                contentWidth: availableWidth

                Column {
                    id: lines
                    width: scroll.availableWidth
                    spacing: 8
                    Repeater {
                        model: banner.warnings
                        TextEdit {
                            required property string modelData
                            required property int index
                            objectName: "warningLine" + index
                            width: lines.width
                            text: modelData
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 11
                            color: Theme.primaryText
                            selectionColor: Theme.accent
                        }
                    }
                }
            }
            WorkspaceButton {
                objectName: "retryButton"
                Layout.alignment: Qt.AlignTop
                text: "Повторить"
                enabled: !(banner.viewModel && banner.viewModel.loading)
                onClicked: banner.viewModel.refresh()
            }
            AbstractButton {
                objectName: "dismissWarnings"
                Layout.alignment: Qt.AlignTop
                implicitWidth: 24
                implicitHeight: 24
                Accessible.name: "Закрыть предупреждения"
                contentItem: Symbol {
                    name: "xmark"
                    size: 14
                    color: Theme.primaryText
                }
                onClicked: banner.viewModel.sectionWarnings = []
            }
        }
    }
}
