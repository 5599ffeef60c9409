#pragma once

// The view model of the maintenance screen: one row per task with its tick, the
// reason this system cannot run it (then the row cannot be ticked), the count and
// the continue button, the running state and the three newest results. The ticks,
// the running flag and the history are WorkspaceState's; this object only reads
// and writes them. The application makes one beside WorkspaceState.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <string>

#include <app/presentation/common/DateText.hpp>
#include <app/state/system/MaintenanceResultListModel.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

class MaintenanceView final : public QObject {
    Q_OBJECT
    // Each {task, title, description, ticked, enabled, unavailableReason}, in task order.
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QObject* recentResults READ recentResultsObject CONSTANT)
    Q_PROPERTY(bool hasResults READ hasResults NOTIFY changed)

public:
    // `dateLocale` and `timeZone` as ResultDateFormatter takes them.
    MaintenanceView(WorkspaceState& workspace,
                    std::string dateLocale = AbbreviatedDateFormatter::environmentLocale(),
                    std::string timeZone = {}, QObject* parent = nullptr);

    QVariantList tasks() const;
    QString countText() const;
    bool continueEnabled() const;
    bool running() const;
    QObject* recentResultsObject() const { return m_recent; }
    MaintenanceResultListModel& recentResults() noexcept { return *m_recent; }
    bool hasResults() const;

    // The check box of the task at `index` of the task order; a task this system
    // cannot run is never ticked.
    Q_INVOKABLE void setTicked(int index, bool ticked);
    Q_INVOKABLE void proceed();

signals:
    void changed();

private:
    WorkspaceState& m_workspace;
    MaintenanceResultListModel* m_recent = nullptr;
};

} // namespace sorvel
