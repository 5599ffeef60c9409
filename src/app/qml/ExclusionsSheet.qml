import QtQuick
import Sorvel

// The exclusions editor in the window's sheet host, open while the window's flag
// is set, with a new editor and so a fresh working copy for each opening, and the
// chooser of files and folders over it. Escape closes it unless the rules are
// being saved or the chooser is open (the chooser takes Escape then). The sheet
// asks the window to drop its flag (closeRequested) on "Отмена", on Escape and
// after a save that stored the working copy.
SheetHost {
    id: host

    required property var workspace
    // The window's flag.
    property bool presented: false
    // The chooser's first folder; empty: the user's home folder.
    property string home: ""
    readonly property ExclusionsSheetState sheetState: state
    signal closeRequested()

    objectName: "exclusionsSheet"
    open: state.open && state.editor !== null
    key: state.editor
    dismissible: !host.workspace.exclusionsSaving && !(state.choice !== null && state.choice.open)
    sheetWidth: 560
    onDismissRequested: host.closeRequested()

    ExclusionsSheetState {
        id: state
        workspace: host.workspace
        home: host.home
        open: host.presented
        onCloseRequested: host.closeRequested()
    }
    PathChooser {
        objectName: "pathChooser"
        choice: state.choice
    }

    // The host builds the content in a loader, which Qt 6.4 refuses for bound
    // components: this file is not bound.
    // qmllint disable unqualified
    content: Component {
        ExclusionsView {
            editor: host.sheetState.editor
            onCancelRequested: host.closeRequested()
        }
    }
    // qmllint enable unqualified
}
