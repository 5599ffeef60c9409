import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A one-line notice of the system screens that unfolds into its details. It starts
// folded; nothing stores whether it is open.
Item {
    id: notice

    property string summary
    property string details
    property bool expanded: false

    implicitHeight: column.implicitHeight + 20
    implicitWidth: 320

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    Column {
        id: column
        x: 12
        y: 10
        width: notice.width - 24
        AbstractButton {
            id: disclosure
            objectName: "noticeDisclosure"
            width: parent.width
            implicitHeight: implicitContentHeight
            Accessible.name: notice.summary
            onClicked: notice.expanded = !notice.expanded
            contentItem: RowLayout {
                spacing: 6
                Symbol {
                    Layout.alignment: Qt.AlignTop
                    name: "chevron.down"
                    size: 12
                    color: Theme.accent
                    rotation: notice.expanded ? 0 : -90
                }
                Text {
                    objectName: "noticeSummary"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: notice.summary
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }
        TextEdit {
            objectName: "noticeDetails"
            visible: notice.expanded
            width: parent.width
            topPadding: 6
            text: notice.details
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.pixelSize: 12
            color: Theme.secondaryText
            selectionColor: Theme.accent
            wrapMode: TextEdit.Wrap
        }
    }
}
