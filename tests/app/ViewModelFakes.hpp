#pragma once

// Recording stand-ins for the view models the frame and the system chrome read.

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace sorvel::test {

// What the warnings banner reads of the uninstaller's view model.
class SectionWarningsFake : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList sectionWarnings MEMBER sectionWarnings NOTIFY sectionWarningsChanged)
    Q_PROPERTY(bool loading MEMBER loading NOTIFY loadingChanged)

public:
    QStringList sectionWarnings;
    bool loading = false;
    int refreshCalls = 0;

    Q_INVOKABLE void refresh() { ++refreshCalls; }

signals:
    void sectionWarningsChanged();
    void loadingChanged();
};

// What the rail and the tab bar read of the workspace view model; every call is
// recorded, the state changes only as the real one would.
class WorkspaceFake : public QObject {
    Q_OBJECT
    Q_PROPERTY(int section MEMBER section NOTIFY changed)
    Q_PROPERTY(int applicationsTab MEMBER applicationsTab NOTIFY changed)
    Q_PROPERTY(int cleanTab MEMBER cleanTab NOTIFY changed)
    Q_PROPERTY(int systemTab MEMBER systemTab NOTIFY changed)

public:
    int section = 0;
    int applicationsTab = 0;
    int cleanTab = 0;
    int systemTab = 0;
    QStringList calls;

    Q_INVOKABLE void navigate(int value) {
        calls << QStringLiteral("navigate %1").arg(value);
        section = value;
        emit changed();
    }
    Q_INVOKABLE void selectApplicationsTab(int tab) {
        calls << QStringLiteral("applications %1").arg(tab);
        applicationsTab = tab;
        emit changed();
    }
    Q_INVOKABLE void selectCleanTab(int tab) {
        calls << QStringLiteral("clean %1").arg(tab);
        cleanTab = tab;
        emit changed();
    }
    Q_INVOKABLE void selectSystemTab(int tab) {
        calls << QStringLiteral("system %1").arg(tab);
        systemTab = tab;
        emit changed();
    }

signals:
    void changed();
};

// What the application list asks of the workspace view model: picking a bundle.
class PickingWorkspaceFake : public QObject {
    Q_OBJECT

public:
    int picks = 0;

    Q_INVOKABLE void pickApplication() { ++picks; }
};

} // namespace sorvel::test
