import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// The one window: the update gate's shape over the workspace, the File menu and
// the window's start-up task. The desktop draws the title bar; the window keeps it,
// so that it can be moved and resized as every other window.
ApplicationWindow {
    id: window
    objectName: "mainWindow"

    required property AppState appState
    required property var workspace
    required property UpdateGate updateGate
    // The application's activity (ApplicationActivity), following the desktop.
    required property var activity
    required property var appearanceController
    required property ApplicationDetail detail
    required property RemovalConfirmation confirmation
    required property RemovalResultSummary resultSummary
    required property OverviewSummary overview
    required property WorkspaceWindowState windowState
    required property CleanupScreenState cleanupFiles
    required property SmartCleanupDetailFaces smartFaces
    required property SmartCleanupDetailPage smartPage
    required property CleanupRowsModel smartRows
    required property SmartCleanupDetailRowsModel smartReportRows
    required property SystemStatusView systemStatus
    required property SystemComponentsView systemComponents
    required property DiskView disk
    required property MaintenanceView maintenance
    required property HistoryView history

    // The content below the menu bar is at least 900 × 680 and first 980 × 820.
    readonly property real menuHeight: menuBar ? menuBar.implicitHeight : 0
    title: "Sorvel"
    // The program shows it (CompositionProgram), once its first frame is drawn where
    // the renderer allows.
    minimumWidth: 900
    minimumHeight: 680 + menuHeight
    width: 980
    height: 820 + menuHeight
    color: Theme.color(0xEEF3FA, 0x101B28)
    // The tooltips (a path's whole text) take the theme's colours, dark ones too,
    // instead of Qt's white box.
    palette.toolTipBase: Theme.raisedBackground
    palette.toolTipText: Theme.primaryText

    // Where the window could not be drawn before it was shown, its first frame is the
    // bare window: Qt's first frame costs the most (its pixel buffer is touched for the
    // first time). The content follows on the next frame, so that no single step draws
    // both. The program sets it before it draws the window ahead.
    property bool contentShown: false
    Connections {
        target: window
        enabled: !window.contentShown
        // After this frame is drawn. The linter cannot type Qt.callLater.
        // qmllint disable
        function onAfterAnimating() {
            Qt.callLater(() => { window.contentShown = true })
        }
        // qmllint enable
    }

    function pickApplication() {
        if (window.updateGate.canPickApplication) {
            window.workspace.pickApplication()
        }
    }
    function refreshSection() {
        if (window.updateGate.canRefresh) {
            window.workspace.refreshCurrentSection()
        }
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "fileMenu"
            title: "Файл"
            // As wide as its widest entry with its key: the style's own width would cut
            // "Выбрать приложение…".
            width: Math.max(200, pickApplicationItem.implicitWidth, refreshItem.implicitWidth,
                            checkUpdatesItem.implicitWidth, quitItem.implicitWidth)
            FileMenuItem {
                id: pickApplicationItem
                objectName: "pickApplicationCommand"
                text: "Выбрать приложение…"
                shortcutText: pickApplicationShortcut.nativeText
                enabled: window.updateGate.canPickApplication
                onTriggered: window.pickApplication()
            }
            FileMenuItem {
                id: refreshItem
                objectName: "refreshCommand"
                text: "Обновить"
                shortcutText: refreshShortcut.nativeText
                enabled: window.updateGate.canRefresh
                onTriggered: window.refreshSection()
            }
            MenuItem {
                id: checkUpdatesItem
                objectName: "checkUpdatesCommand"
                text: "Проверить обновления…"
                onTriggered: window.updateGate.checkManually()
            }
            MenuSeparator {}
            // Open even while an update is required: the way out is never barred.
            FileMenuItem {
                id: quitItem
                objectName: "quitCommand"
                text: "Выход"
                shortcutText: quitShortcut.nativeText
                onTriggered: window.close()
            }
        }
    }

    // The menu's shortcuts belong to the window, so that they also fire while the
    // menu is closed and a text field has the focus.
    Shortcut {
        id: pickApplicationShortcut
        objectName: "pickApplicationShortcut"
        sequence: "Ctrl+O"
        context: Qt.WindowShortcut
        enabled: window.updateGate.canPickApplication
        onActivated: window.pickApplication()
    }
    Shortcut {
        id: refreshShortcut
        objectName: "refreshShortcut"
        sequence: "Ctrl+R"
        context: Qt.WindowShortcut
        enabled: window.updateGate.canRefresh
        onActivated: window.refreshSection()
    }
    // Closes as the title bar's close button does, which no popup bars either: a
    // window's shortcut gives way to any open popup that closes on Escape (the
    // appearance options, the File menu itself).
    Shortcut {
        id: quitShortcut
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    UpdateScreen {
        objectName: "blockingUpdateScreen"
        anchors.fill: parent
        visible: window.updateGate.blocking
        gate: window.updateGate
        requiredUpdate: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: !window.updateGate.blocking && window.contentShown

        UpdateStrip {
            Layout.fillWidth: true
            gate: window.updateGate
        }
        WorkspaceWindow {
            objectName: "workspaceWindow"
            Layout.fillWidth: true
            Layout.fillHeight: true
            appState: window.appState
            workspace: window.workspace
            detail: window.detail
            confirmation: window.confirmation
            resultSummary: window.resultSummary
            overview: window.overview
            windowState: window.windowState
            appearanceController: window.appearanceController
            activity: window.activity
            cleanupFiles: window.cleanupFiles
            smartFaces: window.smartFaces
            smartPage: window.smartPage
            smartRows: window.smartRows
            smartReportRows: window.smartReportRows
            systemStatus: window.systemStatus
            systemComponents: window.systemComponents
            disk: window.disk
            maintenance: window.maintenance
            history: window.history
        }
    }

    // A recommendation, or the outcome of a check the user asked for. Closing it
    // is the user's dismissal; when the controller drops it, nothing is called.
    SheetHost {
        objectName: "updateSheet"
        open: window.updateGate.sheet !== 0
        key: window.updateGate.sheet
        sheetWidth: window.updateGate.sheet === 1 ? 520 : 420
        onDismissRequested: window.updateGate.dismissSheet()
        content: window.updateGate.sheet === 1 ? updateSheetScreen : updateResult
    }
    Component {
        id: updateSheetScreen
        UpdateScreen {
            // The sheet host loads it outside this file's context.
            // qmllint disable unqualified
            gate: window.updateGate
            // qmllint enable unqualified
            requiredUpdate: false
        }
    }
    Component {
        id: updateResult
        UpdateResultPanel {
            // qmllint disable unqualified
            gate: window.updateGate
            // qmllint enable unqualified
        }
    }

    // The start-up task: the first policy check and its timer, the applications,
    // then one status sample for the overview.
    Component.onCompleted: {
        window.updateGate.start()
        window.appState.refresh()
        window.workspace.refreshOverview()
    }
}
