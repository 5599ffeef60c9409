pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Layouts

// What the detail list shows below the related-file rows: the selection note, the
// scan's warnings and the application's dates.
Item {
    id: footer

    required property ApplicationDetail detail

    implicitWidth: 560
    implicitHeight: content.implicitHeight + 30

    ColumnLayout {
        id: content
        x: 18
        y: 12
        width: footer.width - 36
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: "Подтверждённые файлы выбраны, включая локальные данные. Общие и непроверенные файлы защищены."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        Repeater {
            model: footer.detail.warnings
            delegate: TextEdit {
                required property string modelData
                objectName: "scanWarning"
                Layout.fillWidth: true
                text: modelData
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font.pixelSize: 13
                color: Theme.secondaryText
                wrapMode: TextEdit.Wrap
            }
        }
        Text {
            objectName: "datesText"
            Layout.fillWidth: true
            visible: footer.detail.datesText.length > 0
            text: footer.detail.datesText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
