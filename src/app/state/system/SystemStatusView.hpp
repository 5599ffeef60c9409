#pragma once

// The view model of the status screen: the header (measured time, the pause and
// refresh buttons), the four resource tiles, the detail pane of the chosen
// resource, the process table (a SystemProcessListModel fed each published sample)
// with the selected process's card, and the method disclosure. It samples nothing
// itself: it calls WorkspaceState's loop as the screen comes into view and goes,
// and the loop follows the application's activity (ApplicationActivity) on its own.
// The application makes one beside WorkspaceState; QML never does.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <app/presentation/system/SystemMonitorPresentation.hpp>
#include <app/state/system/SystemProcessListModel.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

class SystemStatusView final : public QObject {
    Q_OBJECT
    Q_PROPERTY(sorvel::SystemProcessListModel* processes READ processesObject CONSTANT)
    Q_PROPERTY(QObject* history READ historyObject CONSTANT)
    Q_PROPERTY(QString measured READ measured NOTIFY reportChanged)
    Q_PROPERTY(QString pauseSymbol READ pauseSymbol NOTIFY liveChanged)
    Q_PROPERTY(QString pauseText READ pauseText NOTIFY liveChanged)
    Q_PROPERTY(QString pauseHelp READ pauseHelp NOTIFY liveChanged)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY refreshingChanged)
    // Each {resource, title, symbol, value, accentLight, accentDark}, in tile order.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY reportChanged)
    Q_PROPERTY(int resource READ resource WRITE setResource NOTIFY resourceChanged)
    Q_PROPERTY(QString resourceName READ resourceName NOTIFY resourceChanged)
    Q_PROPERTY(QString detailValue READ detailValue NOTIFY detailChanged)
    Q_PROPERTY(QString detailSecondary READ detailSecondary NOTIFY detailChanged)
    Q_PROPERTY(QString detailSubtitle READ detailSubtitle NOTIFY detailChanged)
    Q_PROPERTY(int accentLight READ accentLight NOTIFY resourceChanged)
    Q_PROPERTY(int accentDark READ accentDark NOTIFY resourceChanged)
    Q_PROPERTY(bool showsChart READ showsChart NOTIFY detailChanged)
    Q_PROPERTY(QString scaleText READ scaleText NOTIFY detailChanged)
    Q_PROPERTY(bool showsLegend READ showsLegend NOTIFY resourceChanged)
    Q_PROPERTY(double chartTotal READ chartTotal NOTIFY detailChanged)
    Q_PROPERTY(QString firstTime READ firstTime NOTIFY detailChanged)
    Q_PROPERTY(QString lastTime READ lastTime NOTIFY detailChanged)
    Q_PROPERTY(QString methodLabel READ methodLabel NOTIFY reportChanged)
    Q_PROPERTY(QString methodText READ methodText CONSTANT)
    Q_PROPERTY(QString powerLine READ powerLine NOTIFY reportChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY reportChanged)

public:
    explicit SystemStatusView(WorkspaceState& workspace, QObject* parent = nullptr);
    ~SystemStatusView() override;

    SystemProcessListModel& processList() noexcept { return *m_processes; }
    SystemProcessListModel* processesObject() const { return m_processes; }
    QObject* historyObject() const { return &m_workspace.systemStatusHistory(); }
    QString measured() const;
    QString pauseSymbol() const;
    QString pauseText() const;
    QString pauseHelp() const;
    bool refreshEnabled() const;
    QVariantList tiles() const;
    int resource() const noexcept { return static_cast<int>(m_resource); }
    void setResource(int resource);
    QString resourceName() const;
    QString detailValue() const;
    QString detailSecondary() const;
    QString detailSubtitle() const;
    int accentLight() const;
    int accentDark() const;
    bool showsChart() const;
    QString scaleText() const;
    bool showsLegend() const noexcept { return m_resource == SystemMonitorResource::network; }
    double chartTotal() const;
    QString firstTime() const;
    QString lastTime() const;
    QString methodLabel() const;
    QString methodText() const;
    QString powerLine() const;
    QStringList warnings() const;

    // The screen was made anew: the CPU tile, an empty search, the CPU sort and no
    // selected process.
    Q_INVOKABLE void startFresh();
    // The screen came into view, or went out of it.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();
    // The pause button: false pauses, true resumes (the loop restarts only while
    // the screen is shown).
    Q_INVOKABLE void setLive(bool enabled);
    Q_INVOKABLE void toggleLive() { setLive(!m_workspace.systemMonitoringEnabled()); }
    Q_INVOKABLE void refresh();

signals:
    void reportChanged();
    void liveChanged();
    void refreshingChanged();
    void resourceChanged();
    void detailChanged();

private:
    const std::optional<SystemStatusReport>& report() const { return m_workspace.systemStatus(); }
    void sampleArrived();

    WorkspaceState& m_workspace;
    SystemProcessListModel* m_processes = nullptr;
    SystemMonitorResource m_resource = SystemMonitorResource::cpu;
    bool m_shown = false;
};

} // namespace sorvel
