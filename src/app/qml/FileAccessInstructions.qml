pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The body of the file-access sheets: the check's progress while it runs, what to
// do when the system refuses a cleanup folder (its owner and rights are at fault,
// which the file manager shows), the refusal and the opener's failure, and the
// buttons. In normal mode (the strip's sheet) it retries and closes; in preflight
// mode it checks again or gives up. It holds no state: the buttons only emit, and
// the owner calls its view model. Shown in a SheetHost.
Item {
    id: sheet

    // Set by the owner once the sheet is made; none until then.
    property FileAccessController controller: null
    property bool preflight: false
    property bool checking: false
    // Empty: none.
    property string accessError
    // The check's progress card (CleanupScreenState.progressFace in its access-only
    // form), shown while checking.
    property var progressFace: ({})
    // The places the file manager is asked to show; its button is hidden without.
    property var places: []

    signal retryRequested()
    // Preflight only, before doneRequested().
    signal cancelRequested()
    signal doneRequested()

    readonly property string steps: "Если система запрещает доступ к нужным папкам:\n\n"
        + "1. Покажите папку в файловом менеджере и откройте её свойства: там указаны владелец и права.\n\n"
        + "2. Папка должна принадлежать вам и быть доступна вам на чтение и запись. Если её владелец другой "
        + "(например, root после запуска программы через sudo), верните её себе командой chown от имени "
        + "администратора.\n\n"
        + "3. Вернитесь в Sorvel и запустите проверку снова."
    readonly property string openerError: controller?.error ?? ""

    implicitWidth: 550
    implicitHeight: column.implicitHeight + 44

    ColumnLayout {
        id: column
        x: 22
        y: 22
        width: sheet.width - 44
        spacing: 16

        Text {
            objectName: "instructionsTitle"
            Layout.fillWidth: true
            text: "Доступ к папкам очистки"
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.primaryText
            wrapMode: Text.Wrap
        }

        // The check's own card: its title, the place it is at and the checks done.
        CleanupProgressCard {
            objectName: "accessProgress"
            visible: sheet.checking
            Layout.fillWidth: true
            face: sheet.progressFace
        }

        Flickable {
            id: guidance
            objectName: "guidanceArea"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(sheet.checking ? 180 : 360, guidanceColumn.implicitHeight)
            contentHeight: guidanceColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: guidance.contentHeight > guidance.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            ColumnLayout {
                id: guidanceColumn
                // Room for the scroll bar.
                width: guidance.width - 12
                spacing: 16
                Text {
                    objectName: "preflightIntro"
                    Layout.fillWidth: true
                    visible: sheet.preflight
                    text: "Проверяем доступ к папкам, которые использует очистка. При отказе системы проверьте "
                          + "владельца и права папки. После возвращения в Sorvel доступ проверится автоматически."
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.primaryText
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "accessSteps"
                    Layout.fillWidth: true
                    text: sheet.steps
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.primaryText
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "accessNote"
                    Layout.fillWidth: true
                    text: "Проверяется сам доступ к папкам очистки. Используемые и защищённые объекты по-прежнему "
                          + "могут быть недоступны для удаления."
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "accessError"
                    Layout.fillWidth: true
                    visible: sheet.accessError.length > 0
                    text: sheet.accessError
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.warningText
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "openerError"
                    Layout.fillWidth: true
                    visible: sheet.openerError.length > 0
                    text: sheet.openerError
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.warningText
                    wrapMode: Text.Wrap
                }
            }
        }

        RowLayout {
            objectName: "instructionsButtons"
            Layout.fillWidth: true
            visible: !sheet.preflight || sheet.places.length > 0
            spacing: 9
            WorkspaceButton {
                objectName: "showPlaces"
                visible: sheet.places.length > 0
                text: "Показать в файловом менеджере"
                kind: StyleKit.ButtonKind.primary
                enabled: !(sheet.controller?.opening ?? true)
                onClicked: sheet.controller?.showInFileManager(sheet.places)
            }
            WorkspaceButton {
                objectName: "retryCheck"
                visible: !sheet.preflight
                text: "Проверить снова"
                kind: StyleKit.ButtonKind.normal
                enabled: !sheet.checking
                onClicked: sheet.retryRequested()
            }
            Item {
                Layout.fillWidth: true
            }
            WorkspaceButton {
                objectName: "instructionsDone"
                visible: !sheet.preflight
                text: "Готово"
                kind: StyleKit.ButtonKind.normal
                onClicked: sheet.doneRequested()
            }
        }

        ColumnLayout {
            objectName: "preflightButtons"
            visible: sheet.preflight
            spacing: 10
            WorkspaceButton {
                objectName: "preflightRetry"
                text: "Доступ настроен — проверить"
                kind: StyleKit.ButtonKind.primary
                enabled: !sheet.checking
                onClicked: sheet.retryRequested()
            }
            WorkspaceButton {
                objectName: "preflightCancel"
                text: "Отмена"
                kind: StyleKit.ButtonKind.normal
                onClicked: {
                    sheet.cancelRequested()
                    sheet.doneRequested()
                }
            }
        }
    }
}
