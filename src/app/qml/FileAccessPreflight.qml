import QtQuick
import Sorvel

// The sheet of a check that a scan waits for: the instructions in preflight mode,
// wired to the workspace view model, with a controller of its own. Each time the
// application becomes active again (the user is back from the file manager or a
// terminal) the pending check runs again; the view model refuses that while a check
// or a cleanup deletion runs. "Отмена" gives the check up and asks the host to go.
Item {
    id: preflight

    // The workspace view model; none until the owner sets it.
    property var workspace: null
    // The application's activity (its `active` flag); none: no re-check on return.
    property var activity: null

    signal dismissRequested()

    implicitWidth: instructions.implicitWidth
    implicitHeight: instructions.implicitHeight

    FileAccessController {
        id: ownController
        objectName: "preflightController"
    }

    FileAccessInstructions {
        id: instructions
        anchors.fill: parent
        controller: ownController
        preflight: true
        checking: preflight.workspace?.fileAccessChecking ?? false
        accessError: preflight.workspace?.fileAccessError ?? ""
        progressFace: preflight.workspace?.fileAccessProgressFace ?? ({})
        places: preflight.workspace?.fileAccessRefusedPaths ?? []
        onRetryRequested: preflight.workspace?.retryPendingFileAccess()
        onCancelRequested: preflight.workspace?.cancelFileAccessSetup()
        onDoneRequested: preflight.dismissRequested()
    }

    Connections {
        target: preflight.activity
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (preflight.activity.active) {
                preflight.workspace?.recheckPendingFileAccess()
            }
        }
    }
}
