import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The file-access strip of a cleanup screen: a link to the instructions and, when
// the mode's last scan was refused places, how many, the list of them, a button
// that shows them in the file manager and one that checks again. The instructions
// sheet belongs to the strip: its "Проверить снова" closes the sheet and the check
// runs once the sheet has gone; any other way of closing it runs nothing.
Item {
    id: strip

    required property var workspace
    // A CleanupScanMode value: 0 the one-click cleanup, 1 the files scan, …
    property int mode: 1
    // The refused places shown; by default those of the mode's report.
    property FileAccessRefusals refusals: ownRefusals
    readonly property int refusedCount: refusals ? refusals.count : 0
    readonly property int smartMode: 0
    readonly property var shownPaths: refusals ? refusals.shownPaths : []
    property bool pathsExpanded: false
    // The panel of refused places and its list are made when first needed and kept.
    property bool panelMade: false
    property bool pathsListMade: false
    onPathsExpandedChanged: {
        if (pathsExpanded) {
            pathsListMade = true
        }
    }
    onRefusedCountChanged: {
        if (refusedCount > 0) {
            panelMade = true
        }
    }
    Component.onCompleted: panelMade = refusedCount > 0
    readonly property bool retryEnabled: !workspace.cleanupRemoving && !workspace.smartScanning
                                         && !workspace.filesScanning && !workspace.fileAccessChecking

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    FileAccessRefusals {
        id: ownRefusals
        workspace: strip.workspace
        mode: strip.mode
    }
    FileAccessController {
        id: accessController
        objectName: "stripController"
    }
    FileAccessInstructionsPresentation {
        id: instructions
        objectName: "instructionsPresentation"
    }

    // The mode's check again: the files mode's own, the pending one-click check, or
    // the one-click cleanup's consent (a cleanup under way is left alone).
    function retryScan() {
        if (mode !== smartMode) {
            workspace.retryFileAccessScan(mode)
        } else if (workspace.pendingFileAccessMode === smartMode) {
            workspace.retryPendingFileAccess()
        } else if (!workspace.smartCleanupBusy) {
            workspace.smartCleanupConsent = true
        }
    }
    function openInstructions() {
        instructions.takeRetryAfterDismissal()
        instructions.isPresented = true
    }

    ColumnLayout {
        id: column
        width: strip.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            AbstractButton {
                id: link
                objectName: "instructionsLink"
                text: "Доступ к файлам…"
                onClicked: strip.openInstructions()
                contentItem: Text {
                    text: link.text
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.secondAccent
                    opacity: link.down ? 0.7 : 1
                }
            }
        }

        // A strip with nothing refused — the usual one — makes no panel.
        Loader {
            objectName: "refusalPanel"
            visible: strip.refusedCount > 0
            active: strip.panelMade
            Layout.fillWidth: true
            Layout.preferredHeight: item ? (item as Item).implicitHeight : 0
            // Made by the loader from this file, which Qt 6.4 refuses for bound
            // components: this file is not bound.
            // qmllint disable unqualified
            sourceComponent: Item {
                implicitHeight: panel.implicitHeight + 24
                WorkspaceSurface {
                    anchors.fill: parent
                    kind: StyleKit.SurfaceKind.selected
                    cornerRadius: 15
                }
                ColumnLayout {
                    id: panel
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    Text {
                        objectName: "refusalTitle"
                        Layout.fillWidth: true
                        text: "Система отказала в доступе. Недоступных путей: " + strip.refusedCount
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "refusalHint"
                        Layout.fillWidth: true
                        text: "Часть файлов не проверена. Проверьте доступ к этим папкам: владельца и права."
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.primaryText
                        wrapMode: Text.Wrap
                    }
                    AbstractButton {
                        id: disclosure
                        objectName: "refusedPathsToggle"
                        Layout.fillWidth: true
                        text: "Пути с отказом в доступе"
                        Accessible.description: strip.pathsExpanded ? "Развёрнуто" : "Свёрнуто"
                        onClicked: strip.pathsExpanded = !strip.pathsExpanded
                        contentItem: RowLayout {
                            spacing: 6
                            Symbol {
                                name: strip.pathsExpanded ? "chevron.down" : "chevron.right"
                                size: 11
                                color: Theme.secondaryText
                                Accessible.ignored: true
                            }
                            Text {
                                Layout.fillWidth: true
                                text: disclosure.text
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.primaryText
                            }
                        }
                    }
                    // The list is made when it is first opened: a strip shown collapsed pays
                    // nothing for it.
                    Loader {
                        id: pathsLoader
                        active: strip.pathsListMade
                        visible: strip.pathsExpanded
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(32 * strip.refusedCount, 120)
                        sourceComponent: ListView {
                            objectName: "refusedPathList"
                            clip: true
                            spacing: 6
                            boundsBehavior: Flickable.StopAtBounds
                            // Only the visible rows are made, a row scrolled out is used again for
                            // the one scrolled in, and each row is a plain text until the pointer
                            // reaches it.
                            cacheBuffer: 0
                            reuseItems: true
                            model: strip.pathsExpanded && strip.refusals ? strip.refusals.rows : null
                            ScrollBar.vertical: ScrollBar {
                                policy: ScrollBar.AsNeeded
                            }
                            delegate: FileAccessPathRow {
                                objectName: "refusedPath"
                                width: ListView.view ? ListView.view.width : 0
                            }
                        }
                    }
                    RowLayout {
                        spacing: 9
                        WorkspaceButton {
                            objectName: "showRefusedPlaces"
                            text: "Показать в файловом менеджере"
                            kind: StyleKit.ButtonKind.normal
                            enabled: !accessController.opening
                            onClicked: {
                                strip.openInstructions()
                                accessController.showInFileManager(strip.shownPaths)
                            }
                        }
                        WorkspaceButton {
                            objectName: "retryRefusedPlaces"
                            text: "Проверить снова"
                            kind: StyleKit.ButtonKind.normal
                            enabled: strip.retryEnabled
                            onClicked: strip.retryScan()
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }
    }

    // The sheet's host, a modal popup, is made the first time the instructions open
    // and kept from then on: showing the strip never pays for a sheet it may not open.
    Loader {
        id: hostLoader
        active: false
        // Made by the loader from this file, which Qt 6.4 refuses for bound
        // components: this file is not bound.
        // qmllint disable unqualified
        sourceComponent: SheetHost {
            objectName: "instructionsHost"
            open: instructions.isPresented
            sheetWidth: 550
            onDismissRequested: instructions.isPresented = false
            content: Component {
                FileAccessInstructions {}
            }
        }
        // qmllint enable unqualified
    }
    // The sheet is made by its host: what it shows is bound here, once it exists.
    readonly property FileAccessInstructions sheet: hostLoader.item
                                                    ? (hostLoader.item as SheetHost).body as FileAccessInstructions
                                                    : null
    Binding {
        when: strip.sheet !== null
        target: strip.sheet
        property: "controller"
        value: accessController
    }
    Binding {
        when: strip.sheet !== null
        target: strip.sheet
        property: "checking"
        value: strip.workspace.fileAccessChecking
    }
    Binding {
        when: strip.sheet !== null
        target: strip.sheet
        property: "accessError"
        value: strip.workspace.fileAccessError
    }
    Binding {
        when: strip.sheet !== null
        target: strip.sheet
        property: "progressFace"
        value: strip.workspace.fileAccessProgressFace
    }
    Binding {
        when: strip.sheet !== null
        target: strip.sheet
        property: "places"
        value: (strip.workspace.fileAccessRefusedPaths ?? []).length > 0 ? strip.workspace.fileAccessRefusedPaths
                                                                           : strip.shownPaths
    }
    Connections {
        target: strip.sheet
        function onRetryRequested() {
            instructions.requestRetry()
        }
        function onDoneRequested() {
            instructions.isPresented = false
        }
    }

    // Any close, the retry's included: the retry runs only when it was marked.
    Connections {
        target: instructions
        function onIsPresentedChanged() {
            if (instructions.isPresented) {
                hostLoader.active = true
            }
            if (!instructions.isPresented && instructions.takeRetryAfterDismissal()) {
                strip.retryScan()
            }
        }
    }
    onVisibleChanged: {
        if (!visible) {
            instructions.takeRetryAfterDismissal()
        }
    }
}
