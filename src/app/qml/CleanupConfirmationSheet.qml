import QtQuick
import Sorvel

// The cleanup confirmation in the window's sheet host: open exactly while the
// workspace holds a prepared plan, kept (not rebuilt) while the plan is prepared
// again after a file was taken out, so that the list keeps its place. Escape is
// the cancel button's: it drops the plan, also while the plan is prepared again,
// never while the deletion runs. While the first plan is prepared, the body is made
// ahead, so that the plan's arrival only fills and shows it.
SheetHost {
    id: host

    required property var workspace
    readonly property CleanupConfirmationState confirmation: state

    objectName: "cleanupSheet"
    open: state.open
    dismissible: state.dismissible
    ahead: state.keepsBody
    sheetWidth: 520
    onDismissRequested: state.cancel()

    CleanupConfirmationState {
        id: state
        workspace: host.workspace
    }

    // The host builds the content in a loader, which Qt 6.4 refuses for bound
    // components: this file is not bound.
    // qmllint disable unqualified
    content: Component {
        CleanupConfirmationView {
            confirmation: host.confirmation
        }
    }
    // qmllint enable unqualified
}
