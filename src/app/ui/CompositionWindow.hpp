#pragma once

// The window over the composition: the view models the window's screens take beside
// the two main ones, each made once here, and the loading of the window itself
// (qrc:/Sorvel/Main.qml) with every object as its initial properties. The program
// entry, the window's end-to-end tests and the start benchmark load it the same way
// (CompositionProgram).

#include <QObject>
#include <memory>

#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/smart/SmartCleanupDetailFaces.hpp>
#include <app/state/smart/SmartCleanupDetailPage.hpp>
#include <app/state/smart/SmartCleanupDetailRowsModel.hpp>
#include <app/state/system/DiskView.hpp>
#include <app/state/system/HistoryView.hpp>
#include <app/state/system/MaintenanceView.hpp>
#include <app/state/system/SystemComponentsView.hpp>
#include <app/state/system/SystemStatusView.hpp>
#include <app/state/uninstaller/ApplicationDetail.hpp>
#include <app/state/uninstaller/RemovalConfirmation.hpp>
#include <app/state/uninstaller/RemovalResultSummary.hpp>
#include <app/state/window/Composition.hpp>
#include <app/state/window/OverviewSummary.hpp>
#include <app/state/window/WorkspaceWindowState.hpp>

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
    // The applications section and the uninstall sheet.
    std::unique_ptr<ApplicationDetail> m_detail;
    std::unique_ptr<RemovalConfirmation> m_confirmation;
    std::unique_ptr<RemovalResultSummary> m_summary;
    std::unique_ptr<OverviewSummary> m_overview;
    std::unique_ptr<WorkspaceWindowState> m_windowState;
    // The clean section: the files tab and the smart cleanup's screen (the folder scans'
    // screen makes its own lists and footer).
    std::unique_ptr<CleanupScreenState> m_cleanupFiles;
    std::unique_ptr<SmartCleanupDetailFaces> m_smartFaces;
    std::unique_ptr<SmartCleanupDetailPage> m_smartPage;
    std::unique_ptr<CleanupRowsModel> m_smartRows;
    std::unique_ptr<SmartCleanupDetailRowsModel> m_smartReportRows;
    // The disk, system, maintenance and history sections.
    std::unique_ptr<DiskView> m_disk;
    std::unique_ptr<SystemStatusView> m_systemStatus;
    std::unique_ptr<SystemComponentsView> m_systemComponents;
    std::unique_ptr<MaintenanceView> m_maintenance;
    std::unique_ptr<HistoryView> m_history;
};

} // namespace sorvel
