/*
 * Makes the window's view models over a composition and loads the main QML window with them. The
 * constructor builds the models from the composition's AppState and WorkspaceState, and load()
 * then passes them, with the composition's own objects, as initial properties of the root object.
 * The composition is held by reference, so it must outlive this object. The engine must go before
 * the models, since QML bindings point at them.
 */
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QVariantMap>

#include <app/ui/CompositionWindow.hpp>
#include <app/ui/EngineSetup.hpp>
#include <app/ui/SystemClipboard.hpp>

namespace sorvel {

// The models take the state, the workspace or both by reference and are all made here, before any
// QML runs.
CompositionWindow::CompositionWindow(Composition& composition) : m_composition(composition) {
    AppState& state = composition.appState();
    WorkspaceState& workspace = composition.workspace();
    m_detail = std::make_unique<ApplicationDetail>(state);
    m_confirmation = std::make_unique<RemovalConfirmation>(state);
    m_summary = std::make_unique<RemovalResultSummary>(state);
    m_overview = std::make_unique<OverviewSummary>(state, workspace);
    m_windowState = std::make_unique<WorkspaceWindowState>(state, workspace);
    m_cleanupFiles = std::make_unique<CleanupScreenState>(workspace);
    m_smartFaces = std::make_unique<SmartCleanupDetailFaces>(workspace);
    m_smartPage = std::make_unique<SmartCleanupDetailPage>(workspace);
    // The smart scan's list in its manual form; the report's rows come from the separate model
    // below.
    m_smartRows =
        std::make_unique<CleanupRowsModel>(workspace, CleanupScanMode::smart, CleanupRowsForm::smartManual);
    m_smartReportRows = std::make_unique<SmartCleanupDetailRowsModel>(workspace);
    m_systemStatus = std::make_unique<SystemStatusView>(workspace);
    m_systemComponents = std::make_unique<SystemComponentsView>(state, std::make_shared<SystemClipboard>());
    m_disk = std::make_unique<DiskView>(workspace);
    m_maintenance = std::make_unique<MaintenanceView>(workspace);
    m_history = std::make_unique<HistoryView>(workspace);
}

CompositionWindow::~CompositionWindow() = default;

QObject* CompositionWindow::load(QQmlApplicationEngine& engine) {
    AppState& state = m_composition.appState();
    // The icon lookup keeps a reference to the AppState, so the engine must not ask for icons once
    // the composition is gone.
    setUpEngine(engine, [&state](const URL& bundle) { return state.system().iconData(bundle); });
    // Turns each pointer into a plain QObject* first, so every map entry holds the same type
    // whatever the class.
    const auto object = [](QObject* value) {
        return QVariant::fromValue(value);
    };
    // Must be set before load(), because the engine applies these values while it creates the root
    // object. Each key has to match a property of the root in Main.qml.
    engine.setInitialProperties(QVariantMap{
        {QStringLiteral("appState"), object(&state)},
        {QStringLiteral("workspace"), object(&m_composition.workspace())},
        {QStringLiteral("updateGate"), object(&m_composition.updateGate())},
        {QStringLiteral("activity"), object(&m_composition.activity())},
        {QStringLiteral("appearanceController"), object(&m_composition.appearance())},
        {QStringLiteral("detail"), object(m_detail.get())},
        {QStringLiteral("confirmation"), object(m_confirmation.get())},
        {QStringLiteral("resultSummary"), object(m_summary.get())},
        {QStringLiteral("overview"), object(m_overview.get())},
        {QStringLiteral("windowState"), object(m_windowState.get())},
        {QStringLiteral("cleanupFiles"), object(m_cleanupFiles.get())},
        {QStringLiteral("smartFaces"), object(m_smartFaces.get())},
        {QStringLiteral("smartPage"), object(m_smartPage.get())},
        {QStringLiteral("smartRows"), object(m_smartRows.get())},
        {QStringLiteral("smartReportRows"), object(m_smartReportRows.get())},
        {QStringLiteral("systemStatus"), object(m_systemStatus.get())},
        {QStringLiteral("systemComponents"), object(m_systemComponents.get())},
        {QStringLiteral("disk"), object(m_disk.get())},
        {QStringLiteral("maintenance"), object(m_maintenance.get())},
        {QStringLiteral("history"), object(m_history.get())},
    });
    engine.load(QUrl(QStringLiteral("qrc:/Sorvel/Main.qml")));
    // An empty list means the QML could not be made, and the caller gets null.
    // CompositionProgram::load() keeps the window it gets and does not load again after a success.
    const QList<QObject*> roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : roots.first();
}

} // namespace sorvel
