import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The window's message banner: one look for every message.
Rectangle {
    id: banner

    property string text
    signal dismissed()

    color: Theme.warningBackground
    implicitWidth: 480
    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        x: 12
        y: 12
        width: banner.width - 24
        spacing: 6
        Symbol {
            Layout.alignment: Qt.AlignTop
            name: "info.circle"
            size: 15
            color: Theme.warningText
        }
        TextEdit {
            objectName: "messageText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: banner.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 12
            color: Theme.warningText
            selectionColor: Theme.accent
        }
        Item {
            Layout.minimumWidth: 8
        }
        AbstractButton {
            objectName: "closeMessage"
            Layout.alignment: Qt.AlignTop
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            Accessible.name: "Закрыть"
            contentItem: Text {
                text: "Закрыть"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.warningText
            }
            onClicked: banner.dismissed()
        }
    }
}
