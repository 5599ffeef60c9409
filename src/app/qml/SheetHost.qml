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
// `key` changes (another plan is another sheet) and dropped when the sheet closes; a
// content made in the same pass of the event loop as the key's change is new already
// (one view-model change tells both `open` and `key`, in either order), so it is
// built once. While the sheet is open, the window's own shortcuts wait. An owner that
// knows the sheet will open soon (a plan being prepared) sets `ahead` from then on
// and while the sheet is open: the content is then made before, hidden and a little
// per frame, and opening only shows it; opening before it is whole completes it at
// once. It is dropped when neither holds.
Item {
    id: host

    // Bind to the view model; never written by the host.
    property bool open: false
    property var key
    property bool dismissible: true
    property bool ahead: false
    property Component content
    property real sheetWidth: 480
    // The sheet's content while it exists.
    readonly property Item body: loader.item as Item
    signal dismissRequested()

    // Whether the content was made in this pass of the event loop.
    property bool contentIsNew: false
    function contentAged() {
        host.contentIsNew = false
    }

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
        // The dimmer's opacity is the popup's own (it shows it at 1), so the
        // window stays visible through the colour's alpha.
        T.Overlay.modal: Rectangle {
            readonly property color tint: Theme.color(0x0B1524, 0x000000)
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.28)
        }
        // The one child: the panel takes its size.
        Loader {
            id: loader
            objectName: "sheetContent"
            active: host.open || host.ahead
            // Made a little per frame only while closed (ahead); when the sheet opens,
            // a content still being made is completed at once.
            asynchronous: !host.open
            sourceComponent: host.content
            // The linter cannot type Qt.callLater.
            // qmllint disable
            onLoaded: {
                host.contentIsNew = true
                Qt.callLater(host.contentAged)
            }
            // qmllint enable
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
        if (loader.active && !host.contentIsNew) {
            loader.active = false
            loader.active = Qt.binding(() => host.open || host.ahead)
        }
    }
}
