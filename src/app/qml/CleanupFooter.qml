import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// The action bar under every manual cleanup list: the measured size of the active
// selection and its count, the warning that deletion is permanent, and the button
// that prepares the plan ("Удалить навсегда"), or, while a plan is prepared, the
// progress and "Отменить"; while a plan is deleted, the progress and what runs beside
// the disabled button. It acts on the active scan mode, so the files tab, the folder
// scans and the smart cleanup's manual page share it.
Item {
    id: footer

    required property CleanupScreenFooter face

    implicitHeight: 1 + 18 + zone.height + 18

    Rectangle {
        width: footer.width
        height: 1
        color: Theme.color(0xCBD9ED, 0x3C4E61)
    }
    WorkspaceCommandZone {
        id: zone
        x: 18
        y: 19
        width: footer.width - 36
        height: bar.implicitHeight + 36
        RowLayout {
            id: bar
            x: 18
            y: 18
            width: zone.width - 36
            spacing: 12
            ColumnLayout {
                id: texts
                spacing: 4
                Layout.fillWidth: true
                Text {
                    objectName: "footerSize"
                    Layout.fillWidth: true
                    text: footer.face.size
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: zone.labelColor
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "footerCount"
                    Layout.fillWidth: true
                    text: footer.face.count
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: zone.labelColor
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "footerWarning"
                    Layout.fillWidth: true
                    text: footer.face.warning
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.color(0xC7D9F3, 0xC7D9F3)
                    wrapMode: Text.Wrap
                }
            }
            RowLayout {
                id: action
                spacing: 12
                BusyIndicator {
                    objectName: "footerProgress"
                    visible: footer.face.showsProgress
                    // Always running, shown or not: the style's indicator hides itself
                    // for good when its running turns on and its fade-in starts from
                    // nothing in the same step. Drawn whole in the zone's own light
                    // colour: the style's dark one vanishes on the zone.
                    running: true
                    palette.dark: zone.labelColor
                    padding: 0
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                Text {
                    objectName: "footerStatus"
                    visible: text.length > 0
                    text: footer.face.status
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.color(0xC7D9F3, 0xC7D9F3)
                }
                // "onCommand: true" would read as a signal handler.
                Binding {
                    target: cancelButton
                    property: "onCommand"
                    value: true
                }
                WorkspaceButton {
                    id: cancelButton
                    objectName: "footerCancel"
                    visible: footer.face.preparing
                    text: "Отменить"
                    onClicked: footer.face.cancel()
                }
                WorkspaceButton {
                    objectName: "footerDelete"
                    visible: !footer.face.preparing
                    kind: StyleKit.ButtonKind.destructive
                    text: "Удалить навсегда"
                    enabled: footer.face.deleteEnabled
                    onClicked: footer.face.prepare()
                }
            }
        }
    }
}
