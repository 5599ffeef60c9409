import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Sorvel

// The window's content: the section rail on the left; on the right the toolbar,
// the tab bar, the banners and the current section's screen. The window owns every
// sheet: the view models only set the state that opens one, and a dismissal by the
// user calls the matching operation.
Item {
    id: root

    required property AppState appState
    required property var workspace
    required property ApplicationDetail detail
    required property RemovalConfirmation confirmation
    required property RemovalResultSummary resultSummary
    required property OverviewSummary overview
    required property WorkspaceWindowState windowState
    property var appearanceController: null
    property var activity: null
    // The clean section's view models.
    required property CleanupScreenState cleanupFiles
    required property SmartCleanupDetailFaces smartFaces
    required property SmartCleanupDetailPage smartPage
    required property CleanupRowsModel smartRows
    required property SmartCleanupDetailRowsModel smartReportRows
    // The system, maintenance and history sections' view models.
    required property SystemStatusView systemStatus
    required property SystemComponentsView systemComponents
    required property DiskView disk
    required property MaintenanceView maintenance
    required property HistoryView history
    // The one view state of the window: the exclusions editor is open.
    property bool exclusionsPresented: false

    readonly property int section: workspace.section
    readonly property string sectionTitle: WorkspaceFrame.railText(section).replace("\u00AD", "")

    WorkspaceBackdrop {
        anchors.fill: parent
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 10

        // The rail.
        Item {
            objectName: "rail"
            Layout.preferredWidth: 105
            Layout.fillHeight: true
            WorkspaceSurface {
                anchors.fill: parent
                kind: StyleKit.SurfaceKind.rail
                cornerRadius: 19
            }
            ColumnLayout {
                anchors.fill: parent
                spacing: 6
                Item {
                    Layout.preferredHeight: 34
                }
                Repeater {
                    model: [WorkspaceFrame.Section.overview, WorkspaceFrame.Section.applications,
                        WorkspaceFrame.Section.clean, WorkspaceFrame.Section.disk,
                        WorkspaceFrame.Section.system, WorkspaceFrame.Section.maintenance]
                    delegate: WorkspaceRailButton {
                        required property int modelData
                        objectName: "rail-" + modelData
                        Layout.alignment: Qt.AlignHCenter
                        // qmllint disable unqualified
                        workspace: root.workspace
                        // qmllint enable unqualified
                        section: modelData
                    }
                }
                Item {
                    Layout.fillHeight: true
                    Layout.minimumHeight: 12
                }
                WorkspaceRailButton {
                    objectName: "rail-" + WorkspaceFrame.Section.history
                    Layout.alignment: Qt.AlignHCenter
                    workspace: root.workspace
                    section: WorkspaceFrame.Section.history
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    Layout.bottomMargin: 18
                    text: "Sorvel"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: Theme.color(0x294365, 0xCCDDF5)
                }
            }
        }

        // The main column.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            WorkspaceSurface {
                anchors.fill: parent
                kind: StyleKit.SurfaceKind.chrome
                cornerRadius: 18
            }
            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                WorkspaceToolbar {
                    objectName: "toolbar"
                    Layout.fillWidth: true
                    sectionTitle: root.sectionTitle
                    isLoading: root.appState.loading || root.workspace.smartScanning || root.workspace.filesScanning
                    appearanceController: root.appearanceController
                    onRefreshRequested: root.workspace.refreshCurrentSection()
                    onExclusionsRequested: root.exclusionsPresented = true
                }
                WorkspaceTabs {
                    objectName: "tabs"
                    Layout.fillWidth: true
                    workspace: root.workspace
                }
                WorkspaceMessage {
                    objectName: "historyErrorBanner"
                    Layout.fillWidth: true
                    visible: root.appState.historyError !== ""
                    text: root.appState.historyError
                    onDismissed: root.appState.clearHistoryError()
                }
                ResultBanner {
                    objectName: "resultBanner"
                    Layout.fillWidth: true
                    visible: root.resultSummary.shown && root.windowState.showsResultBanner
                    summary: root.resultSummary
                }
                WorkspaceMessage {
                    objectName: "messageBanner"
                    Layout.fillWidth: true
                    visible: root.windowState.displayMessage !== ""
                    text: root.windowState.displayMessage
                    done: root.windowState.displayMessageDone
                    onDismissed: root.windowState.dismissMessage()
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    gradient: Gradient {
                        orientation: Gradient.Vertical
                        GradientStop { position: 0; color: Theme.color(0xFCFDFF, 0x192738) }
                        GradientStop { position: 1; color: Theme.color(0xF4F8FE, 0x132030) }
                    }
                    Loader {
                        id: content
                        objectName: "sectionContent"
                        anchors.fill: parent
                        sourceComponent: root.sectionComponent(root.section)
                    }
                }
            }
        }
    }

    // The screen of each section (and of the tab where a section's tabs differ).
    function sectionComponent(section) {
        switch (section) {
        case WorkspaceFrame.Section.overview:
            return overviewSection
        case WorkspaceFrame.Section.applications:
            return applicationsSection
        case WorkspaceFrame.Section.clean:
            return cleanSection
        case WorkspaceFrame.Section.system:
            return workspace.systemTab === WorkspaceFrame.SystemTab.status ? systemStatusSection
                                                                             : systemModulesSection
        case WorkspaceFrame.Section.disk:
            return diskSection
        case WorkspaceFrame.Section.maintenance:
            return maintenanceSection
        case WorkspaceFrame.Section.history:
            return historySection
        }
        return placeholderSection
    }
    // The sections' screens. The loader above builds them, and this Qt's loader
    // refuses components bound to the file, so they are plain ones.
    // qmllint disable unqualified
    Component {
        id: overviewSection
        OverviewView {
            objectName: "overviewSection"
            workspace: root.workspace
            summary: root.overview
        }
    }
    Component {
        id: applicationsSection
        RowLayout {
            objectName: "applicationsSection"
            spacing: 0
            ApplicationList {
                Layout.preferredWidth: 244
                Layout.fillHeight: true
                appState: root.appState
                workspace: root.workspace
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: Theme.separator
            }
            DetailView {
                objectName: "applicationDetail"
                Layout.fillWidth: true
                Layout.fillHeight: true
                appState: root.appState
                detail: root.detail
                workspace: root.workspace
            }
        }
    }
    Component {
        id: cleanSection
        CleanScreen {
            objectName: "cleanSection"
            workspace: root.workspace
            filesScreen: root.cleanupFiles
            smartFaces: root.smartFaces
            smartPage: root.smartPage
            smartRows: root.smartRows
            smartReportRows: root.smartReportRows
            reveal: path => root.appState.reveal(path)
            filesAccessStrip: filesStripComponent
            smartAccessStrip: smartStripComponent
            smartRevealing: smartAccessController.opening
            smartRevealError: smartAccessController.error
            // The places the access check refused, as the preflight shows them.
            onRevealPlacesRequested: smartAccessController.showInFileManager(root.workspace.fileAccessRefusedPaths)
        }
    }
    Component {
        id: smartStripComponent
        FileAccessControls {
            workspace: root.workspace
            mode: 0
        }
    }
    Component {
        id: filesStripComponent
        FileAccessControls {
            workspace: root.workspace
            mode: 1
        }
    }
    Component {
        id: systemStatusSection
        SystemStatusScreen {
            objectName: "systemStatusSection"
            status: root.systemStatus
        }
    }
    Component {
        id: systemModulesSection
        SystemModulesView {
            objectName: "systemModulesSection"
            appState: root.appState
            components: root.systemComponents
        }
    }
    Component {
        id: diskSection
        DiskScreen {
            objectName: "diskSection"
            disk: root.disk
            reveal: path => root.appState.reveal(path)
        }
    }
    Component {
        id: maintenanceSection
        MaintenanceScreen {
            objectName: "maintenanceSection"
            maintenance: root.maintenance
        }
    }
    Component {
        id: historySection
        HistoryScreen {
            objectName: "historySection"
            history: root.history
        }
    }
    Component {
        id: placeholderSection
        WorkspaceWindowPlaceholder {
            objectName: "sectionPlaceholder"
            title: root.sectionTitle
        }
    }
    // qmllint enable unqualified

    // Shows the places the one-click cleanup's access step was refused in the file
    // manager when its card asks.
    FileAccessController {
        id: smartAccessController
        objectName: "smartAccessController"
    }

    // The window's sheets.
    WorkspaceWindowSheets {
        objectName: "sheets"
        appState: root.appState
        workspace: root.workspace
        confirmation: root.confirmation
        activity: root.activity
        exclusionsPresented: root.exclusionsPresented
        onExclusionsClosed: root.exclusionsPresented = false
    }
}
