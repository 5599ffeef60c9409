#pragma once

// The window over the composition: the uninstall flow's view models the window's
// screens take beside the two main ones, and the loading of the window itself
// (qrc:/Sorvel/Main.qml) with every object as its initial properties. The program
// entry and the window's end-to-end tests load it the same way.

#include <QObject>
#include <memory>

#include <app/state/ApplicationDetail.hpp>
#include <app/state/Composition.hpp>
#include <app/state/OverviewSummary.hpp>
#include <app/state/RemovalConfirmation.hpp>
#include <app/state/RemovalResultSummary.hpp>
#include <app/state/WorkspaceWindowState.hpp>

class QQmlApplicationEngine;

namespace sorvel {

inline constexpr const char* windowOpenFailed = "Sorvel: не удалось открыть окно.";

class CompositionWindow {
public:
    explicit CompositionWindow(Composition& composition);
    ~CompositionWindow();
    CompositionWindow(const CompositionWindow&) = delete;
    CompositionWindow& operator=(const CompositionWindow&) = delete;

    // Sets the engine up (the application icons), makes the appearance controller
    // and loads the window. The window's root object, or none when it could not be
    // made.
    QObject* load(QQmlApplicationEngine& engine);

private:
    Composition& m_composition;
    std::unique_ptr<ApplicationDetail> m_detail;
    std::unique_ptr<RemovalConfirmation> m_confirmation;
    std::unique_ptr<RemovalResultSummary> m_summary;
    std::unique_ptr<OverviewSummary> m_overview;
    std::unique_ptr<WorkspaceWindowState> m_windowState;
};

} // namespace sorvel
