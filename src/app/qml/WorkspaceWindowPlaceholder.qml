import QtQuick
import Sorvel

// A section whose screen this build does not have yet: its title and a note.
Item {
    id: placeholder

    property string title

    Column {
        anchors.centerIn: parent
        spacing: 8
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.title
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Этот раздел пока недоступен."
            textFormat: Text.PlainText
            color: Theme.secondaryText
        }
    }
}
