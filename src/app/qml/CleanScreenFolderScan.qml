import QtQuick
import QtQuick.Layouts
import Sorvel

// The folder-scan screen of the projects and installers tabs: while the tab's scan
// runs, only its progress and "Остановить"; otherwise one list of the report's
// category sections, with the heading, the folder block, the summary, the notes,
// the reasons and the filters above the sections and the closing note under them,
// and the cleanup footer under the list while the tab has a report. The filter and
// the exact-files switch are the screen state's, shared by both tabs. A new report's
// sections show together with its blocks, its notes and its footer (listShown).
Item {
    id: scan

    required property FolderScanScreen screen
    // What the reveal buttons call with a path: the uninstaller view model's reveal.
    property var reveal: function (path) {}

    readonly property bool scanning: screen.scanning
    readonly property bool hasReport: screen.hasReport
    // The scan button's two looks.
    readonly property int primaryKind: StyleKit.ButtonKind.primary
    readonly property int normalKind: StyleKit.ButtonKind.normal
    readonly property CleanupRowsList list: rowsList

    // A new report, or the list back after a scan, starts at the heading.
    onHasReportChanged: rowsList.showHeading()
    onScanningChanged: rowsList.showHeading()

    // A filter switch keeps the list where it was: a ticked row in view stays at its
    // place on the screen while the new filter still lists it; otherwise the list
    // keeps its distance from its top. A switch that lays the list out anew lists it
    // in turns, showing none of it meanwhile: the place is put back once it shows.
    function pressFilter(action: int) {
        rowsList.holdPlace();
        scan.screen.press(action);
        if (rowsList.entriesShown) {
            rowsList.restorePlace();
        }
    }

    // While the scan runs.
    Column {
        objectName: "scanProgress"
        visible: scan.scanning
        anchors.centerIn: parent
        width: Math.min(580, scan.width - 36)
        spacing: 14
        CleanupProgressCard {
            width: parent.width
            face: scan.screen.progress
        }
        WorkspaceButton {
            objectName: "stopScan"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Остановить"
            onClicked: scan.screen.stop()
        }
    }

    CleanupRowsList {
        id: rowsList
        objectName: "folderRows"
        visible: !scan.scanning
        x: 18
        width: scan.width - 36
        anchors.top: parent.top
        anchors.bottom: footer.visible ? footer.top : parent.bottom
        rows: scan.screen.rows
        entriesShown: scan.screen.listShown
        // No current row: a new report would otherwise scroll the heading away to
        // show the first section at the top.
        currentIndex: -1
        // The header grows with a report's blocks over several layout passes after
        // the report arrives; the list keeps its first section in place while the
        // header grows, which would scroll the heading away. A list that shows its
        // heading keeps showing it until the user scrolls.
        property bool atHeading: true
        function showHeading() {
            placeHeld = false;
            atHeading = true;
            contentY = originY;
        }
        onContentYChanged: atHeading = contentY <= originY + 0.5
        onOriginYChanged: {
            if (atHeading) {
                contentY = originY;
            }
        }
        onRevealRequested: path => scan.reveal(path)

        // The place a filter switch keeps (holdPlace), until the list shows again.
        property bool placeHeld: false
        property string heldItem: ""
        property real heldOnScreen: 0
        property real heldFromTop: 0
        onEntriesShownChanged: {
            if (entriesShown) {
                restorePlace();
            }
        }

        // The topmost row in view whose box is ticked; null when none.
        function tickedRowInView(): CleanupListEntry {
            let y = contentY;
            while (y < contentY + height) {
                const entry = itemAt(width / 2, y) as CleanupListEntry;
                if (!entry) {
                    y += 4;
                    continue;
                }
                if (entry.kind === "row" && entry.boxValue === "Выбрано") {
                    return entry;
                }
                y = entry.y + entry.height + spacing;
            }
            return null;
        }
        function holdPlace() {
            const ticked = tickedRowInView();
            placeHeld = true;
            heldItem = ticked ? ticked.itemId : "";
            heldOnScreen = ticked ? ticked.y - contentY : 0;
            heldFromTop = contentY - originY;
        }
        // Puts the ticked row back where it was on the screen, or the list's top back
        // as far into its content as it was.
        function restorePlace() {
            if (!placeHeld) {
                return;
            }
            placeHeld = false;
            forceLayout();
            let target = originY + heldFromTop;
            const index = heldItem.length > 0 ? rows.entryOfItem(heldItem) : -1;
            if (index >= 0) {
                if (!itemAtIndex(index)) {
                    positionViewAtIndex(index, ListView.Beginning);
                }
                const entry = itemAtIndex(index);
                if (entry) {
                    target = entry.y - heldOnScreen;
                }
            }
            contentY = Math.max(originY, Math.min(target, originY + contentHeight - height));
        }
        // The list makes its header and footer from this file, which Qt 6.4 refuses
        // for bound components: this file is not bound.
        // qmllint disable unqualified
        header: Column {
            width: rowsList.width
            spacing: 16
            topPadding: 16
            bottomPadding: 12
            RowLayout {
                width: parent.width
                spacing: 12
                WorkspaceHeading {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    title: scan.screen.title
                    subtitle: "Проверьте назначение каждого объекта и отметьте нужные файлы."
                }
                WorkspaceButton {
                    objectName: "scanButton"
                    Layout.alignment: Qt.AlignTop
                    text: scan.screen.scanButtonText
                    kind: scan.screen.scanButtonPrimary ? scan.primaryKind : scan.normalKind
                    onClicked: scan.screen.scan()
                }
            }
            CleanScreenRoots {
                objectName: "roots"
                width: parent.width
                title: scan.screen.rootTitle
                chooseLabel: scan.screen.chooseLabel
                roots: scan.screen.roots
                onChooseRequested: scan.screen.chooseFolder()
            }
            WorkspaceNote {
                objectName: "rootNote"
                width: parent.width
                text: scan.screen.rootNote
            }
            WorkspaceNote {
                objectName: "noReportNote"
                visible: !scan.screen.hasReport && scan.screen.listShown
                width: parent.width
                text: "Запустите проверку, чтобы получить фактический список. Удаление доступно только после "
                      + "выбора файлов и подтверждения точного плана."
            }
            // With a report.
            Column {
                visible: scan.screen.hasReport && scan.screen.listShown
                width: parent.width
                spacing: 16
                RowLayout {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: scan.screen.summaryCards
                        delegate: WorkspaceCard {
                            required property var modelData
                            objectName: "summaryCard"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.alignment: Qt.AlignTop
                            title: modelData.title
                            value: modelData.value
                            detail: modelData.detail
                            tone: modelData.tone < 0 || !scan.screen.rows ? "transparent"
                                  : Theme.color(scan.screen.rows.toneLight(modelData.tone),
                                                scan.screen.rows.toneDark(modelData.tone))
                        }
                    }
                }
                CleanupSelectionReasons {
                    width: parent.width
                    groups: scan.screen.selectionReasons
                }
                WorkspaceNote {
                    objectName: "coverageNote"
                    visible: scan.screen.coverageNote.length > 0
                    width: parent.width
                    text: scan.screen.coverageNote
                }
                Column {
                    objectName: "reasonsBlock"
                    visible: scan.screen.showsReasons
                    width: parent.width
                    spacing: 8
                    Text {
                        text: "Почему остальные файлы сохранены"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.color(0x4B607E, 0xBDCBDD)
                    }
                    CleanScreenReasonLines {
                        objectName: "shortReasons"
                        width: parent.width
                        reasons: scan.screen.reasonLines
                    }
                    CleanScreenLink {
                        objectName: "allReasons"
                        text: "Все причины пропусков"
                        onClicked: scan.screen.showAllReasons()
                    }
                }
                Column {
                    width: parent.width
                    spacing: 8
                    Text {
                        text: "Доступные файлы и причины пропусков"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.color(0x4B607E, 0xBDCBDD)
                    }
                    Flow {
                        width: parent.width
                        spacing: 14
                        Repeater {
                            model: scan.screen.filterButtons
                            delegate: CleanScreenLink {
                                required property var modelData
                                required property int index
                                objectName: "filterButton" + index
                                text: modelData.text
                                onClicked: scan.pressFilter(modelData.action)
                            }
                        }
                    }
                }
                WorkspaceNote {
                    objectName: "filterNote"
                    visible: scan.screen.filterNote.length > 0
                    width: parent.width
                    text: scan.screen.filterNote
                }
                CleanScreenReasonLines {
                    objectName: "allReasonLines"
                    visible: scan.screen.filter === 2
                    width: parent.width
                    reasons: scan.screen.allReasonLines
                }
                Text {
                    objectName: "emptyFilterLine"
                    visible: scan.screen.emptyFilterLine.length > 0
                    width: parent.width
                    text: scan.screen.emptyFilterLine
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.color(0x4B607E, 0xBDCBDD)
                    wrapMode: Text.Wrap
                }
            }
        }
        footer: Column {
            visible: scan.screen.listShown
            width: rowsList.width
            topPadding: 16
            bottomPadding: 18
            WorkspaceNote {
                objectName: "closingNote"
                visible: scan.screen.hasReport
                width: parent.width
                text: "Перед удалением будет зафиксирован точный план. Доступ и состояние каждого объекта "
                      + "проверяются повторно; изменившиеся объекты будут пропущены."
            }
        }
        // qmllint enable unqualified
    }

    CleanupFooter {
        id: footer
        objectName: "cleanupFooter"
        visible: !scan.scanning && scan.screen.hasReport && scan.screen.listShown && scan.screen.footer !== null
        anchors.bottom: parent.bottom
        width: scan.width
        height: visible ? implicitHeight : 0
        face: scan.screen.footer
    }
}
