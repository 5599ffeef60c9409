import QtQuick
import Sorvel

// The consent before a one-click cleanup, in the window's one sheet host: open
// exactly while the view model's smartCleanupConsent is true. "Отмена" and a
// dismissal write false; "Начать очистку" asks the view model, which closes the
// sheet when its guards pass and leaves it open otherwise.
SheetHost {
    id: consent

    required property var workspace

    open: workspace.smartCleanupConsent
    sheetWidth: 500
    onDismissRequested: consent.workspace.smartCleanupConsent = false
    // The host builds the content in a loader, which Qt 6.4 refuses for bound
    // components: this file is not bound.
    // qmllint disable unqualified
    content: Component {
        SmartCleanupConsentBody {
            workspace: consent.workspace
        }
    }
    // qmllint enable unqualified
}
