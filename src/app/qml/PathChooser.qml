import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// The chooser of files and folders, several at once: a modal panel over whatever
// is open (the exclusions editor), shown exactly while its choice is open. It lists
// one folder at a time, hidden entries included, folders first, names in any case
// order; a tick is kept when another folder is shown. The listing is read off the
// GUI thread; until it is ready the panel says so. A folder can be typed as well.
// Keys: arrows move, Enter opens a folder (ticks a file), Space ticks, Backspace
// or Alt+Up goes up, Alt+Home goes home, Ctrl+L goes to the path field. The panel
// never closes itself: "Добавить" and "Отмена" (Escape) end the choice, which
// closes it. Over a sheet, that sheet's own Escape must wait while the chooser is
// open (its dismissible binding), or neither shortcut would fire.
Item {
    id: chooser

    property PathChoice choice: null
    // The panel's content while it is shown (tests).
    readonly property Item body: loader.item as Item

    Popup {
        id: panel
        objectName: "chooserPanel"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        dim: true
        focus: true
        // Above any sheet it was opened from.
        z: 10
        closePolicy: Popup.NoAutoClose
        visible: chooser.choice !== null && chooser.choice.open
        padding: 0
        margins: 16
        width: 520
        height: Math.min(560, (parent ? parent.height : 560) - 32)
        background: WorkspaceSurface {
            kind: StyleKit.SurfaceKind.sheet
            cornerRadius: 15
        }
        // The tint's own alpha, not the item's opacity: a popup sets its dim's opacity
        // to 1 when it opens, which would hide the sheet behind.
        T.Overlay.modal: Rectangle {
            readonly property color tint: Theme.color(0x0B1524, 0x000000)
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.28)
        }
        // Made anew for each choice, so that the listing starts in the home folder,
        // and dropped while hidden, so that no folder is read then. Loaded from its
        // file with the choice as a start value rather than through a component.
        Loader {
            id: loader
            objectName: "chooserContent"
            anchors.fill: parent
            focus: true
        }
        onVisibleChanged: chooser.follow()
        Component.onCompleted: chooser.follow()
    }

    function follow() {
        if (panel.visible && loader.status === Loader.Null)
            loader.setSource("PathChooserListing.qml", { "choice": chooser.choice })
        else if (!panel.visible)
            loader.source = ""
    }
}
