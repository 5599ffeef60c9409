import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The clean tab "smart": the one-click cleanup from the ready page through the
// consent sheet, the file-access check, the live feed and the result, with the
// pages of the items left for the user's choice and of the full report. Every
// text comes from SmartCleanupDetailFaces, the page from SmartCleanupDetailPage;
// the lists are the two rows models. The window passes the file-access strip,
// the cleanup footer shown under the items left for choice, and the reveal.
Item {
    id: screen

    required property var workspace
    required property SmartCleanupDetailFaces faces
    required property SmartCleanupDetailPage page
    required property CleanupRowsModel manualRows
    required property SmartCleanupDetailRowsModel reportRows
    property var reveal: function (path) {}
    property Component accessStrip
    property Component cleanupFooter
    // "Показать в файловом менеджере" of the access page, over the refused places.
    signal revealPlacesRequested()
    // What the window's file-manager request says: on its way, or why it failed.
    property bool revealing: false
    property string revealError: ""

    // Each showing of the tab starts on the main page, with the lists as made.
    Component.onCompleted: {
        page.showSummary()
        manualRows.startFresh()
    }

    // The faces' maps, read as plain values.
    readonly property var accessFace: faces.access
    readonly property var liveFace: faces.live
    readonly property var outcomeFace: faces.outcome
    readonly property var footerFace: faces.footer

    readonly property bool onAccess: page.page === 0
    readonly property bool onSummary: page.page === 1
    readonly property bool onManual: page.page === 2
    readonly property bool onReport: page.page === 3

    function tone(value) {
        return Theme.color(manualRows.toneLight(value), manualRows.toneDark(value))
    }

    // The lists' headers and footers are made by the lists from this file, which
    // Qt 6.4 refuses for bound components: this file is not bound.
    // qmllint disable unqualified

    Loader {
        id: strip
        x: 22
        y: 8
        width: screen.width - 44
        sourceComponent: screen.accessStrip
        height: item ? (item as Item).implicitHeight : 0
    }

    // The pages scroll under a band of their own below the strip: a scrolled row ends
    // that far below the link, never against it. Each page's top padding is smaller
    // by as much, so that an unscrolled page stands where it would without the band.
    readonly property int stripGap: 8
    readonly property int pageTop: 17 - stripGap

    Item {
        id: body
        anchors.top: strip.bottom
        anchors.topMargin: screen.stripGap
        anchors.bottom: screen.onAccess ? accessFooter.top : footerArea.top
        width: screen.width

        // The file-access check.
        Flickable {
            id: accessPage
            objectName: "accessPage"
            visible: screen.onAccess
            anchors.fill: parent
            contentHeight: accessColumn.implicitHeight + screen.pageTop + 17
            clip: true
            Column {
                id: accessColumn
                x: 22
                y: screen.pageTop
                width: accessPage.width - 44
                spacing: 16
                WorkspaceHeading {
                    width: parent.width
                    title: screen.accessFace.title
                    subtitle: "Очистка ещё не началась"
                }
                Item {
                    visible: screen.accessFace.checkingCard
                    width: parent.width
                    implicitHeight: checking.implicitHeight + 36
                    WorkspaceSurface {
                        anchors.fill: parent
                        kind: StyleKit.SurfaceKind.card
                        cornerRadius: 15
                    }
                    Column {
                        id: checking
                        x: 18
                        y: 18
                        width: parent.width - 36
                        spacing: 8
                        Text {
                            objectName: "accessChecking"
                            text: "Проверяем папки очистки"
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.primaryText
                        }
                        SelectablePathText {
                            visible: text.length > 0
                            width: parent.width
                            text: screen.accessFace.checkingPath
                            maximumLineCount: 2
                            pixelSize: 12
                        }
                    }
                }
                WorkspaceNote {
                    objectName: "accessError"
                    visible: screen.accessFace.errorNote.length > 0
                    width: parent.width
                    text: screen.accessFace.errorNote
                }
                Column {
                    visible: screen.accessFace.settingsCard
                    width: parent.width
                    spacing: 12
                    Text {
                        width: parent.width
                        text: "Проверьте владельца и права папки. Полная инструкция доступна по ссылке «Доступ к файлам…»."
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    WorkspaceButton {
                        objectName: "accessReveal"
                        visible: screen.accessFace.revealButton
                        enabled: !screen.revealing
                        text: "Показать в файловом менеджере"
                        onClicked: screen.revealPlacesRequested()
                    }
                    Text {
                        objectName: "accessRevealError"
                        visible: text.length > 0
                        width: parent.width
                        text: screen.revealError
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.warningText
                        wrapMode: Text.Wrap
                    }
                }
                Text {
                    width: parent.width
                    text: "Проверка доступа ничего не удаляет. Если доступ проверить не удалось, очистка не начнётся."
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }

        // The main page.
        Flickable {
            id: summaryPage
            objectName: "summaryPage"
            visible: screen.onSummary
            anchors.fill: parent
            contentHeight: summaryColumn.implicitHeight + screen.pageTop + 17
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Column {
                id: summaryColumn
                x: 22
                y: screen.pageTop
                width: summaryPage.width - 44
                spacing: 16
                ToolButton {
                    objectName: "backToSummary"
                    visible: screen.page.backButton
                    flat: true
                    padding: 0
                    contentItem: Text {
                        text: "К результату очистки"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.secondAccent
                    }
                    background: null
                    onClicked: screen.page.showSummary()
                }
                WorkspaceHeading {
                    width: parent.width
                    title: screen.faces.title
                    subtitle: screen.faces.subtitle
                }
                // Ready.
                Column {
                    objectName: "readyBlock"
                    visible: screen.faces.block === 0
                    width: parent.width
                    spacing: 16
                    Item {
                        width: parent.width
                        implicitHeight: intro.implicitHeight + 48
                        WorkspaceSurface {
                            anchors.fill: parent
                            kind: StyleKit.SurfaceKind.card
                            cornerRadius: 15
                        }
                        Column {
                            id: intro
                            x: 24
                            y: 24
                            width: parent.width - 48
                            spacing: 18
                            Row {
                                spacing: 6
                                Symbol {
                                    name: "sparkles"
                                    size: 11
                                    color: Theme.secondAccent
                                }
                                Text {
                                    text: "ПРОВЕРКА + ОЧИСТКА"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: Theme.secondAccent
                                }
                            }
                            Text {
                                width: parent.width
                                text: "Освободите место без лишних шагов"
                                textFormat: Text.PlainText
                                font.pixelSize: 24
                                font.weight: Font.DemiBold
                                color: Theme.primaryText
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "readyText"
                                width: parent.width
                                text: "Sorvel проверит пересоздаваемые кэши программ. Подходящие объекты начнут "
                                      + "удаляться сразу — ждать окончания всей проверки не нужно."
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.separator
                            }
                            Item {
                                width: parent.width
                                implicitHeight: stepOne.implicitHeight
                                Text {
                                    id: stepOne
                                    text: "① Подтверждение"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: Theme.primaryText
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: "② Проверка доступа"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: Theme.primaryText
                                }
                                Text {
                                    anchors.right: parent.right
                                    text: "③ Очистка и отчёт"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: Theme.primaryText
                                }
                            }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 12
                        WorkspaceCard {
                            width: (parent.width - 12) / 2
                            title: "Удаляется автоматически"
                            value: "Пересоздаваемые кэши"
                            detail: "Только подходящие пересоздаваемые объекты после повторной проверки."
                        }
                        WorkspaceCard {
                            width: (parent.width - 12) / 2
                            title: "Остаётся под вашим контролем"
                            value: "Ручной выбор"
                            detail: "Личные файлы, проекты и установщики требуют отдельного действия."
                        }
                    }
                    WorkspaceNote {
                        width: parent.width
                        text: "Используемые, защищённые, изменившиеся и исключённые объекты пропускаются. Для "
                              + "некоторых пересоздаваемых кэшей проверка использования в системе может быть ограничена."
                    }
                }
                WorkspaceNote {
                    objectName: "stateNote"
                    visible: screen.faces.block === 1
                    width: parent.width
                    text: screen.faces.note
                }
                SmartCleanupLiveCard {
                    objectName: "liveBlock"
                    visible: screen.faces.block === 2
                    width: parent.width
                    busy: screen.workspace.smartCleanupBusy
                    live: screen.liveFace.removedBytes === undefined
                          ? {removedBytes: "", removedLine: "", activity: "", currentPath: "", categories: [],
                             journal: []}
                          : screen.liveFace
                }
                // The result.
                Column {
                    objectName: "resultBlock"
                    visible: screen.faces.block === 3
                    width: parent.width
                    spacing: 16
                    SmartCleanupSummaryCard {
                        width: parent.width
                        outcome: screen.outcomeFace.title === undefined
                                 ? {title: "", symbol: "", removedBytes: "", dataLine: "", metrics: []}
                                 : screen.outcomeFace
                        toneColor: screen.tone(screen.outcomeFace.tone === undefined ? 0 : screen.outcomeFace.tone)
                    }
                    WorkspaceNote {
                        objectName: "resultError"
                        visible: (screen.outcomeFace.errorNote || "").length > 0
                        width: parent.width
                        text: screen.outcomeFace.errorNote || ""
                    }
                    WorkspaceNote {
                        objectName: "resultLimited"
                        visible: (screen.outcomeFace.limitedNote || "").length > 0
                        width: parent.width
                        text: screen.outcomeFace.limitedNote || ""
                    }
                    Item {
                        objectName: "choiceCard"
                        visible: screen.manualRows.anySelectable
                        width: parent.width
                        implicitHeight: choice.implicitHeight + 36
                        WorkspaceSurface {
                            anchors.fill: parent
                            kind: StyleKit.SurfaceKind.card
                            cornerRadius: 15
                        }
                        Column {
                            id: choice
                            x: 18
                            y: 18
                            width: parent.width - 36
                            spacing: 10
                            Text {
                                text: "Требуют вашего выбора"
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: Theme.primaryText
                            }
                            Text {
                                width: parent.width
                                text: "Эти объекты не удалялись автоматически. Проверьте причины и выберите нужное."
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                            WorkspaceButton {
                                objectName: "showManual"
                                text: "Посмотреть объекты"
                                onClicked: screen.page.showManual()
                            }
                        }
                    }
                }
            }
        }

        // The items left for the user's choice.
        CleanupRowsList {
            id: manualList
            objectName: "manualPage"
            visible: screen.onManual
            anchors.fill: parent
            anchors.leftMargin: 22
            anchors.rightMargin: 22
            rows: screen.manualRows
            onRevealRequested: path => screen.reveal(path)
            header: Column {
                width: manualList.width
                topPadding: screen.pageTop
                bottomPadding: 16
                spacing: 16
                ToolButton {
                    objectName: "manualBack"
                    flat: true
                    padding: 0
                    contentItem: Text {
                        text: "К результату очистки"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.secondAccent
                    }
                    background: null
                    onClicked: screen.page.showSummary()
                }
                WorkspaceHeading {
                    width: parent.width
                    title: "Требуют вашего выбора"
                    subtitle: "Эти объекты не удалялись автоматически. Перед удалением будет показан точный план."
                }
            }
            footer: Column {
                width: manualList.width
                topPadding: 16
                bottomPadding: 17
                WorkspaceNote {
                    width: parent.width
                    text: "Используемые, изменившиеся и недоступные объекты будут пропущены. Исключения сохраняют силу."
                }
            }
        }

        // The full report.
        ListView {
            id: reportList
            objectName: "reportPage"
            visible: screen.onReport
            anchors.fill: parent
            anchors.leftMargin: 22
            anchors.rightMargin: 22
            clip: true
            spacing: 8
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: screen.reportRows
            delegate: SmartCleanupReportEntry {
                width: reportList.width
            }
            header: Column {
                width: reportList.width
                topPadding: screen.pageTop
                bottomPadding: 16
                spacing: 16
                ToolButton {
                    objectName: "reportBack"
                    flat: true
                    padding: 0
                    contentItem: Text {
                        text: "К результату очистки"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.secondAccent
                    }
                    background: null
                    onClicked: screen.page.showSummary()
                }
                WorkspaceHeading {
                    width: parent.width
                    title: "Отчёт об очистке"
                    subtitle: screen.outcomeFace.date || ""
                }
                SmartCleanupSummaryCard {
                    width: parent.width
                    visible: screen.outcomeFace.title !== undefined
                    outcome: screen.outcomeFace.title === undefined
                             ? {title: "", symbol: "", removedBytes: "", dataLine: "", metrics: []}
                             : screen.outcomeFace
                    toneColor: screen.tone(screen.outcomeFace.tone === undefined ? 0 : screen.outcomeFace.tone)
                }
                WorkspaceNote {
                    visible: (screen.outcomeFace.errorNote || "").length > 0
                    width: parent.width
                    text: screen.outcomeFace.errorNote || ""
                }
            }
        }
    }

    // The command bar.
    Item {
        id: footerArea
        anchors.bottom: parent.bottom
        width: screen.width
        height: screen.page.footer === 2 ? smartFooter.implicitHeight + 36
              : screen.page.footer === 1 && cleanupFooterLoader.item ? (cleanupFooterLoader.item as Item).implicitHeight
              : 0
        Item {
            id: smartFooter
            visible: screen.page.footer === 2
            x: 18
            y: 18
            width: parent.width - 36
            implicitHeight: bar.implicitHeight + 36
            height: implicitHeight
            WorkspaceCommandZone {
                anchors.fill: parent
            }
            Item {
                id: bar
                x: 18
                y: 18
                width: parent.width - 36
                implicitHeight: Math.max(footerTexts.implicitHeight, startButton.implicitHeight)
                Column {
                    id: footerTexts
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        objectName: "footerTitle"
                        text: screen.footerFace.title
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: "#FFFFFF"
                    }
                    Text {
                        objectName: "footerSubtitle"
                        text: screen.footerFace.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.color(0xC7D9F3, 0xC7D9F3)
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    WorkspaceButton {
                        objectName: "footerStop"
                        visible: screen.footerFace.busy
                        onCommand: true
                        text: screen.footerFace.stopText
                        enabled: screen.footerFace.stopEnabled
                        onClicked: screen.workspace.stopSmartCleanup()
                    }
                    WorkspaceButton {
                        objectName: "footerReport"
                        visible: !screen.footerFace.busy && screen.footerFace.reportButton
                        onCommand: true
                        text: "Отчёт"
                        onClicked: screen.page.showReport()
                    }
                    WorkspaceButton {
                        id: startButton
                        objectName: "footerStart"
                        visible: !screen.footerFace.busy
                        kind: StyleKit.ButtonKind.primary
                        text: screen.footerFace.startText
                        enabled: screen.footerFace.startEnabled
                        onClicked: screen.workspace.smartCleanupConsent = true
                    }
                }
            }
        }
        Loader {
            id: cleanupFooterLoader
            objectName: "cleanupFooterSlot"
            width: parent.width
            active: screen.page.footer === 1 && screen.cleanupFooter !== null
            sourceComponent: screen.cleanupFooter
        }
    }

    // "Отмена" and "Проверить снова" of the access page.
    Item {
        id: accessFooter
        visible: screen.onAccess
        anchors.bottom: parent.bottom
        x: 18
        width: screen.width - 36
        height: visible ? accessBar.implicitHeight + 54 : 0
        WorkspaceCommandZone {
            y: 0
            width: parent.width
            height: accessBar.implicitHeight + 36
        }
        Item {
            id: accessBar
            x: 18
            y: 18
            width: parent.width - 36
            implicitHeight: accessCancel.implicitHeight
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Очистка ещё не началась"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.color(0xC7D9F3, 0xC7D9F3)
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                WorkspaceButton {
                    id: accessCancel
                    objectName: "accessCancel"
                    onCommand: true
                    text: "Отмена"
                    onClicked: screen.workspace.cancelFileAccessSetup()
                }
                WorkspaceButton {
                    objectName: "accessRetry"
                    visible: screen.accessFace.retryButton
                    kind: StyleKit.ButtonKind.primary
                    text: "Проверить снова"
                    onClicked: screen.workspace.retryPendingFileAccess()
                }
            }
        }
    }

    ConsentSheet {
        workspace: screen.workspace
    }
    // qmllint enable unqualified
}
