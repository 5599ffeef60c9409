#pragma once

// The workspace view model over real services in one test's temporary folder: the
// uninstaller's AppState of AppStateFixture with its history and exclusion stores,
// a CleanupService over a cleanup configuration of the same home with a scripted
// activity checker, and a WorkspaceService whose history folder is the stores' data
// folder. Every collaborator is passed in: nothing reads the real home.
//
// Stand-ins only where a test must hold a call in the middle: the checker's handle
// observation and the workspace service's disk walk can be latched (a latched call
// ends when released, when its job is stopped, or after a deadline), and a scripted
// cleanup service answers scans by hand for stale results and the drain order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <state/uninstaller/AppStateFixture.hpp>

#include <app/state/workspace/WorkspaceState.hpp>
#include <core/RecipeCatalogFixture.hpp>
#include <core/ScriptedActivityChecker.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <core/service/CleanupService.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::test {

// One held call at a time: arm() makes the next pass() wait until release(), a stop
// of its token, or the deadline. Records how the last hold ended. The deadline only
// ends a hold a failed test left behind: a scene's steps between the hold and its stop
// take over 5 s in the sanitizers' build on a busy machine, and a hold that ran out
// there let the call finish as if never stopped.
class Latch {
public:
    enum class End { none, released, stopped, timedOut };

    explicit Latch(std::chrono::milliseconds deadline = std::chrono::seconds(30)) : m_deadline(deadline) {}

    void arm() {
        const std::lock_guard lock(m_mutex);
        m_armed = true;
        m_waiting = false;
        m_released = false;
        m_end = End::none;
    }
    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Runs the event loop until a call waits.
    bool waitUntilHeld() {
        return eventually([this] {
            const std::lock_guard lock(m_mutex);
            return m_waiting;
        });
    }
    End end() const {
        const std::lock_guard lock(m_mutex);
        return m_end;
    }
    // Whether the held call was stoppable at all.
    bool heldStoppable() const {
        const std::lock_guard lock(m_mutex);
        return m_heldStoppable;
    }

    void pass(const std::stop_token& stop) {
        std::unique_lock lock(m_mutex);
        if (!m_armed) {
            return;
        }
        m_armed = false;
        m_waiting = true;
        m_heldStoppable = stop.stop_possible();
        m_changed.notify_all();
        const bool ended = m_changed.wait_for(lock, stop, m_deadline, [this] { return m_released; });
        m_end = ended ? End::released : stop.stop_requested() ? End::stopped : End::timedOut;
        m_waiting = false;
    }

private:
    const std::chrono::milliseconds m_deadline;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_armed = false;
    bool m_waiting = false;
    bool m_released = false;
    bool m_heldStoppable = false;
    End m_end = End::none;
};

// The scripted checker with a latch on the open-handle observation, the question every
// scan and every re-check asks of a cleanup item.
class HeldChecker final : public ScriptedActivityChecker {
public:
    using ScriptedActivityChecker::openHandleObservation;
    CleanupHandleObservation openHandleObservation(const URL& url, std::stop_token stop) override {
        latch.pass(stop);
        return ScriptedActivityChecker::openHandleObservation(url, stop);
    }
    Latch latch;
};

// The real workspace service with a latch on the disk walk.
class LatchedWorkspace final : public WorkspaceServicing {
public:
    explicit LatchedWorkspace(std::shared_ptr<WorkspaceServicing> inner) : m_inner(std::move(inner)) {}
    DiskUsageReport disk(const URL& root, std::stop_token stop) override {
        latch.pass(stop);
        {
            const std::lock_guard lock(m_mutex);
            m_diskRoots.push_back(root.path());
        }
        return m_inner->disk(root, stop);
    }
    SystemStatusReport status() override {
        ++m_statusCalls;
        statusLatch.pass(std::stop_token());
        {
            const std::lock_guard lock(m_mutex);
            if (!m_statusAnswers.empty()) {
                SystemStatusReport answer = std::move(m_statusAnswers.front());
                m_statusAnswers.pop_front();
                return answer;
            }
        }
        return m_inner->status();
    }
    // The next samples, in order, instead of the machine's.
    void answerStatus(std::vector<SystemStatusReport> answers) {
        const std::lock_guard lock(m_mutex);
        m_statusAnswers.assign(std::make_move_iterator(answers.begin()),
                               std::make_move_iterator(answers.end()));
    }
    std::vector<MaintenanceResult> runMaintenance(const std::vector<MaintenanceTask>& tasks,
                                                  std::stop_token stop) override {
        maintenanceLatch.pass(std::stop_token());
        return m_inner->runMaintenance(tasks, stop);
    }
    int statusCalls() const { return m_statusCalls.load(); }
    std::vector<MaintenanceResult> loadMaintenanceHistory() override {
        return m_inner->loadMaintenanceHistory();
    }
    std::optional<std::string> maintenanceUnavailableReason(MaintenanceTask task) const override {
        return m_inner->maintenanceUnavailableReason(task);
    }
    std::vector<std::string> diskRoots() const {
        const std::lock_guard lock(m_mutex);
        return m_diskRoots;
    }

    Latch latch;
    Latch statusLatch;
    Latch maintenanceLatch;

private:
    std::atomic<int> m_statusCalls = 0;
    std::shared_ptr<WorkspaceServicing> m_inner;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_diskRoots;
    std::deque<SystemStatusReport> m_statusAnswers;
};

// A cleanup service answered by hand: every scan waits until the test answers it
// (or its job is stopped: then it answers the empty report at once) and records the
// progress handler it was given. Only for stale results, progress order and the
// drain; everything else runs against the real service.
class ScriptedCleanup final : public CleanupServicing {
public:
    using CleanupServicing::prepare;
    using CleanupServicing::scan;
    using CleanupServicing::scanManual;

    struct Call {
        CleanupScanMode mode;
        std::optional<URL> root;
        CleanupScanProgressHandler progress;
        bool ended = false;
    };

    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>&,
                           std::stop_token stop) override {
        return wait(mode, std::nullopt, {}, stop);
    }
    CleanupScanReport scanManual(const URL& root, ExclusionScope, const std::vector<ApplicationRecord>&,
                                 std::stop_token stop) override {
        return wait(CleanupScanMode::projects, root, {}, stop);
    }
    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>&,
                           const CleanupScanProgressHandler& progress, std::stop_token stop) override {
        return wait(mode, std::nullopt, progress, stop);
    }
    CleanupScanReport scanManual(const URL& root, ExclusionScope scope, const std::vector<ApplicationRecord>&,
                                 const CleanupScanProgressHandler& progress, std::stop_token stop) override {
        return wait(scope == ExclusionScope::disk ? CleanupScanMode::disk : CleanupScanMode::projects, root,
                    progress, stop);
    }
    // A plan of the selected items as they are, nothing checked, then given to
    // `planned` when set; it cannot be stopped and passes `preparation` on its way.
    CleanupRemovalPlan prepare(const CleanupScanReport& report, const std::set<std::string>& ids) override {
        preparation.pass({});
        CleanupRemovalPlan plan{UUID::random(), {}, 0, report.scope, false, {}, {}};
        for (const CleanupCandidate& item : report.items) {
            if (ids.contains(item.id)) {
                plan.items.push_back(item);
            }
        }
        if (planned) {
            planned(plan);
        }
        const std::lock_guard lock(m_mutex);
        m_prepared.push_back(plan.id);
        return plan;
    }
    std::vector<UUID> prepared() const {
        const std::lock_guard lock(m_mutex);
        return m_prepared;
    }
    void cancel(const UUID& planID) override {
        const std::lock_guard lock(m_mutex);
        m_cancelled.push_back(planID);
    }
    std::vector<UUID> cancelled() const {
        const std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    RemovalResult remove(const UUID& planID) override { return {planID, Date{}, {}}; }

    // Runs the event loop until `count` scans came in.
    bool waitForCalls(std::size_t count) {
        return eventually([&] {
            const std::lock_guard lock(m_mutex);
            return m_calls.size() >= count;
        });
    }
    // Ends call `index` with `report` (a report of the call's mode when none).
    void answer(std::size_t index, std::optional<CleanupScanReport> report = std::nullopt) {
        const std::lock_guard lock(m_mutex);
        m_answers.emplace_back(index, std::move(report));
        m_changed.notify_all();
    }
    // Calls call `index`'s handler as the service would, from this thread.
    void sendProgress(std::size_t index, std::int64_t sequence) {
        CleanupScanProgressHandler handler;
        {
            const std::lock_guard lock(m_mutex);
            handler = m_calls.at(index).progress;
        }
        CleanupScanProgress progress;
        progress.phase = CleanupScanProgress::Phase::checkingFiles;
        progress.visitedItemCount = sequence * 10;
        progress.sequence = sequence;
        handler(progress);
    }
    bool ended(std::size_t index) const {
        const std::lock_guard lock(m_mutex);
        return m_calls.at(index).ended;
    }
    // Scans that wait for their answer even when stopped, as a service that finds
    // its stop late.
    void ignoreStops() {
        const std::lock_guard lock(m_mutex);
        m_ignoreStops = true;
    }
    std::vector<std::optional<URL>> roots() const {
        const std::lock_guard lock(m_mutex);
        std::vector<std::optional<URL>> result;
        for (const Call& call : m_calls) {
            result.push_back(call.root);
        }
        return result;
    }

    Latch preparation;
    // Set before a preparation starts; called on the preparation's worker.
    std::function<void(CleanupRemovalPlan&)> planned;

private:
    CleanupScanReport wait(CleanupScanMode mode, std::optional<URL> root, CleanupScanProgressHandler progress,
                           const std::stop_token& stop) {
        std::unique_lock lock(m_mutex);
        const std::size_t index = m_calls.size();
        m_calls.push_back({mode, std::move(root), std::move(progress)});
        std::optional<CleanupScanReport> report;
        const std::stop_token heeded = m_ignoreStops ? std::stop_token() : stop;
        m_changed.wait(lock, heeded, [&] {
            for (auto& [answered, given] : m_answers) {
                if (answered == index) {
                    report = given ? given : std::optional(emptyReport(mode));
                    return true;
                }
            }
            return false;
        });
        m_calls[index].ended = true;
        return report ? *report : emptyReport(mode);
    }
    static CleanupScanReport emptyReport(CleanupScanMode mode) {
        return {UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
    }

    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::vector<Call> m_calls;
    std::vector<std::pair<std::size_t, std::optional<CleanupScanReport>>> m_answers;
    std::vector<UUID> m_cancelled;
    std::vector<UUID> m_prepared;
    bool m_ignoreStops = false;
};

// The folder chooser answered by the test: every choice waits in a list.
class ScriptedFolders final : public FolderChoosing {
public:
    void choose(FolderKind kind, std::function<void(std::optional<URL>)> done) override {
        kinds.push_back(kind);
        pending.push_back(std::move(done));
    }
    // Answers the oldest open choice.
    void answer(std::optional<URL> folder) {
        auto done = std::move(pending.front());
        pending.pop_front();
        done(std::move(folder));
    }
    std::deque<std::function<void(std::optional<URL>)>> pending;
    // What each choice was opened for, in turn.
    std::vector<FolderKind> kinds;
};

// The exclusion store's reads and writes as the view model calls them, with a read
// that can be made to fail once, after the next save, and a latch the next read can
// be held on.
class RuleFiles {
public:
    explicit RuleFiles(std::shared_ptr<ExclusionStore> store) : m_store(std::move(store)) {}

    void failReadAfterNextSave(std::string text) {
        const std::lock_guard lock(m_mutex);
        m_failAfterSave = std::move(text);
    }
    void failNextRead(std::string text) {
        const std::lock_guard lock(m_mutex);
        m_failNext = std::move(text);
    }
    std::function<std::vector<ExclusionRule>()> load() {
        return [this] {
            latch.pass(std::stop_token());
            {
                const std::lock_guard lock(m_mutex);
                ++m_reads;
                if (m_failNext) {
                    const std::string text = *std::exchange(m_failNext, std::nullopt);
                    throw CoreError::unsafe(text);
                }
            }
            return m_store->load();
        };
    }
    std::function<void(const std::vector<ExclusionRule>&)> save() {
        return [this](const std::vector<ExclusionRule>& rules) {
            m_store->save(rules);
            const std::lock_guard lock(m_mutex);
            if (m_failAfterSave) {
                m_failNext = std::exchange(m_failAfterSave, std::nullopt);
            }
        };
    }
    int reads() const {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }

    Latch latch;

private:
    std::shared_ptr<ExclusionStore> m_store;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_failNext;
    std::optional<std::string> m_failAfterSave;
    int m_reads = 0;
};

inline constexpr std::int64_t longAgo = 60 * daySeconds;

struct WorkspaceFixture {
    WorkspaceFixture() {
        ::umask(022);
        ::chmod(app.applications.folder.path().c_str(), 0755);
        ::chmod(home().c_str(), 0700);
        makeFolders(library() + "/Caches");
        makeFolders(library() + "/Logs");
    }

    std::string home() const { return app.applications.folder / "Home"; }
    std::string library() const { return app.applications.library(); }
    std::string at(const std::string& relative) const { return home() + "/" + relative; }

    // A file dated long ago, its folders made on the way.
    void oldFile(const std::string& relative, const std::string& contents = "abc") const {
        const std::string path = at(relative);
        makeFolders(path.substr(0, path.rfind('/')));
        writeFile(path, contents);
        dateEntry(path, longAgo);
    }
    // A folder holding one old file, itself dated long ago.
    void oldFolder(const std::string& relative, const std::string& contents = "abc") const {
        oldFile(relative + "/data", contents);
        dateEntry(at(relative), longAgo);
    }
    // Three caches and a log that the files scan recommends.
    void addCaches() const {
        oldFolder("Library/Caches/pip/wheels", "12345");
        oldFolder("Library/Caches/go-build", "123");
        oldFile("Library/Caches/loose.bin", "1");
        oldFile("Library/Logs/app.log", "12");
    }

    CleanupConfiguration configuration() const { return catalogConfiguration(home()); }

    // The view model over the real services; `cleanupService` replaces the real one.
    WorkspaceState& make(std::shared_ptr<CleanupServicing> cleanupService = nullptr) {
        AppState& appState = app.state ? *app.state : app.make();
        if (!cleanupService) {
            real = std::make_shared<CleanupService>(
                configuration(), activity, [store = app.exclusions] { return store->load(); },
                CleanupDescriptor::ContentBoundary{}, bootClock(), CleanupService::Measurement{},
                CleanupDescriptor::RemovalBoundaryHook{},
                [this](const URL& url) {
                    if (beforeDeletion) {
                        beforeDeletion(url);
                    }
                });
            cleanupService = real;
        }
        workspace = std::make_shared<LatchedWorkspace>(std::make_shared<WorkspaceService>(
            app.exclusions, std::make_shared<WorkspaceCommandRunner>(), folderURL(app.dataFolder()),
            WorkspaceService::defaultMaximumNodes, false, pnpm));
        rules = std::make_shared<RuleFiles>(app.exclusions);
        WorkspaceCollaborators collaborators;
        collaborators.cleanup = cleanupService;
        collaborators.workspace = workspace;
        collaborators.exclusions = app.exclusions;
        collaborators.loadExclusions = rules->load();
        collaborators.saveExclusions = rules->save();
        collaborators.diskRoot = folderURL(home());
        collaborators.folders = folders;
        collaborators.accessChecker = accessChecker;
        collaborators.smartSessionStarting = smartSessionStarting;
        collaborators.deletedPathLookupStarting = deletedPathLookupStarting;
        collaborators.monitoringSleep = monitoringSleep;
        collaborators.activity = applicationActivity;
        state = std::make_unique<WorkspaceState>(appState, std::move(collaborators));
        return *state;
    }

    // Every job of both view models run to its end and delivered.
    void settle() {
        // A delivery of one may start a job of the other: both idle at the same time.
        ASSERT_TRUE(eventually([&] {
            state->settleJobs(50);
            app.state->settleJobs(50);
            return state->settleJobs(0) && app.state->settleJobs(0);
        })) << "jobs still running";
    }

    // Makes the view model, waits for its start job and scans the mode.
    WorkspaceState& scanned(CleanupScanMode mode, std::vector<URL> roots = {}) {
        WorkspaceState& workspaceState = state ? *state : make();
        settle();
        workspaceState.startScan(mode, std::move(roots));
        settle();
        return workspaceState;
    }

    AppStateFixture app;
    std::shared_ptr<HeldChecker> activity = std::make_shared<HeldChecker>();
    std::shared_ptr<CleanupService> real;
    std::shared_ptr<LatchedWorkspace> workspace;
    std::shared_ptr<RuleFiles> rules;
    std::shared_ptr<ScriptedFolders> folders = std::make_shared<ScriptedFolders>();
    std::function<void(const URL&)> beforeDeletion;
    // None: the application's checker over the cleanup service.
    std::shared_ptr<CleanupAccessChecking> accessChecker;
    std::function<void()> smartSessionStarting;
    // Called on the worker that looks up which reports hold a deleted path.
    std::function<void()> deletedPathLookupStarting;
    std::shared_ptr<MonitoringSleep> monitoringSleep;
    std::shared_ptr<ApplicationActivity> applicationActivity;
    // None: the workspace service's own pnpm maintenance (of the account's home).
    std::shared_ptr<PnpmMaintaining> pnpm;
    std::unique_ptr<WorkspaceState> state;
};

// The ids of a report's items, in order.
inline std::vector<std::string> itemIDs(const SharedCleanupReport& report) {
    std::vector<std::string> ids;
    if (report) {
        for (const CleanupCandidate& item : report->items()) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

// The paths of a selection relative to `home`.
inline std::set<std::string> relative(const std::set<std::string>& ids, const std::string& home) {
    std::set<std::string> result;
    for (const std::string& id : ids) {
        result.insert(id.starts_with(home + "/") ? id.substr(home.size() + 1) : id);
    }
    return result;
}

} // namespace sorvel::test
