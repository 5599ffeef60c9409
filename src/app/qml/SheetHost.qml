import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The one host of every sheet of the window: a modal panel centred over the window
// on a sheet surface, shown exactly while `open` (a view model's state) is true.
// The host never closes itself: a click outside does nothing, and Escape, only
// while `dismissible`, emits dismissRequested() for the owner to call its view
// model; the view model then drops the state and the sheet goes. A close that
// comes from the view model emits nothing. A sheet of a hidden view (the window's
// content under the blocking update screen) is not shown. The content is built anew whenever
// `key` changes (another plan is another sheet) and dropped when the sheet closes.
// While the sheet is open, the window's own shortcuts wait.
Item {
    id: host

    // Bind to the view model; never written by the host.
    property bool open: false
    property var key
    property bool dismissible: true
    property Component content
    property real sheetWidth: 480
    // The sheet's content while it exists.
    readonly property Item body: loader.item as Item
    signal dismissRequested()

    // The panel's own look; the content brings its padding.
    Popup {
        id: panel
        objectName: "sheetPanel"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        dim: true
        focus: true
        closePolicy: Popup.NoAutoClose
        visible: host.open && host.visible
        padding: 0
        margins: 16
        width: host.sheetWidth
        background: WorkspaceSurface {
            kind: StyleKit.SurfaceKind.sheet
            cornerRadius: 15
        }
        T.Overlay.modal: Rectangle {
            color: Theme.color(0x0B1524, 0x000000)
            opacity: 0.28
        }
        // The one child: the panel takes its size.
        Loader {
            id: loader
            objectName: "sheetContent"
            active: host.open
            sourceComponent: host.content
            // Inside the panel, so that it is not blocked by the panel itself.
            Shortcut {
                objectName: "sheetEscape"
                sequence: "Escape"
                enabled: host.open && host.dismissible && host.visible
                onActivated: host.dismissRequested()
            }
        }
    }

    onKeyChanged: {
        if (loader.active) {
            loader.active = false
            loader.active = Qt.binding(() => host.open)
        }
    }
}
