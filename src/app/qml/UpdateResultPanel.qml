import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// The outcome of a check the user asked for while no update is offered.
Item {
    id: panel

    required property UpdateGate gate

    implicitWidth: 420
    implicitHeight: stack.implicitHeight + 64

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 32
        spacing: 20

        Text {
            objectName: "resultStatus"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: panel.gate.hasStatus ? panel.gate.status : "Проверяем обновления…"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.primaryText
        }
        BusyIndicator {
            objectName: "resultProgress"
            Layout.alignment: Qt.AlignHCenter
            visible: panel.gate.checking
            running: visible
        }
        WorkspaceButton {
            objectName: "resultClose"
            Layout.alignment: Qt.AlignHCenter
            text: "Закрыть"
            onClicked: panel.gate.closeResult()
        }
    }
}
