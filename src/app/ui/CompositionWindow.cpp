#include <QQmlApplicationEngine>
#include <QUrl>
#include <QVariantMap>

#include <app/ui/CompositionWindow.hpp>
#include <app/ui/EngineSetup.hpp>

namespace sorvel {

CompositionWindow::CompositionWindow(Composition& composition)
    : m_composition(composition), m_detail(std::make_unique<ApplicationDetail>(composition.appState())),
      m_confirmation(std::make_unique<RemovalConfirmation>(composition.appState())),
      m_summary(std::make_unique<RemovalResultSummary>(composition.appState())),
      m_overview(std::make_unique<OverviewSummary>(composition.appState(), composition.workspace())),
      m_windowState(std::make_unique<WorkspaceWindowState>(composition.appState(), composition.workspace())) {
}

CompositionWindow::~CompositionWindow() = default;

QObject* CompositionWindow::load(QQmlApplicationEngine& engine) {
    AppState& state = m_composition.appState();
    setUpEngine(engine, [&state](const URL& bundle) { return state.system().iconData(bundle); });
    engine.setInitialProperties(QVariantMap{
        {QStringLiteral("appState"), QVariant::fromValue(&state)},
        {QStringLiteral("workspace"), QVariant::fromValue(&m_composition.workspace())},
        {QStringLiteral("updateGate"), QVariant::fromValue(&m_composition.updateGate())},
        {QStringLiteral("appearanceController"), QVariant::fromValue(&m_composition.appearance())},
        {QStringLiteral("detail"), QVariant::fromValue(m_detail.get())},
        {QStringLiteral("confirmation"), QVariant::fromValue(m_confirmation.get())},
        {QStringLiteral("resultSummary"), QVariant::fromValue(m_summary.get())},
        {QStringLiteral("overview"), QVariant::fromValue(m_overview.get())},
        {QStringLiteral("windowState"), QVariant::fromValue(m_windowState.get())},
    });
    engine.load(QUrl(QStringLiteral("qrc:/Sorvel/Main.qml")));
    const QList<QObject*> roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : roots.first();
}

} // namespace sorvel
