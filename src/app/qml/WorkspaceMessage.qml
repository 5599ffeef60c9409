import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The window's message banner: amber for every message but an outcome in which
// everything asked for was done, which reads in the done green.
Rectangle {
    id: banner

    property string text
    property bool done: false
    readonly property color tone: done ? Theme.doneText : Theme.warningText
    signal dismissed()

    color: done ? Theme.doneBackground : Theme.warningBackground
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
            name: banner.done ? "checkmark.circle" : "info.circle"
            size: 15
            color: banner.tone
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
            color: banner.tone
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
                color: banner.tone
            }
            onClicked: banner.dismissed()
        }
    }
}
