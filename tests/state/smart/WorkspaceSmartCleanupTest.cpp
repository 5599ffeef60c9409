#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>
#include <state/workspace/ScriptedAccessPreparer.hpp>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/smart/SmartCleanupDetailRowsModel.hpp>
#include <system/access/MacCleanupAccessChecker.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;
using State = SmartCleanupState;

const std::string cannotStart =
    "Не удалось начать очистку. Дождитесь завершения другой операции и повторите попытку.";

using test::refused;
using test::refusedLine;
using test::ScriptedPreparer;

// A streaming service answered by hand: the session waits until the test answers it
// or makes it throw, and the test sends its snapshots.
class ScriptedStreaming final : public CleanupStreamingServicing {
public:
    using CleanupServicing::prepare;
    using CleanupServicing::scan;
    using CleanupServicing::scanManual;

    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>&,
                           std::stop_token) override {
        return {UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
    }
    CleanupScanReport scanManual(const URL&, ExclusionScope scope, const std::vector<ApplicationRecord>&,
                                 std::stop_token) override {
        return {UUID::random(), Date{}, CleanupScanMode::projects, scope, {}, {}, {}, {}, {}};
    }
    CleanupRemovalPlan prepare(const CleanupScanReport&, const std::set<std::string>&) override {
        throw CoreError::unsafe("не нужен");
    }
    void cancel(const UUID&) override {}
    RemovalResult remove(const UUID& planID) override { return {planID, Date{}, {}}; }

    CleanupStreamingResult runSmartCleanup(const UUID& sessionID, const std::vector<ApplicationRecord>&,
                                           const CleanupStreamingProgressHandler& progress,
                                           std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        m_session = sessionID;
        m_progress = progress;
        m_tokenStoppable = stop.stop_possible();
        ++m_runs;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_answered; });
        if (m_throw) {
            throw CoreError::unsafe(*m_throw);
        }
        CleanupStreamingResult answered = result(sessionID, m_stopped, m_errorMessage);
        answered.report.items = m_items;
        answered.removalResult.items = m_outcomes;
        return answered;
    }
    void stopSmartCleanup(const UUID& sessionID) override {
        const std::lock_guard lock(m_mutex);
        m_stops.push_back(sessionID);
        m_stopped = true;
        m_answered = true;
        m_changed.notify_all();
    }

    static CleanupStreamingResult result(const UUID& sessionID, bool stopped,
                                         std::optional<std::string> error) {
        CleanupScanReport report{
            UUID::random(), Date{}, Mode::smart, ExclusionScope::clean, {}, {}, {}, {}, {}};
        return CleanupStreamingResult(sessionID, std::move(report), RemovalResult{sessionID, Date{}, {}},
                                      stopped, std::move(error), snapshot(sessionID, 100), {});
    }
    static CleanupStreamingProgress snapshot(const UUID& sessionID, std::int64_t sequence) {
        return CleanupStreamingProgress(sessionID, sequence, CleanupStreamingPhase::scanning, {}, sequence, 0,
                                        0, 0, 0, {}, {});
    }

    bool waitForRun() {
        return test::eventually([&] {
            const std::lock_guard lock(m_mutex);
            return m_runs > 0;
        });
    }
    // The report's items and the deletions' outcomes of the result answered.
    void answerWith(std::vector<CleanupCandidate> items, std::vector<RemovalItemResult> outcomes) {
        const std::lock_guard lock(m_mutex);
        m_items = std::move(items);
        m_outcomes = std::move(outcomes);
        m_answered = true;
        m_changed.notify_all();
    }
    void answer(std::optional<std::string> error = std::nullopt,
                std::optional<std::string> thrown = std::nullopt) {
        const std::lock_guard lock(m_mutex);
        m_errorMessage = std::move(error);
        m_throw = std::move(thrown);
        m_answered = true;
        m_changed.notify_all();
    }
    void send(const UUID& sessionID, std::int64_t sequence) {
        CleanupStreamingProgressHandler handler;
        {
            const std::lock_guard lock(m_mutex);
            handler = m_progress;
        }
        handler(snapshot(sessionID, sequence));
    }
    UUID session() const {
        const std::lock_guard lock(m_mutex);
        return m_session;
    }
    int runs() const {
        const std::lock_guard lock(m_mutex);
        return m_runs;
    }
    bool tokenStoppable() const {
        const std::lock_guard lock(m_mutex);
        return m_tokenStoppable;
    }
    std::vector<UUID> stops() const {
        const std::lock_guard lock(m_mutex);
        return m_stops;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    UUID m_session;
    CleanupStreamingProgressHandler m_progress;
    bool m_answered = false;
    bool m_stopped = false;
    bool m_tokenStoppable = false;
    int m_runs = 0;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_throw;
    std::vector<UUID> m_stops;
    std::vector<CleanupCandidate> m_items;
    std::vector<RemovalItemResult> m_outcomes;
};

class WorkspaceSmartCleanup : public ::testing::Test {
protected:
    // The view model with its start job done; `answers` script the access preparer
    // (none: the real service prepares access).
    WorkspaceState& made(std::shared_ptr<CleanupServicing> service = nullptr,
                         std::optional<std::vector<CleanupAccessPreparation>> answers = std::nullopt) {
        if (answers) {
            preparer = std::make_shared<ScriptedPreparer>(std::move(*answers));
            fixture.accessChecker = std::make_shared<MacCleanupAccessChecker>(preparer);
        }
        WorkspaceState& state = fixture.make(std::move(service));
        fixture.settle();
        QObject::connect(&fixture.app.state.operator*(), &AppState::removingChanged,
                         [this] { removingSeen.push_back(fixture.app.state->removing()); });
        return state;
    }
    void start(WorkspaceState& state) {
        state.setSmartCleanupConsent(true);
        state.startSmartCleanup();
    }
    bool endsIn(WorkspaceState& state, State expected) {
        return test::eventually([&] {
            return state.smartCleanupState() == expected && !state.smartCleanupSessionRunning() &&
                   !fixture.app.state->removing();
        });
    }

    test::WorkspaceFixture fixture;
    std::shared_ptr<ScriptedPreparer> preparer;
    std::vector<bool> removingSeen;
};

TEST_F(WorkspaceSmartCleanup, AStartRefusedByAGuardChangesNothing) {
    struct Case {
        std::string name;
        std::function<void(WorkspaceState&)> arrange;
    };
    const std::vector<Case> cases = {
        {"no consent",
         [](WorkspaceState& state) {
             state.setSmartCleanupConsent(false);
         }},
        {"gate closed",
         [](WorkspaceState& state) {
             state.mutationAllowed = [] {
                 return false;
             };
         }},
        {"uninstall running",
         [](WorkspaceState& state) {
             state.appState().setRemoving(true);
         }},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture local;
        local.oldFolder("Library/Caches/pip/wheels");
        WorkspaceState& state = local.make();
        local.settle();
        state.setSmartCleanupConsent(true);
        c.arrange(state);
        const bool consent = state.smartCleanupConsent();
        state.startSmartCleanup();
        local.settle();
        EXPECT_EQ(state.smartCleanupState(), State::ready) << c.name;
        EXPECT_EQ(state.smartCleanupConsent(), consent) << c.name;
        EXPECT_FALSE(state.pendingFileAccessMode()) << c.name;
        EXPECT_TRUE(std::filesystem::exists(local.at("Library/Caches/pip/wheels"))) << c.name;
        state.appState().setRemoving(false);
    }
}

// The whole run over the real service: the check, the session, its deletions in the
// history under the session's id, the uninstaller held as removing meanwhile, and the
// session's report still shown after the history's reaction to what was deleted.
TEST_F(WorkspaceSmartCleanup, ARealRunChecksAccessDeletesAndRecordsUnderTheSessionID) {
    fixture.addCaches();
    WorkspaceState& state = made();
    start(state);
    EXPECT_EQ(state.smartCleanupState(), State::preparingAccess);
    EXPECT_FALSE(state.smartCleanupConsent());
    EXPECT_EQ(state.pendingFileAccessMode(), Mode::smart);
    ASSERT_TRUE(endsIn(state, State::completed)) << static_cast<int>(state.smartCleanupState());
    fixture.settle();

    ASSERT_TRUE(state.smartCleanupSessionID());
    ASSERT_TRUE(state.smartCleanupResult());
    EXPECT_FALSE(state.message()) << *state.message();
    EXPECT_EQ(removingSeen, (std::vector<bool>{true, false}));
    const std::vector<SharedRemovalResult>& history = fixture.app.state->history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front()->id, *state.smartCleanupSessionID());
    EXPECT_EQ(state.smartCleanupResult()->removalResult.id, *state.smartCleanupSessionID());
    ASSERT_TRUE(state.report(Mode::smart));
    EXPECT_EQ(state.report(Mode::smart)->report().id, state.smartCleanupResult()->report.id);
    EXPECT_TRUE(state.cleanupSelection(Mode::smart).empty());

    // A reset empties the run.
    state.resetSmartCleanup();
    EXPECT_EQ(state.smartCleanupState(), State::ready);
    EXPECT_FALSE(state.smartCleanupResult());
    EXPECT_FALSE(state.smartCleanupProgress());
    EXPECT_FALSE(state.smartCleanupSessionID());
    EXPECT_FALSE(state.report(Mode::smart));
}

// A refusal keeps the check open with the checker's words and the first three
// refused places; the retry repeats it with the session as its intent.
TEST_F(WorkspaceSmartCleanup, ARefusedCheckStaysOpenAndItsRetryRunsTheSession) {
    auto service = std::make_shared<ScriptedStreaming>();
    WorkspaceState& state = made(service, std::vector{CleanupAccessPreparation::blocked(refused(4)),
                                                      CleanupAccessPreparation::ready()});
    start(state);
    fixture.settle();
    EXPECT_EQ(state.smartCleanupState(), State::preparingAccess);
    EXPECT_FALSE(state.fileAccessChecking());
    EXPECT_FALSE(state.fileAccessProgress());
    EXPECT_EQ(state.pendingFileAccessMode(), Mode::smart);
    EXPECT_EQ(state.fileAccessError(),
              refusedLine(1) + "\n" + refusedLine(2) + "\n" + refusedLine(3) + "\nЕщё 1 объект недоступен.");
    EXPECT_EQ(state.fileAccessRefusedPathTexts(),
              (QStringList{"/home/u/.cache/place1", "/home/u/.cache/place2", "/home/u/.cache/place3"}));
    EXPECT_EQ(service->runs(), 0);

    // Not while the check runs; then once, empty of the old error meanwhile.
    preparer->latch.arm();
    state.retryPendingFileAccess();
    ASSERT_TRUE(preparer->latch.waitUntilHeld());
    EXPECT_TRUE(state.fileAccessChecking());
    EXPECT_FALSE(state.fileAccessError());
    EXPECT_TRUE(state.fileAccessRefusedPaths().empty());
    state.recheckPendingFileAccess();
    state.retryPendingFileAccess();
    preparer->latch.release();
    ASSERT_TRUE(service->waitForRun());
    EXPECT_EQ(preparer->calls(), 2u);
    EXPECT_EQ(state.smartCleanupState(), State::running);
    EXPECT_FALSE(state.pendingFileAccessMode());
    EXPECT_TRUE(state.appState().removing());
    EXPECT_FALSE(service->tokenStoppable()) << "a session ends by the service's own stop";

    // A stop goes to the service and never waits for it.
    state.stopSmartCleanup();
    EXPECT_EQ(state.smartCleanupState(), State::stopping);
    ASSERT_TRUE(endsIn(state, State::stopped));
    EXPECT_EQ(service->stops(), std::vector{service->session()});
    EXPECT_EQ(*state.smartCleanupSessionID(), service->session());
}

TEST_F(WorkspaceSmartCleanup, ACheckCancelledWhileRunningLeavesNothingBehind) {
    auto service = std::make_shared<ScriptedStreaming>();
    WorkspaceState& state = made(service, std::vector{CleanupAccessPreparation::ready()});
    preparer->latch.arm();
    start(state);
    ASSERT_TRUE(preparer->latch.waitUntilHeld());
    EXPECT_EQ(state.fileAccessProgress()->sequence, -1);
    preparer->sendProgress(0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(state.fileAccessProgress()->sequence, 0) << "the first snapshot counts from 0";
    preparer->sendProgress(0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(state.fileAccessProgress()->sequence, 0);

    state.stopSmartCleanup();
    EXPECT_EQ(state.smartCleanupState(), State::ready);
    EXPECT_FALSE(state.smartCleanupConsent());
    EXPECT_FALSE(state.pendingFileAccessMode());
    // The check's own thread may see the stop at once or later; either way it ends
    // by the stop, never by running out.
    fixture.settle();
    EXPECT_EQ(preparer->latch.end(), test::Latch::End::stopped);
    EXPECT_EQ(state.smartCleanupState(), State::ready);
    EXPECT_FALSE(state.fileAccessError());
    EXPECT_EQ(service->runs(), 0);

    // Without a pending check neither a re-check nor a retry of a folder mode asks.
    state.recheckPendingFileAccess();
    state.retryPendingFileAccess();
    state.retryFileAccessScan(Mode::projects);
    fixture.settle();
    EXPECT_EQ(preparer->calls(), 1u);
}

// The files tab's check: a retry without a pending check starts one, which scans
// the fixed targets when it passes.
TEST_F(WorkspaceSmartCleanup, AFilesCheckThatPassesStartsTheFilesScan) {
    fixture.addCaches();
    WorkspaceState& state = made(nullptr, std::vector{CleanupAccessPreparation::blocked(refused(1)),
                                                      CleanupAccessPreparation::ready()});
    state.requestFileAccessScan(Mode::files);
    fixture.settle();
    EXPECT_EQ(state.pendingFileAccessMode(), Mode::files);
    EXPECT_EQ(state.fileAccessError(), refusedLine(1));
    EXPECT_EQ(state.smartCleanupState(), State::ready) << "a files check leaves the smart cleanup alone";
    EXPECT_FALSE(state.report(Mode::files));

    state.retryFileAccessScan(Mode::files);
    fixture.settle();
    EXPECT_FALSE(state.pendingFileAccessMode());
    EXPECT_FALSE(state.fileAccessError());
    ASSERT_TRUE(state.report(Mode::files));
    EXPECT_FALSE(state.report(Mode::files)->items().empty());
}

TEST_F(WorkspaceSmartCleanup, ACheckEndingDuringAnUninstallAsksToWait) {
    auto service = std::make_shared<ScriptedStreaming>();
    WorkspaceState& state = made(service, std::vector{CleanupAccessPreparation::ready()});
    preparer->latch.arm();
    start(state);
    ASSERT_TRUE(preparer->latch.waitUntilHeld());
    state.appState().setRemoving(true);
    preparer->latch.release();
    fixture.settle();
    EXPECT_EQ(state.fileAccessError(), "Дождитесь завершения удаления и повторите проверку.");
    EXPECT_EQ(state.pendingFileAccessMode(), Mode::smart);
    EXPECT_EQ(state.smartCleanupState(), State::preparingAccess);
    EXPECT_EQ(service->runs(), 0);
    // No check opens while a deletion runs; once it is over, activation checks again.
    state.recheckPendingFileAccess();
    fixture.settle();
    EXPECT_EQ(preparer->calls(), 1u);
    state.appState().setRemoving(false);
    state.recheckPendingFileAccess();
    ASSERT_TRUE(service->waitForRun());
    EXPECT_EQ(preparer->calls(), 2u);
    EXPECT_EQ(state.smartCleanupState(), State::running);
    service->answer();
    EXPECT_TRUE(endsIn(state, State::completed));
}

// While a cleanup plan is being deleted, a return to the application checks nothing;
// once the deletion is over it does.
TEST_F(WorkspaceSmartCleanup, ACleanupDeletionHoldsTheRecheckBack) {
    fixture.addCaches();
    WorkspaceState& state = made(nullptr, std::vector{CleanupAccessPreparation::blocked(refused(1)),
                                                      CleanupAccessPreparation::ready()});
    state.startScan(Mode::files, {});
    fixture.settle();
    state.navigate(WorkspaceSection::clean);
    state.selectCleanTab(CleanTab::files);
    state.requestFileAccessScan(Mode::files);
    fixture.settle();
    ASSERT_EQ(state.pendingFileAccessMode(), Mode::files);
    const std::vector<std::size_t> first{0};
    state.toggleVisibleCleanupRows(first);
    state.prepareActiveSelection();
    fixture.settle();
    ASSERT_TRUE(state.cleanupPlan());
    ASSERT_EQ(state.pendingFileAccessMode(), Mode::files);
    test::Latch deletion;
    deletion.arm();
    fixture.beforeDeletion = [&](const URL&) {
        deletion.pass({});
    };
    state.executeCleanup();
    ASSERT_TRUE(deletion.waitUntilHeld());
    // A check would begin at once; the deletion is held, so nothing settles here.
    state.recheckPendingFileAccess();
    EXPECT_FALSE(state.fileAccessChecking());
    deletion.release();
    fixture.settle();
    EXPECT_EQ(preparer->calls(), 1u);
    state.recheckPendingFileAccess();
    EXPECT_TRUE(state.fileAccessChecking());
    fixture.settle();
    EXPECT_EQ(preparer->calls(), 2u);
}

// Snapshots count only for the current session, before its result, and newer ones.
TEST_F(WorkspaceSmartCleanup, SessionSnapshotsAreAppliedByIDAndSequence) {
    auto service = std::make_shared<ScriptedStreaming>();
    WorkspaceState& state = made(service, std::vector{CleanupAccessPreparation::ready()});
    start(state);
    ASSERT_TRUE(service->waitForRun());
    const UUID session = service->session();
    struct Step {
        UUID session;
        std::int64_t sequence;
        std::optional<std::int64_t> shown;
    };
    for (const Step& step : {Step{UUID::random(), 5, std::nullopt}, Step{session, 0, 0}, Step{session, 3, 3},
                             Step{session, 2, 3}, Step{session, 3, 3}, Step{UUID::random(), 9, 3}}) {
        service->send(step.session, step.sequence);
        QCoreApplication::sendPostedEvents();
        const auto& shown = state.smartCleanupProgress();
        EXPECT_EQ(shown ? std::optional(shown->sequence) : std::nullopt, step.shown) << step.sequence;
    }
    service->answer();
    ASSERT_TRUE(endsIn(state, State::completed));
    EXPECT_EQ(state.smartCleanupProgress()->sequence, 100);
    service->send(session, 200);
    fixture.settle();
    EXPECT_EQ(state.smartCleanupProgress()->sequence, 100) << "after the result";
}

// What the report screens read of a result comes with it from the session's worker:
// the kept items (every report item but a failed deletion) and the keyed report.
TEST_F(WorkspaceSmartCleanup, TheKeptItemsAndTheKeyedReportComeWithTheResult) {
    auto service = std::make_shared<ScriptedStreaming>();
    WorkspaceState& state = made(service, std::vector{CleanupAccessPreparation::ready()});
    SmartCleanupDetailRowsModel rows(state);
    start(state);
    ASSERT_TRUE(service->waitForRun());
    std::vector<CleanupCandidate> items;
    for (const char* path : {"/w/kept/a", "/w/failed/", "/w/kept/b"}) {
        items.emplace_back(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt,
                           std::optional<std::uint64_t>(10), false, std::nullopt, "", false,
                           CleanupEligibility::requiresSelection("Нужен выбор"), std::nullopt);
    }
    service->answerWith(
        items,
        {{URL::fileURL("/w/gone"), std::nullopt, RemovalStatus::deleted(), 4, std::nullopt},
         {URL::fileURL("/w/failed"), std::nullopt, RemovalStatus::failed("Нет прав"), 10, std::nullopt}});
    ASSERT_TRUE(endsIn(state, State::completed));
    fixture.settle();

    EXPECT_EQ(state.smartCleanupSavedItems(), (std::vector<std::size_t>{0, 2}));
    std::vector<std::uint32_t> saved;
    for (const SmartCleanupDetailRowsModel::Entry& entry : rows.entries()) {
        if (entry.kind == SmartCleanupDetailRowsModel::Kind::saved) {
            saved.push_back(entry.index);
        }
    }
    EXPECT_EQ(saved, (std::vector<std::uint32_t>{0, 2}));
    const SharedCleanupReport& report = state.report(Mode::smart);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->report().id, state.smartCleanupResult()->report.id);
    EXPECT_EQ(report->keys().size(), 3u);
    EXPECT_EQ(report->indexOf(items[2].id), 2u);

    // Without a result nothing is kept.
    state.resetSmartCleanup();
    EXPECT_TRUE(state.smartCleanupSavedItems().empty());
    EXPECT_TRUE(rows.entries().empty());
}

// A finished remains row keeps the name the report gave it; every other outcome is
// named by its last path component.
TEST_F(WorkspaceSmartCleanup, AFinishedRemainsIsNamedAsTheReportNamedIt) {
    auto service = std::make_shared<ScriptedStreaming>();
    WorkspaceState& state = made(service, std::vector{CleanupAccessPreparation::ready()});
    SmartCleanupDetailRowsModel rows(state);
    start(state);
    ASSERT_TRUE(service->waitForRun());
    const std::string remains = "/w/.sorvel-recovery-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    std::vector<CleanupCandidate> items;
    for (const std::string& path : {remains, std::string("/w/pip")}) {
        items.emplace_back(URL::fileURL(path, true), CleanupCategory::caches, std::nullopt, std::nullopt,
                           std::optional<std::uint64_t>(10), false, std::nullopt, "", false,
                           CleanupEligibility::recommended(), std::nullopt);
    }
    items[0].name = "Остаток прерванного удаления: node_modules";
    service->answerWith(
        items, {{URL::fileURL(remains, true), std::nullopt, RemovalStatus::deleted(), 10, std::nullopt},
                {URL::fileURL("/w/pip", true), std::nullopt, RemovalStatus::deleted(), 10, std::nullopt}});
    ASSERT_TRUE(endsIn(state, State::completed));
    fixture.settle();

    std::vector<std::string> names;
    for (int row = 0; row < rows.count(); ++row) {
        const QModelIndex index = rows.index(row);
        if (rows.data(index, SmartCleanupDetailRowsModel::kindRole).toString() == "outcome") {
            names.push_back(rows.data(index, SmartCleanupDetailRowsModel::nameRole).toString().toStdString());
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Остаток прерванного удаления: node_modules", "pip"}));
}

// Every end gives the uninstaller back: an error message, a throw, an unsupported service.
TEST_F(WorkspaceSmartCleanup, EveryEndReleasesTheUninstaller) {
    {
        auto service = std::make_shared<ScriptedStreaming>();
        WorkspaceState& state = made(service, std::vector{CleanupAccessPreparation::ready()});
        start(state);
        ASSERT_TRUE(service->waitForRun());
        service->send(service->session(), 4);
        service->answer(std::nullopt, "Другая операция очистки ещё выполняется");
        ASSERT_TRUE(endsIn(state, State::failed));
        EXPECT_EQ(state.message(), "Другая операция очистки ещё выполняется");
        EXPECT_EQ(state.smartCleanupProgress()->sequence, 4) << "the last snapshot is kept";
        EXPECT_FALSE(state.smartCleanupResult());
        EXPECT_FALSE(state.report(Mode::smart));
        EXPECT_EQ(removingSeen, (std::vector<bool>{true, false}));
    }
    {
        test::WorkspaceFixture local;
        auto service = std::make_shared<ScriptedStreaming>();
        local.accessChecker = std::make_shared<MacCleanupAccessChecker>(
            std::make_shared<ScriptedPreparer>(std::vector{CleanupAccessPreparation::ready()}));
        WorkspaceState& state = local.make(service);
        local.settle();
        state.setSmartCleanupConsent(true);
        state.startSmartCleanup();
        ASSERT_TRUE(service->waitForRun());
        service->answer("Сбой удаления");
        ASSERT_TRUE(test::eventually([&] { return state.smartCleanupState() == State::failed; }));
        local.settle();
        EXPECT_EQ(state.message(), "Сбой удаления");
        EXPECT_TRUE(state.smartCleanupResult());
        EXPECT_TRUE(state.report(Mode::smart)) << "what was done is shown";
        EXPECT_FALSE(state.appState().removing());
    }
    {
        test::WorkspaceFixture local;
        local.accessChecker = std::make_shared<MacCleanupAccessChecker>(
            std::make_shared<ScriptedPreparer>(std::vector{CleanupAccessPreparation::ready()}));
        WorkspaceState& state = local.make(std::make_shared<test::ScriptedCleanup>());
        local.settle();
        state.setSmartCleanupConsent(true);
        state.startSmartCleanup();
        local.settle();
        EXPECT_EQ(state.smartCleanupState(), State::failed);
        EXPECT_EQ(state.message(), "Служба не поддерживает умную очистку во время проверки.");
        EXPECT_FALSE(state.appState().removing());
    }
}

// A stop before the session's worker reached the service: nothing is scanned or
// deleted, and the empty result is still recorded under the session's id.
TEST_F(WorkspaceSmartCleanup, AStopBeforeTheSessionBeganNeverCallsTheService) {
    fixture.addCaches();
    test::Latch starting;
    starting.arm();
    fixture.smartSessionStarting = [&] {
        starting.pass(std::stop_token());
    };
    WorkspaceState& state = made();
    start(state);
    ASSERT_TRUE(starting.waitUntilHeld());
    EXPECT_EQ(state.smartCleanupState(), State::running);
    state.stopSmartCleanup();
    EXPECT_EQ(state.smartCleanupState(), State::stopping);
    starting.release();
    ASSERT_TRUE(endsIn(state, State::stopped));
    fixture.settle();

    EXPECT_TRUE(std::filesystem::exists(fixture.at("Library/Caches/pip/wheels")));
    const CleanupStreamingResult& result = *state.smartCleanupResult();
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.removalResult.items.empty());
    for (const CleanupCategory category : EnumCases<CleanupCategory>::all) {
        EXPECT_EQ(result.report.categoryStates.at(category),
                  CleanupCategoryState::partial("Очистка остановлена до начала проверки."));
    }
    ASSERT_FALSE(fixture.app.state->history().empty());
    EXPECT_EQ(fixture.app.state->history().front()->id, *state.smartCleanupSessionID());
}

// A launch that meets a deletion at the last moment fails in words; a second start
// while the check runs does nothing.
TEST_F(WorkspaceSmartCleanup, ALaunchRefusedAtTheLastMomentFails) {
    auto service = std::make_shared<ScriptedStreaming>();
    WorkspaceState& state = made(service, std::vector{CleanupAccessPreparation::ready()});
    preparer->latch.arm();
    start(state);
    ASSERT_TRUE(preparer->latch.waitUntilHeld());
    start(state);
    EXPECT_EQ(state.smartCleanupState(), State::preparingAccess);
    state.mutationAllowed = [] {
        return false;
    };
    preparer->latch.release();
    fixture.settle();
    EXPECT_EQ(state.smartCleanupState(), State::failed);
    EXPECT_EQ(state.message(), cannotStart);
    EXPECT_EQ(service->runs(), 0);
    EXPECT_EQ(preparer->calls(), 1u);
}

} // namespace
} // namespace sorvel
