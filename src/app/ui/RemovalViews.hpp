#pragma once

// The uninstall flow's view models for QML: the detail column's, the confirmation
// sheet's and the result banner's, each made by the application beside the one
// uninstaller view model, never by QML.

#include <QObject>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <app/state/uninstaller/ApplicationDetail.hpp>
#include <app/state/uninstaller/RemovalConfirmation.hpp>
#include <app/state/uninstaller/RemovalResultSummary.hpp>

namespace sorvel {

struct ApplicationDetailForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::ApplicationDetail)
    QML_NAMED_ELEMENT(ApplicationDetail)
    QML_UNCREATABLE("The application makes the detail column's view model.")
};

struct RemovalConfirmationForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::RemovalConfirmation)
    QML_NAMED_ELEMENT(RemovalConfirmation)
    QML_UNCREATABLE("The application makes the confirmation sheet's view model.")
};

struct RemovalResultSummaryForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::RemovalResultSummary)
    QML_NAMED_ELEMENT(RemovalResultSummary)
    QML_UNCREATABLE("The application makes the result banner's view model.")
};

} // namespace sorvel
