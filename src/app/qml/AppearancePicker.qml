import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The toolbar's appearance control: a button that opens the options below it.
// Without a controller it shows nothing and takes no space.
Item {
    id: picker

    property var controller: null
    readonly property bool presented: popup.opened

    visible: controller !== null
    implicitWidth: visible ? button.implicitWidth : 0
    implicitHeight: visible ? button.implicitHeight : 0

    WorkspaceButton {
        id: button
        objectName: "appearanceButton"
        visible: picker.controller !== null
        minimumHitSize: 44
        Accessible.name: "Оформление"
        Accessible.description: picker.controller ? picker.controller.title : ""
        ToolTip.text: "Оформление приложения"
        ToolTip.visible: hovered
        onClicked: popup.opened ? popup.close() : popup.open()
        contentItem: Row {
            spacing: 7
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "circle.lefthalf.filled"
                size: 15
                color: Theme.primaryText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Оформление"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.primaryText
            }
            Text {
                objectName: "appearanceShortTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: picker.controller ? picker.controller.shortTitle : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.down"
                size: 11
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
        }
    }
    Popup {
        id: popup
        objectName: "appearancePopup"
        y: button.height + 6
        width: 280
        padding: 0
        // The options take the keyboard focus as they open: the popup closes on
        // Escape only while it holds the focus, whichever control opened it.
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        contentItem: AppearanceOptions {
            controller: picker.controller
        }
        background: Rectangle {
            color: Theme.raisedBackground
            radius: 10
            border.width: 1
            border.color: Theme.separator
        }
    }
}
