#pragma once

// The window's own view models for QML: the update gate, the overview's summary
// and the window's rules, each made by the application, never by QML.

#include <QObject>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <app/state/window/OverviewSummary.hpp>
#include <app/state/window/UpdateGate.hpp>
#include <app/state/window/WorkspaceWindowState.hpp>

namespace sorvel {

struct UpdateGateForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::UpdateGate)
    QML_NAMED_ELEMENT(UpdateGate)
    QML_UNCREATABLE("The application makes the one update gate.")
};

struct OverviewSummaryForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::OverviewSummary)
    QML_NAMED_ELEMENT(OverviewSummary)
    QML_UNCREATABLE("The application makes the overview's summary.")
};

struct WorkspaceWindowStateForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::WorkspaceWindowState)
    QML_NAMED_ELEMENT(WorkspaceWindowState)
    QML_UNCREATABLE("The application makes the window's rules.")
};

} // namespace sorvel
