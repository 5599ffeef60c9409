#pragma once

// The uninstaller's view model over real services in one test's temporary folder:
// the application scanner on two application roots and a Library, the history and
// exclusion stores of that Library, the removal engine, and the application
// services with scripted processes and a recording desktop. Only what cannot run
// here or what a test must hold in the middle is a stand-in: the scanner and the
// history store can be gated per call, the system inventory answers fixed lists.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <state/common/EventWaits.hpp>
#include <unistd.h>

#include <app/state/uninstaller/AppState.hpp>
#include <app/state/uninstaller/ModuleScanning.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/applications/ScannerFixture.hpp>
#include <core/stores/HistoryStore.hpp>
#include <support/TemporaryRoot.hpp>
#include <system/applications/ApplicationProcessFakes.hpp>

namespace sorvel::test {

// Polls the event loop until the condition holds; false after the deadline.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(hungBound)) {
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Holds the calls of chosen kinds until the test releases them or the job is
// stopped; records every call in order.
class CallGate {
public:
    // A held call returns false when it was stopped instead of released.
    bool pass(const std::string& call, const std::stop_token& stop) {
        std::unique_lock lock(m_mutex);
        m_calls.push_back(call);
        m_changed.notify_all();
        if (!m_held.contains(kindOf(call))) {
            return true;
        }
        const std::stop_callback wake(stop, [this] {
            const std::lock_guard inner(m_mutex);
            m_changed.notify_all();
        });
        const std::size_t ticket = m_releases[kindOf(call)];
        m_changed.wait(lock, [&] {
            return stop.stop_requested() || m_releases[kindOf(call)] > ticket ||
                   !m_held.contains(kindOf(call));
        });
        const bool released = !stop.stop_requested() || m_releases[kindOf(call)] > ticket;
        m_returned.push_back(call);
        m_changed.notify_all();
        return released;
    }

    void hold(const std::string& kind) {
        const std::lock_guard lock(m_mutex);
        m_held.insert(kind);
    }
    // Lets every call of the kind waiting now go; later calls are held again.
    void releaseOnce(const std::string& kind) {
        const std::lock_guard lock(m_mutex);
        ++m_releases[kind];
        m_changed.notify_all();
    }
    void open(const std::string& kind) {
        const std::lock_guard lock(m_mutex);
        m_held.erase(kind);
        m_changed.notify_all();
    }
    // Runs the event loop until `count` calls of the kind came in.
    bool waitForCalls(const std::string& kind, std::size_t count) {
        return eventually([&] {
            const std::lock_guard lock(m_mutex);
            return static_cast<std::size_t>(std::ranges::count_if(
                       m_calls, [&](const std::string& call) { return kindOf(call) == kind; })) >= count;
        });
    }
    std::vector<std::string> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> returned() const {
        const std::lock_guard lock(m_mutex);
        return m_returned;
    }

private:
    static std::string kindOf(const std::string& call) { return call.substr(0, call.find(' ')); }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_returned;
    std::set<std::string> m_held;
    std::map<std::string, std::size_t> m_releases;
};

// The real scanner behind a gate: calls are "applications", "related <name>",
// "leftovers" and "inspect <path>". A call stopped while held answers empty.
class GatedModules final : public ModuleScanning {
public:
    explicit GatedModules(std::shared_ptr<ModuleScanning> inner) : m_inner(std::move(inner)) {}

    ApplicationInventory scanApplications(std::stop_token stop) override {
        if (!gate.pass("applications", stop)) {
            return {};
        }
        ApplicationInventory inventory = m_inner->scanApplications(stop);
        if (adjustInventory) {
            adjustInventory(inventory);
        }
        return inventory;
    }
    RelatedFilesReport scanRelatedFiles(const ApplicationRecord& application, std::stop_token stop) override {
        if (!gate.pass("related " + application.name, stop)) {
            return {application, {}, {}};
        }
        RelatedFilesReport report = m_inner->scanRelatedFiles(application, stop);
        if (adjustReport) {
            adjustReport(report);
        }
        return report;
    }
    LeftoversReport scanLeftovers(const ApplicationInventory& inventory,
                                  ApplicationRegistrationChecking& registration,
                                  std::stop_token stop) override {
        if (!gate.pass("leftovers", stop)) {
            return {};
        }
        LeftoversReport report = m_inner->scanLeftovers(inventory, registration, stop);
        if (adjustLeftovers) {
            adjustLeftovers(report);
        }
        return report;
    }
    ApplicationRecord inspectApplication(const URL& at, std::stop_token stop) override {
        gate.pass("inspect " + at.path(), stop);
        return m_inner->inspectApplication(at, stop);
    }

    CallGate gate;
    // Changes each report before it is answered: what the real scanner cannot make
    // (two files of one category for one application). Set before the first scan.
    std::function<void(RelatedFilesReport&)> adjustReport;
    // Likewise for leftovers (confirmed ones need a saved owner proof). Set after
    // make(), before the first leftovers scan.
    std::function<void(LeftoversReport&)> adjustLeftovers;
    // Likewise for the application list (a bundle the list no longer shows). Set
    // after make(), before the scan it changes.
    std::function<void(ApplicationInventory&)> adjustInventory;

private:
    std::shared_ptr<ModuleScanning> m_inner;
};

// Fixed startup and extension inventories; every call is recorded.
class FixedSystemInventory final : public SystemModuleScanning {
public:
    SystemInventory startupItems(const std::vector<ApplicationRecord>& applications,
                                 std::stop_token stop) override {
        gate.pass("startup " + std::to_string(applications.size()), stop);
        const std::lock_guard lock(m_mutex);
        return startup;
    }
    SystemInventory extensions(const std::vector<ApplicationRecord>& applications,
                               std::stop_token stop) override {
        gate.pass("extensions " + std::to_string(applications.size()), stop);
        const std::lock_guard lock(m_mutex);
        return extensionItems;
    }
    void set(SystemInventory startupAnswer, SystemInventory extensionsAnswer) {
        const std::lock_guard lock(m_mutex);
        startup = std::move(startupAnswer);
        extensionItems = std::move(extensionsAnswer);
    }

    CallGate gate;

private:
    std::mutex m_mutex;
    SystemInventory startup;
    SystemInventory extensionItems;
};

// The real history store behind a gate: "load" and "append <id>".
class GatedHistory final : public RemovalHistoryStore {
public:
    explicit GatedHistory(std::shared_ptr<RemovalHistoryStore> inner) : m_inner(std::move(inner)) {}
    std::vector<RemovalResult> load() override {
        gate.pass("load", {});
        return m_inner->load();
    }
    void append(const RemovalResult& result) override {
        gate.pass("append " + result.id.string(), {});
        m_inner->append(result);
    }
    CallGate gate;

private:
    std::shared_ptr<RemovalHistoryStore> m_inner;
};

class NoStartupControl final : public StartupControlServicing {
public:
    std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>&,
                                                          std::stop_token) override {
        return {};
    }
    StartupControlResult setEnabled(bool, const SystemItem&, std::stop_token) override { return {}; }
};

class RecordingDesktop final : public DesktopOpening {
public:
    bool revealFiles(const std::vector<URL>& urls, std::stop_token) override {
        const std::lock_guard lock(m_mutex);
        m_revealed.insert(m_revealed.end(), urls.begin(), urls.end());
        return true;
    }
    bool openFolder(const URL&, std::stop_token) override { return true; }
    bool openLoginItemsSettings() override { return false; }
    std::vector<URL> revealed() const {
        const std::lock_guard lock(m_mutex);
        return m_revealed;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<URL> m_revealed;
};

class NothingRuns final : public ApplicationActivityChecking {
public:
    bool isApplicationRunning(const std::string&, const URL&) override { return false; }
};

struct AppStateFixture {
    AppStateFixture() : AppStateFixture(temporaryRoot().path) {}
    // The applications' folder made in `root` instead (ApplicationsFixture).
    explicit AppStateFixture(const std::string& root) : applications(root) {
        makeFolder(applications.library() + "/Application Support");
        makeFolder(applications.library() + "/Application Support/Sorvel");
    }

    std::string dataFolder() const { return applications.library() + "/Application Support/Sorvel"; }

    // A bundle in the system root, with a cache folder of `cacheBytes` bytes and a
    // preferences file in the Library.
    std::string addApplication(const std::string& name, const std::string& identifier,
                               std::size_t cacheBytes = 5) {
        const std::string path = applications.systemRoot() + "/" + name + ".app";
        makeApp(path, identifier, name);
        const std::string caches = applications.library() + "/Caches";
        if (!entryExists(caches)) {
            makeFolder(caches);
        }
        makeFolder(caches + "/" + identifier);
        writeFile(caches + "/" + identifier + "/data", std::string(cacheBytes, 'x'));
        return path;
    }

    AppState& make(std::shared_ptr<RemovalHistoryStore> historyStore = nullptr) {
        applications.metadata->answer = {};
        const ScanConfiguration shared = configuration ? *configuration : applications.configuration();
        scanner = std::make_shared<ApplicationScanner>(shared, applications.metadata,
                                                       applications.registration, "en_US");
        modules = std::make_shared<GatedModules>(std::make_shared<ApplicationScannerModules>(scanner));
        history = std::make_shared<HistoryStore>(folderURL(dataFolder()), std::nullopt);
        exclusions = std::make_shared<ExclusionStore>(folderURL(applications.library()));
        system = std::make_shared<MacSystemService>(MacSystemServiceCollaborators{
            .metadata = applications.metadata,
            .registration = applications.registration,
            .activity = std::make_shared<NothingRuns>(),
            .processes = processSource ? processSource : processes.source(),
            .desktop = desktopInstead ? desktopInstead : desktop,
            .trashFolder = folderURL(applications.folder / "Home/.local/share/Trash/files"),
            .quitTiming = quitTiming});
        engine = std::make_shared<RemovalEngine>(
            shared, system,
            engineRegistration ? engineRegistration
                               : std::shared_ptr<ApplicationRegistrationChecking>(system),
            remover ? remover : std::make_shared<NativeFileRemover>(), privileged,
            static_cast<std::uint32_t>(::getuid()), exclusions);
        AppStateCollaborators collaborators;
        collaborators.system = system;
        collaborators.engine = engine;
        collaborators.collationLocale = "ru_RU.UTF-8";
        collaborators.dateLocale = "ru_RU.UTF-8";
        collaborators.dateTimeZone = "UTC";
        collaborators.folders = folders;
        collaborators.beforeDeletedPathLookup = beforeDeletedPathLookup;
        state = std::make_unique<AppState>(historyStore ? historyStore : history, exclusions, modules,
                                           systemModules ? systemModules : inventory, control,
                                           std::move(collaborators));
        return *state;
    }

    // Runs every job to its end and delivers its results.
    void settle() { ASSERT_TRUE(state->settleJobs(20'000)) << "jobs still running"; }

    ApplicationsFixture applications;
    // Instead of the Library's layout: what the scanner and the engine share, set before make().
    std::optional<ScanConfiguration> configuration;
    FakeProcessSource processes;
    // Instead of the scripted processes (the test's own children), with the timing of quits.
    ApplicationProcessSource processSource;
    QuitTiming quitTiming;
    // The engine's privileged path and, for its preparation, its registry.
    std::shared_ptr<PrivilegedRemovalPreparing> privileged;
    // Instead of the native remover: what the engine's removal meets.
    std::shared_ptr<FileRemoving> remover;
    std::shared_ptr<ApplicationRegistrationChecking> engineRegistration;
    std::shared_ptr<FolderChoosing> folders;
    // Called on the worker that looks up what a removal deleted; set before make().
    std::function<void()> beforeDeletedPathLookup;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    // Set: the services' desktop instead of the recording one.
    std::shared_ptr<DesktopOpening> desktopInstead;
    std::shared_ptr<FixedSystemInventory> inventory = std::make_shared<FixedSystemInventory>();
    // Instead of the fixed lists: a real inventory, set before make().
    std::shared_ptr<SystemModuleScanning> systemModules;
    // Replaced before make() by a test that switches items.
    std::shared_ptr<StartupControlServicing> control = std::make_shared<NoStartupControl>();
    std::shared_ptr<ApplicationScanner> scanner;
    std::shared_ptr<GatedModules> modules;
    std::shared_ptr<HistoryStore> history;
    std::shared_ptr<ExclusionStore> exclusions;
    std::shared_ptr<MacSystemService> system;
    std::shared_ptr<RemovalEngine> engine;
    std::unique_ptr<AppState> state;
};

inline std::vector<std::string> namesOf(const std::vector<ApplicationRecord>& records) {
    std::vector<std::string> names;
    for (const ApplicationRecord& record : records) {
        names.push_back(record.name);
    }
    return names;
}

inline std::vector<std::string> namesOf(const std::vector<LeftoverGroup>& groups) {
    std::vector<std::string> names;
    for (const LeftoverGroup& group : groups) {
        names.push_back(group.name);
    }
    return names;
}

} // namespace sorvel::test
