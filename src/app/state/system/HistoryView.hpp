#pragma once

// The view model of the history screen: the removal results (AppState's history,
// read in place by a RemovalHistoryListModel, an entry's items made when it is
// opened), every maintenance result, whether anything went to the Trash and the
// empty note. The application makes one beside both view models.

#include <QObject>
#include <string>

#include <app/presentation/common/DateText.hpp>
#include <app/state/system/MaintenanceResultListModel.hpp>
#include <app/state/uninstaller/RemovalHistoryListModel.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

class HistoryView final : public QObject {
    Q_OBJECT
    Q_PROPERTY(sorvel::RemovalHistoryListModel* removals READ removalsObject CONSTANT)
    Q_PROPERTY(QObject* maintenance READ maintenanceObject CONSTANT)
    Q_PROPERTY(bool showsTrash READ showsTrash NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool hasMaintenance READ hasMaintenance NOTIFY changed)

public:
    HistoryView(WorkspaceState& workspace,
                std::string dateLocale = AbbreviatedDateFormatter::environmentLocale(),
                std::string timeZone = {}, QObject* parent = nullptr);

    RemovalHistoryListModel* removalsObject() const { return m_removals; }
    RemovalHistoryListModel& removals() noexcept { return *m_removals; }
    QObject* maintenanceObject() const { return m_maintenance; }
    bool showsTrash() const { return m_removals->containsTrash(); }
    bool empty() const;
    bool hasMaintenance() const;

    // Failure: "Не удалось открыть Корзину." as the window's message.
    Q_INVOKABLE void openTrash();

signals:
    void changed();

private:
    WorkspaceState& m_workspace;
    RemovalHistoryListModel* m_removals = nullptr;
    MaintenanceResultListModel* m_maintenance = nullptr;
};

} // namespace sorvel
