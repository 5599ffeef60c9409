/*
 * Registers the cleanup view models under QML names through empty gadget structs, one for each
 * foreign class. All of them are uncreatable: QML can use the names as property types, but the
 * objects have to come from C++. CompositionWindow makes several of them over the workspace and
 * hands them to the root window as initial properties.
 */
#pragma once

// The cleanup lists' and the smart cleanup's view models for QML: each made by the
// application beside the workspace view model, never by QML.

#include <QObject>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <app/state/cleanup/CleanupColumnRows.hpp>
#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/cleanup/CleanupScreenFooter.hpp>
#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/smart/SmartCleanupDetailFaces.hpp>
#include <app/state/smart/SmartCleanupDetailPage.hpp>
#include <app/state/smart/SmartCleanupDetailRowsModel.hpp>

namespace sorvel {

// One class serves several lists; the scan mode and the rows form given to its constructor tell
// them apart, as with smart and smartManual for the window's smartRows.
struct CleanupRowsModelForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::CleanupRowsModel)
    QML_NAMED_ELEMENT(CleanupRowsModel)
    QML_UNCREATABLE("The application makes the rows of each cleanup list.")
};

struct CleanupColumnRowsForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::CleanupColumnRows)
    QML_NAMED_ELEMENT(CleanupColumnRows)
    QML_UNCREATABLE("The files tab's state makes its category column's rows.")
};

struct CleanupScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::CleanupScreenState)
    QML_NAMED_ELEMENT(CleanupScreenState)
    QML_UNCREATABLE("The application makes the files tab's state.")
};

struct CleanupScreenFooterForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::CleanupScreenFooter)
    QML_NAMED_ELEMENT(CleanupScreenFooter)
    QML_UNCREATABLE("The application makes the cleanup footer's face.")
};

struct SmartCleanupDetailPageForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::SmartCleanupDetailPage)
    QML_NAMED_ELEMENT(SmartCleanupDetailPage)
    QML_UNCREATABLE("The application makes the smart cleanup's page state.")
};

struct SmartCleanupDetailFacesForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::SmartCleanupDetailFaces)
    QML_NAMED_ELEMENT(SmartCleanupDetailFaces)
    QML_UNCREATABLE("The application makes the smart cleanup screen's texts.")
};

// A separate model from the smart list's CleanupRowsModel: the window makes both over the same
// workspace and passes this one as smartReportRows.
struct SmartCleanupDetailRowsModelForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::SmartCleanupDetailRowsModel)
    QML_NAMED_ELEMENT(SmartCleanupDetailRowsModel)
    QML_UNCREATABLE("The application makes the smart cleanup report's rows.")
};

} // namespace sorvel
