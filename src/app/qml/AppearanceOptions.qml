pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The appearance options: one row per mode; choosing a row applies it at once and
// the options stay open. Below them, why the choice will not be kept, when the
// settings file was refused.
Rectangle {
    id: options

    property var controller: null

    color: Theme.raisedBackground
    implicitWidth: 280
    implicitHeight: column.implicitHeight + 36

    Column {
        id: column
        x: 18
        y: 18
        width: options.width - 36
        spacing: 14

        Text {
            text: "Оформление"
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Column {
            Accessible.name: "Оформление"
            Repeater {
                model: options.controller ? options.controller.modeTitles : []
                RadioButton {
                    id: row
                    required property string modelData
                    required property int index
                    objectName: "appearanceOption" + index
                    // The control's own text places its indicator at the leading edge
                    // (without one the style centres it) and names the row for
                    // accessibility.
                    text: modelData
                    checked: options.controller !== null && options.controller.mode === index
                    onClicked: options.controller.mode = index
                    font.pixelSize: 13
                    // The program's own mark, in the accent of every other control.
                    indicator: Symbol {
                        objectName: "appearanceOptionMark" + row.index
                        x: row.leftPadding
                        y: row.topPadding + (row.availableHeight - height) / 2
                        name: row.checked ? "largecircle.fill.circle" : "circle"
                        size: 18
                        color: row.checked ? Theme.accent : Theme.secondaryText
                    }
                    contentItem: Text {
                        leftPadding: row.indicator.width + row.spacing
                        text: row.text
                        textFormat: Text.PlainText
                        font: row.font
                        color: Theme.primaryText
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
        Text {
            objectName: "appearanceDescription"
            width: parent.width
            text: options.controller ? options.controller.optionsDescription : ""
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        // Why the choice lasts only for this run, when the settings file was refused.
        Text {
            objectName: "appearanceSettingsNotice"
            width: parent.width
            visible: text !== ""
            text: options.controller ? options.controller.settingsNotice : ""
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.warningText
            wrapMode: Text.Wrap
        }
    }
}
