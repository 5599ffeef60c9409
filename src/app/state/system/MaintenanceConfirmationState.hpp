#pragma once

// What the maintenance confirmation sheet shows of the workspace view model, as
// QML reads it: open while a maintenance plan is present, one card per planned
// task in plan order, and whether "Выполнить" and a dismissal act. Only the view
// model sets and drops the plan.

#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace sorvel {

class WorkspaceState;

class MaintenanceConfirmationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(bool open READ open NOTIFY changed)
    // {title, description} per task, in plan order.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(bool canRun READ canRun NOTIFY changed)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)

public:
    explicit MaintenanceConfirmationState(QObject* parent = nullptr);

    QObject* workspaceObject() const;
    void setWorkspace(QObject* workspace);
    void setWorkspace(WorkspaceState* workspace);

    bool open() const;
    const QVariantList& cards() const noexcept { return m_cards; }
    bool canRun() const;
    bool dismissible() const;

    // "Отмена" and the sheet's dismissal: the plan goes unless a run is in progress.
    Q_INVOKABLE void cancel();
    // "Выполнить", while it acts.
    Q_INVOKABLE void run();

signals:
    void workspaceChanged();
    void changed();

private:
    void refresh();

    QPointer<WorkspaceState> m_workspace;
    QVariantList m_cards;
};

} // namespace sorvel
