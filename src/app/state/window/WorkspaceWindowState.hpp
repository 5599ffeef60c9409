#pragma once

// The window's rules (WorkspaceWindowRules) over the two view models, for QML: the
// lower message, whether the removal result banner shows, and the sort direction
// set when the user picks another sort order.

#include <QObject>
#include <QString>

namespace sorvel {

class AppState;
class WorkspaceState;
struct WorkspaceWindowInputs;

class WorkspaceWindowState final : public QObject {
    Q_OBJECT
    // Empty: no lower banner.
    Q_PROPERTY(QString displayMessage READ displayMessage NOTIFY changed)
    // The lower banner in the done tone rather than the warning one.
    Q_PROPERTY(bool displayMessageDone READ displayMessageDone NOTIFY changed)
    Q_PROPERTY(bool showsResultBanner READ showsResultBanner NOTIFY changed)

public:
    WorkspaceWindowState(AppState& appState, WorkspaceState& workspace, QObject* parent = nullptr);

    QString displayMessage() const;
    bool displayMessageDone() const;
    bool showsResultBanner() const;
    // The lower banner's "Закрыть": both view models' messages go.
    Q_INVOKABLE void dismissMessage();

signals:
    void changed();

private:
    WorkspaceWindowInputs inputs() const;

    AppState& m_appState;
    WorkspaceState& m_workspace;
};

} // namespace sorvel
