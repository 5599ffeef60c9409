pragma ComponentBehavior: Bound
import QtQuick
import Sorvel

// The tab bar of the applications, clean and system sections; absent, taking no
// space, in the others. `workspace` publishes `section` and the three selected
// tabs and offers the three tab selections.
Item {
    id: bar

    property var workspace: null
    readonly property int section: workspace ? workspace.section : WorkspaceFrame.Section.overview
    readonly property var titles: WorkspaceFrame.tabTitles(section)

    function selectedTab() {
        if (!workspace)
            return -1
        switch (section) {
        case WorkspaceFrame.Section.applications:
            return workspace.applicationsTab
        case WorkspaceFrame.Section.clean:
            return workspace.cleanTab
        case WorkspaceFrame.Section.system:
            return workspace.systemTab
        }
        return -1
    }
    function select(tab) {
        switch (section) {
        case WorkspaceFrame.Section.applications:
            workspace.selectApplicationsTab(tab)
            break
        case WorkspaceFrame.Section.clean:
            workspace.selectCleanTab(tab)
            break
        case WorkspaceFrame.Section.system:
            workspace.selectSystemTab(tab)
            break
        }
    }

    visible: titles.length > 0
    implicitWidth: 480
    implicitHeight: visible ? 53 : 0

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.chrome
        cornerRadius: 0
    }
    Item {
        anchors.centerIn: parent
        width: tabs.implicitWidth + 6
        height: tabs.implicitHeight + 6
        WorkspaceSurface {
            anchors.fill: parent
            kind: StyleKit.SurfaceKind.well
            cornerRadius: 12
        }
        Row {
            id: tabs
            x: 3
            y: 3
            spacing: 3
            Repeater {
                model: bar.titles
                WorkspaceTabButton {
                    required property string modelData
                    required property int index
                    objectName: "tab" + index
                    // A delegate of the titles of the section left loses its parent first.
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    title: modelData
                    selected: index === bar.selectedTab()
                    onActivated: bar.select(index)
                }
            }
        }
    }
}
