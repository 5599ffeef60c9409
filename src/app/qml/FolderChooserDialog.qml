import QtQuick
import QtQuick.Dialogs

// The folder chooser of the pickers: one folder. Whoever opens it sets the folder
// it starts in and its window; it answers once, with chosen() or dismissed().
FolderDialog {
    id: dialog

    signal chosen(url folder)
    signal dismissed()

    onAccepted: dialog.chosen(dialog.selectedFolder)
    onRejected: dialog.dismissed()
}
