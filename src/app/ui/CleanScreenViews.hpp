/*
 * Gives QML names to state classes that are declared elsewhere. Each struct is an empty gadget
 * that carries registration macros for the class named in QML_FOREIGN, so that class's own header
 * needs no change here. The types fall into two groups: screen and sheet states that QML creates
 * itself, and objects that it only receives from those states.
 */
#pragma once

// The clean section's screen state and the workspace sheets' states for QML: each
// made by its screen or sheet, which gives it the workspace view model.

#include <QObject>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <app/state/cleanup/CleanupConfirmationState.hpp>
#include <app/state/cleanup/ExclusionWorkingCopyModel.hpp>
#include <app/state/cleanup/ExclusionsEditor.hpp>
#include <app/state/cleanup/ExclusionsSheetState.hpp>
#include <app/state/cleanup/FolderScanScreen.hpp>
#include <app/state/system/MaintenanceConfirmationState.hpp>

namespace sorvel {

// With no QML_UNCREATABLE, a QML file can declare this type as an element.
struct FolderScanScreenForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::FolderScanScreen)
    QML_NAMED_ELEMENT(FolderScanScreen)
};

struct CleanupConfirmationStateForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::CleanupConfirmationState)
    QML_NAMED_ELEMENT(CleanupConfirmationState)
};

// QML can name this type, for a property for instance, but creating one fails with the text below.
struct CleanupConfirmationRowsForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::CleanupConfirmationRows)
    QML_NAMED_ELEMENT(CleanupConfirmationRows)
    QML_UNCREATABLE("The confirmation sheet's state makes its rows.")
};

struct MaintenanceConfirmationStateForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::MaintenanceConfirmationState)
    QML_NAMED_ELEMENT(MaintenanceConfirmationState)
};

struct ExclusionsSheetStateForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::ExclusionsSheetState)
    QML_NAMED_ELEMENT(ExclusionsSheetState)
};

struct ExclusionsEditorForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::ExclusionsEditor)
    QML_NAMED_ELEMENT(ExclusionsEditor)
    QML_UNCREATABLE("The exclusions sheet makes an editor for each opening.")
};

struct ExclusionWorkingCopyModelForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::ExclusionWorkingCopyModel)
    QML_NAMED_ELEMENT(ExclusionWorkingCopyModel)
    QML_UNCREATABLE("The exclusions editor makes its working copy.")
};

} // namespace sorvel
