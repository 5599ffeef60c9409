import QtQuick
import Sorvel

// The sheets of the window. Each shows while its view model's state holds (and
// the window's content is shown: the blocking update screen hides it with its
// sheets) and closes when that state is dropped; a dismissal by the user calls the
// view model's matching operation. The sheet host loads the content itself,
// outside this file's context, so the contents are plain components.
Item {
    id: sheets

    required property AppState appState
    required property var workspace
    required property RemovalConfirmation confirmation
    property var activity: null
    // The window's flag of the exclusions editor; the sheet asks to drop it.
    property bool exclusionsPresented: false
    signal exclusionsClosed()

    // The uninstall confirmation: the plan opens it; a dismissal discards the plan
    // unless the removal runs.
    SheetHost {
        objectName: "uninstallSheet"
        open: sheets.confirmation.open
        key: sheets.confirmation.planID
        dismissible: !sheets.confirmation.removing
        onDismissRequested: sheets.confirmation.dismiss()
        content: Component {
            ConfirmationView {
                // qmllint disable unqualified
                confirmation: sheets.confirmation
                // qmllint enable unqualified
            }
        }
    }

    // The file-access preflight of a scan that waits for its check.
    FileAccessPreflightSheet {
        objectName: "preflightSheet"
        workspace: sheets.workspace
        activity: sheets.activity
    }

    // The cleanup plan's confirmation: the plan opens it; a dismissal cancels the plan.
    CleanupConfirmationSheet {
        workspace: sheets.workspace
    }
    // The maintenance plan's confirmation: a dismissal drops the plan unless it runs.
    MaintenanceConfirmationSheet {
        workspace: sheets.workspace
    }
    // The exclusions editor, with its chooser of files and folders.
    ExclusionsSheet {
        workspace: sheets.workspace
        presented: sheets.exclusionsPresented
        onCloseRequested: sheets.exclusionsClosed()
    }
}
