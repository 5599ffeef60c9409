import QtQuick
import Sorvel

// The window's preflight sheet: open while a check of a mode is pending, except
// during the one-click cleanup's own access step, which shows its own view. Any
// dismissal (Escape, "Отмена") gives the pending check up; the view model then
// drops the mode and the sheet goes.
Item {
    id: holder

    required property var workspace
    property var activity: null
    // The one-click cleanup's access step (SmartCleanupState.preparingAccess).
    readonly property int preparingAccess: 1
    readonly property bool shown: workspace.pendingFileAccessMode >= 0
                                  && workspace.smartCleanupState !== preparingAccess
    readonly property Item body: host.body

    SheetHost {
        id: host
        objectName: "preflightHost"
        open: holder.shown
        key: holder.workspace.pendingFileAccessMode
        sheetWidth: 550
        onDismissRequested: holder.workspace.cancelFileAccessSetup()
        content: Component {
            FileAccessPreflight {}
        }
    }
    // The sheet is made by its host: its view models are bound here, once it exists.
    readonly property FileAccessPreflight sheet: host.body as FileAccessPreflight
    Binding {
        when: holder.sheet !== null
        target: holder.sheet
        property: "workspace"
        value: holder.workspace
    }
    Binding {
        when: holder.sheet !== null
        target: holder.sheet
        property: "activity"
        value: holder.activity
    }
    Connections {
        target: holder.sheet
        function onDismissRequested() {
            holder.workspace.cancelFileAccessSetup()
        }
    }
}
