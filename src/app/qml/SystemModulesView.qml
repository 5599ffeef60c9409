pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The startup and extensions screen: header, notice, warnings, search with the
// count, then the loading state, the empty state or the owner groups beside the
// details of the selected item, and the footer. It starts no work of its own.
Item {
    id: screen

    required property AppState appState
    required property SystemComponentsView components

    readonly property bool compact: width < 840
    readonly property real margin: compact ? 20 : 24


    Component.onCompleted: components.shown()

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.chrome
        cornerRadius: 18
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: screen.margin
            Layout.rightMargin: screen.margin
            Layout.topMargin: screen.compact ? 18 : 22
            Layout.bottomMargin: screen.compact ? 12 : 15
            spacing: 14
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5
                Text {
                    objectName: "modulesTitle"
                    text: screen.components.title
                    textFormat: Text.PlainText
                    font.pixelSize: 21
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                Text {
                    objectName: "modulesSubtitle"
                    Layout.fillWidth: true
                    text: screen.components.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
            BusyIndicator {
                visible: screen.components.loading
                running: visible
                implicitWidth: 18
                implicitHeight: 18
            }
            WorkspaceButton {
                id: refresh
                objectName: "modulesRefresh"
                text: "Обновить"
                enabled: screen.components.refreshEnabled
                onClicked: screen.components.refresh()
                contentItem: Row {
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow.clockwise"
                        size: refresh.font.pixelSize
                        color: refresh.look.labelColor
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: refresh.text
                        textFormat: Text.PlainText
                        font: refresh.font
                        color: refresh.look.labelColor
                    }
                }
            }
        }

        SystemSectionNotice {
            objectName: "modulesNotice"
            Layout.fillWidth: true
            Layout.leftMargin: screen.margin
            Layout.rightMargin: screen.margin
            Layout.bottomMargin: 14
            summary: screen.components.noticeSummary
            details: screen.components.noticeDetails
            Rectangle {
                x: 0
                y: 1
                width: 3
                height: parent.height - 2
                color: Theme.accent
            }
        }
        SystemSectionWarnings {
            Layout.fillWidth: true
            viewModel: screen.appState
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: screen.margin
            Layout.rightMargin: screen.margin
            Layout.bottomMargin: 15
            spacing: 10
            WorkspaceTextField {
                id: search
                objectName: "modulesSearch"
                Layout.fillWidth: true
                implicitHeight: 33
                placeholderText: "Название, приложение или идентификатор"
                Accessible.name: "Поиск компонентов по названию, владельцу или идентификатору"
                font.pixelSize: 12
                text: screen.components.query
                onTextEdited: screen.components.query = text
                leftPadding: 9 + glass.width + 8
                rightPadding: clear.visible ? 30 : 9
                Symbol {
                    id: glass
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 12
                    color: Theme.secondaryText
                }
                ToolButton {
                    id: clear
                    objectName: "modulesClearSearch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: screen.components.query.length > 0
                    Accessible.name: "Очистить поиск"
                    contentItem: Symbol {
                        name: "xmark"
                        size: 10
                        color: Theme.secondaryText
                    }
                    background: null
                    onClicked: screen.components.query = ""
                }
            }
            Text {
                objectName: "modulesCount"
                text: screen.components.countText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.secondaryText
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "modulesLoading"
                anchors.centerIn: parent
                visible: screen.components.content === "loading"
                spacing: 12
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Text {
                    text: "Проверка компонентов…"
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                }
            }

            Column {
                objectName: "modulesEmpty"
                anchors.centerIn: parent
                visible: screen.components.content === "empty"
                spacing: 12
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: screen.components.searching ? "magnifyingglass" : "checkmark.circle"
                    size: 30
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "modulesEmptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.components.searching ? "Ничего не найдено" : "Доступных компонентов нет"
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                    color: Theme.primaryText
                }
                Text {
                    objectName: "modulesEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.components.searching ? "Попробуйте другое название или идентификатор." : "В доступных местах ничего не обнаружено."
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                }
                // The button stands 4 points further down than the column's spacing.
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: screen.components.searching
                    implicitWidth: emptyClear.implicitWidth
                    implicitHeight: emptyClear.implicitHeight + 4
                    WorkspaceButton {
                        id: emptyClear
                        objectName: "modulesEmptyClear"
                        y: 4
                        text: "Очистить поиск"
                        onClicked: screen.components.query = ""
                    }
                }
            }

            RowLayout {
                anchors.fill: parent
                visible: screen.components.content === "browser"
                spacing: 0
                ListView {
                    id: list
                    objectName: "componentList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: screen.components.list
                    leftMargin: screen.margin
                    rightMargin: screen.compact ? 14 : 16
                    // The first group's gap of 12 lies in the margin.
                    topMargin: (screen.compact ? 14 : 16) - 12
                    bottomMargin: screen.compact ? 14 : 16
                    // Each row carries its own spacing, so that the rows of a group join
                    // into one card: 12 above every group, outside the card; inside it
                    // the rule under an open group's header, 4 above the first row, 2
                    // between rows and 4 below the last. No row's height follows its
                    // index, which changes as rows above it come and go: one that did
                    // made the view build new rows on every keystroke of a search.
                    spacing: 0
                    reuseItems: true
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                    }
                    delegate: Item {
                        id: row
                        required property int index
                        required property string kind
                        required property string title
                        required property string summary
                        required property bool expanded
                        required property string expandedText
                        required property bool hasApplication
                        required property string applicationPath
                        required property string accessibilityLabel
                        required property string kindTitle
                        required property string statusText
                        required property int badgeTextLight
                        required property int badgeTextDark
                        required property int badgeBackgroundLight
                        required property int badgeBackgroundDark
                        required property bool selected
                        required property string segment
                        required property bool followsHeader
                        readonly property bool group: kind === "group"
                        readonly property real cardTop: group ? 12 : 0
                        readonly property real headerHeight: Math.max(screen.compact ? 56 : 61, header.implicitHeight)
                        readonly property real itemTop: followsHeader ? 4 : 2
                        readonly property real itemHeight: Math.max(screen.compact ? 50 : 54, itemButton.implicitHeight)
                        objectName: (group ? "groupRow" : "itemRow") + index
                        width: ListView.view.width - list.leftMargin - list.rightMargin
                        height: group ? cardTop + headerHeight + (segment === "top" ? 1 : 0)
                                      : itemTop + itemHeight + (segment === "bottom" ? 4 : 0)

                        SystemModulesCardSegment {
                            objectName: "cardSegment"
                            y: row.cardTop
                            width: parent.width
                            height: parent.height - row.cardTop
                            part: row.segment
                        }
                        Rectangle {
                            objectName: "groupRule"
                            visible: row.group && row.segment === "top"
                            x: 1
                            y: row.cardTop + row.headerHeight
                            width: parent.width - 2
                            height: 1
                            color: Theme.separator
                        }

                        AbstractButton {
                            id: header
                            objectName: "groupHeader"
                            visible: row.group
                            y: row.cardTop
                            width: parent.width
                            height: row.headerHeight
                            Accessible.name: row.accessibilityLabel
                            Accessible.description: row.expandedText
                            onClicked: screen.components.list.toggle(row.index)
                            background: null
                            padding: screen.compact ? 10 : 12
                            contentItem: RowLayout {
                                spacing: 10
                                SystemOwnerIcon {
                                    size: 32
                                    hasApplication: row.hasApplication
                                    applicationPath: row.applicationPath
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Text {
                                        objectName: "groupTitle"
                                        Layout.fillWidth: true
                                        text: row.title
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: Theme.primaryText
                                        wrapMode: Text.Wrap
                                    }
                                    Text {
                                        objectName: "groupSummary"
                                        Layout.fillWidth: true
                                        text: row.summary
                                        textFormat: Text.PlainText
                                        font.pixelSize: 10
                                        color: Theme.secondaryText
                                        wrapMode: Text.Wrap
                                    }
                                }
                                Symbol {
                                    name: row.expanded ? "chevron.down" : "chevron.right"
                                    size: 9
                                    color: Theme.secondaryText
                                }
                            }
                        }

                        AbstractButton {
                            id: itemButton
                            objectName: "itemButton"
                            visible: !row.group
                            x: 6
                            y: row.itemTop
                            width: parent.width - 12
                            height: row.itemHeight
                            leftPadding: 8
                            rightPadding: 8
                            topPadding: 9
                            bottomPadding: 9
                            Accessible.name: row.accessibilityLabel
                            Accessible.description: row.statusText
                            Accessible.selected: row.selected
                            onClicked: screen.components.list.select(row.index)
                            background: Rectangle {
                                radius: 6
                                color: row.selected ? Theme.color(0xDCECFF, 0x29496C) : Theme.color(0xFCFDFF, 0x192738)
                                Rectangle {
                                    visible: row.selected
                                    x: 0
                                    y: 5
                                    width: 3
                                    height: parent.height - 10
                                    color: Theme.accent
                                }
                            }
                            contentItem: RowLayout {
                                spacing: 9
                                Symbol {
                                    name: "square.grid.2x2"
                                    size: 16
                                    color: Theme.secondaryText
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Text {
                                        objectName: "itemName"
                                        Layout.fillWidth: true
                                        text: row.title
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        font.weight: Font.Medium
                                        color: Theme.primaryText
                                        wrapMode: Text.Wrap
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: row.kindTitle
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        color: Theme.secondaryText
                                        wrapMode: Text.Wrap
                                    }
                                }
                                SystemComponentBadge {
                                    objectName: "itemBadge"
                                    maximumWidth: screen.compact ? 105 : 120
                                    text: row.statusText
                                    colors: [row.badgeTextLight, row.badgeTextDark, row.badgeBackgroundLight, row.badgeBackgroundDark]
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    Layout.fillHeight: true
                    implicitWidth: 1
                    color: Theme.separator
                }
                Rectangle {
                    Layout.fillHeight: true
                    implicitWidth: screen.compact ? 280 : 310
                    color: Qt.alpha(Theme.color(0xF0F5FC, 0x26374B), 0.55)
                    Flickable {
                        anchors.fill: parent
                        clip: true
                        contentHeight: pane.implicitHeight + (screen.compact ? 34 : 38)
                        ScrollBar.vertical: ScrollBar {}
                        SystemComponentDetails {
                            id: pane
                            objectName: "componentDetails"
                            x: screen.compact ? 16 : 18
                            y: screen.compact ? 17 : 19
                            width: parent.width - 2 * x
                            components: screen.components
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + (screen.compact ? 20 : 22)
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.separator
            }
            RowLayout {
                id: footer
                x: screen.margin
                width: parent.width - 2 * screen.margin
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "modulesFooter"
                    text: screen.components.footer
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: screen.components.footerTrailing
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
            }
        }
    }

    SheetHost {
        objectName: "disableSheet"
        open: screen.components.confirming
        key: screen.components.confirmingPath
        sheetWidth: 470
        onDismissRequested: screen.components.cancelDisable()
        content: Component {
            StartupDisableConfirmation {
                components: screen.components
            }
        }
    }
}
