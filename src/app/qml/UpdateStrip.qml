import QtQuick
import QtQuick.Controls.Basic
import Sorvel

// The strip above the workspace: a required update while an operation finishes,
// or the first check still running; absent otherwise.
Item {
    id: strip

    required property UpdateGate gate
    readonly property int kind: gate.strip

    implicitHeight: kind === 1 ? requiredRow.implicitHeight : kind === 2 ? checkingRow.implicitHeight + 16 : 0
    visible: kind !== 0

    Rectangle {
        anchors.fill: parent
        visible: strip.kind === 1
        color: Qt.rgba(1, 0.584, 0, 0.15)
    }
    Text {
        id: requiredRow
        objectName: "requiredStrip"
        visible: strip.kind === 1
        anchors.left: parent.left
        anchors.right: parent.right
        padding: 8
        text: "Требуется обновление. Текущая операция продолжится; новые операции недоступны."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.primaryText
    }
    Row {
        id: checkingRow
        objectName: "checkingStrip"
        visible: strip.kind === 2
        anchors.centerIn: parent
        spacing: 8
        BusyIndicator {
            width: 16
            height: 16
            running: checkingRow.visible
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Проверяем обновления…"
            textFormat: Text.PlainText
            color: Theme.primaryText
        }
    }
}
