#pragma once

// The whole window as the program builds it, over a temporary Linux-shaped home
// that is the composition's place: the application's own services for that home,
// except an update controller over a held fetcher (or none configured) and, where a
// test gives one, the cleanup's activity checker. Fails the test on any Qt warning,
// also on those the program's end writes (the engine's own, as it goes).

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <string>

#include <app/state/window/Composition.hpp>
#include <app/ui/CompositionProgram.hpp>
#include <core/service/CleanupServiceProtocols.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/access/CleanupAccessChecking.hpp>
#include <system/update/AppUpdateController.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {

struct WindowOptions {
    // None: an unconfigured controller, as a build without a policy address.
    std::shared_ptr<UpdatePolicyFetching> fetcher;
    std::int64_t currentBuild = 11;
    // None: the application's own probes (ps, lsof, git), each given the time a busy
    // machine needs, and the cleanup's deadlines counted in the test's own work.
    std::shared_ptr<CleanupActivityChecking> cleanupActivity;
    // The file-access check; none: the cleanup service's, which passes at once here.
    std::shared_ptr<CleanupAccessChecking> accessChecker;
    std::function<void(const std::string& home)> prepareHome;
    // The file-access views' file manager; none: they cannot open one.
    std::shared_ptr<DesktopOpening> desktop;
    // Called once the composition is made, before the window loads (and with it the
    // start-up task runs).
    std::function<void(Composition&)> beforeWindow;
};

class WindowHarness {
public:
    explicit WindowHarness(WindowOptions options = {});
    ~WindowHarness();

    const std::string& home() const { return m_homePath; }
    Composition& composition() { return m_program->composition(); }
    CompositionProgram& program() { return *m_program; }
    QQuickWindow& window() { return *m_window; }
    QQuickItem* find(const QString& objectName) const;
    QList<QQuickItem*> findAll(const QString& objectName) const;
    // Any object of the window, items or not (menus, actions).
    QObject* findObject(const QString& objectName) const;
    QQuickItem* findVisible(const QString& objectName) const;
    void settle();
    // A left click at the middle of the item, then settle().
    void click(QQuickItem* item);
    void clickShown(const char* objectName);
    void saveScreenshots(const std::string& name);
    void expectNoWarnings();
    // The program's end as the user quits: the window closed as its close button
    // closes it, then the program gone as main() lets it go, the engine with every
    // object of the window first; then expectNoWarnings(). Nothing of the window may
    // be used after it. The destructor does it for a test that does not.
    void quit();

private:
    WarningCollector m_warnings;
    TemporaryFolder m_folder;
    std::string m_homePath;
    std::unique_ptr<CompositionProgram> m_program;
    QQuickWindow* m_window = nullptr;
};

} // namespace sorvel::test
