import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The bar at the top of the main column. Its buttons stay enabled while the
// section loads.
Item {
    id: toolbar

    property string sectionTitle
    property bool isLoading: false
    property var appearanceController: null
    signal refreshRequested()
    signal exclusionsRequested()

    implicitWidth: 640
    implicitHeight: 44

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.chrome
        cornerRadius: 0
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 14

        Text {
            text: "Sorvel"
            textFormat: Text.PlainText
            font.weight: Font.Medium
            color: Theme.primaryText
        }
        Text {
            objectName: "sectionTitle"
            text: toolbar.sectionTitle
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        Item {
            Layout.fillWidth: true
        }
        BusyIndicator {
            objectName: "loadingIndicator"
            visible: toolbar.isLoading
            running: toolbar.isLoading
            implicitWidth: 18
            implicitHeight: 18
            Layout.maximumWidth: 18
            Layout.maximumHeight: 18
        }
        AppearancePicker {
            controller: toolbar.appearanceController
        }
        WorkspaceButton {
            objectName: "refreshButton"
            minimumHitSize: 44
            Accessible.name: "Обновить раздел"
            ToolTip.text: "Обновить раздел"
            ToolTip.visible: hovered
            contentItem: Symbol {
                name: "arrow.clockwise"
                size: 16
                color: Theme.primaryText
            }
            onClicked: toolbar.refreshRequested()
        }
        WorkspaceButton {
            objectName: "exclusionsButton"
            minimumHitSize: 44
            Accessible.name: "Исключения"
            ToolTip.text: "Исключения"
            ToolTip.visible: hovered
            contentItem: Symbol {
                name: "slider.horizontal.3"
                size: 16
                color: Theme.primaryText
            }
            onClicked: toolbar.exclusionsRequested()
        }
    }
}
