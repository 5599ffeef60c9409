import QtQuick
import Sorvel

// The maintenance confirmation in the window's sheet host: open exactly while the
// workspace holds a maintenance plan. Escape and "Отмена" drop the plan unless a
// run is in progress; then Escape does nothing.
SheetHost {
    id: host

    required property var workspace
    readonly property MaintenanceConfirmationState confirmation: state

    objectName: "maintenanceSheet"
    open: state.open
    dismissible: state.dismissible
    sheetWidth: 520
    onDismissRequested: state.cancel()

    MaintenanceConfirmationState {
        id: state
        workspace: host.workspace
    }

    // The host builds the content in a loader, which Qt 6.4 refuses for bound
    // components: this file is not bound.
    // qmllint disable unqualified
    content: Component {
        MaintenanceConfirmationView {
            confirmation: host.confirmation
        }
    }
    // qmllint enable unqualified
}
