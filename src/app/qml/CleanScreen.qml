import QtQuick
import Sorvel

// The clean section: the screen of the current clean tab. The smart tab shows the
// one-click cleanup, the files tab the manual cleanup of the fixed targets, the
// projects and installers tabs the folder-scan screen. The section's own state (the
// folder scans' filter and exact-files switch, shared by both tabs, and the footer
// of every manual list) is made with this screen, so that each entry of the
// section starts it afresh.
Item {
    id: clean

    required property var workspace
    // The files tab's and the smart cleanup's view models, made by the window.
    property CleanupScreenState filesScreen: null
    property SmartCleanupDetailFaces smartFaces: null
    property SmartCleanupDetailPage smartPage: null
    property CleanupRowsModel smartRows: null
    property SmartCleanupDetailRowsModel smartReportRows: null
    // What the reveal buttons call with a path: the uninstaller view model's reveal.
    property var reveal: function (path) {}
    // The file-access strips of the files tab and of the smart cleanup.
    property Component filesAccessStrip
    property Component smartAccessStrip
    // The smart cleanup asks to show the places the system refused, and hears back.
    signal revealPlacesRequested()
    property bool smartRevealing: false
    property string smartRevealError: ""

    readonly property FolderScanScreen screen: folderScan
    // The tab's screen while it exists.
    readonly property Item content: loader.item as Item

    FolderScanScreen {
        id: folderScan
        workspace: clean.workspace
    }

    Loader {
        id: loader
        objectName: "cleanContent"
        anchors.fill: parent
        sourceComponent: folderScan.route === 2 ? folderScreen
                         : folderScan.route === 1 ? (clean.filesScreen ? filesScreen : null)
                         : (clean.smartFaces ? smartScreen : null)
    }

    // The loader builds them, and this Qt's loader refuses components bound to the
    // file, so they are plain ones.
    // qmllint disable unqualified
    Component {
        id: smartScreen
        SmartCleanupScreen {
            objectName: "smartCleanupSection"
            workspace: clean.workspace
            faces: clean.smartFaces
            page: clean.smartPage
            manualRows: clean.smartRows
            reportRows: clean.smartReportRows
            reveal: clean.reveal
            accessStrip: clean.smartAccessStrip
            cleanupFooter: footerComponent
            revealing: clean.smartRevealing
            revealError: clean.smartRevealError
            onRevealPlacesRequested: clean.revealPlacesRequested()
        }
    }
    Component {
        id: filesScreen
        CleanupFilesTab {
            objectName: "cleanupFilesSection"
            workspace: clean.workspace
            screen: clean.filesScreen
            reveal: clean.reveal
            accessStrip: clean.filesAccessStrip
            footer: footerComponent
        }
    }
    Component {
        id: folderScreen
        CleanScreenFolderScan {
            objectName: "folderScanScreen"
            screen: folderScan
            reveal: clean.reveal
        }
    }
    Component {
        id: footerComponent
        CleanupFooter {
            face: folderScan.footer
        }
    }
    // qmllint enable unqualified
}
