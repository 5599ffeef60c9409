#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <core/CleanupServiceTesting.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;
using test::folderURL;

const std::string busy = "Другая операция очистки ещё выполняется";

CleanupCandidate item(const std::string& path,
                      CleanupEligibility eligibility = CleanupEligibility::recommended(),
                      std::optional<std::uint64_t> size = 1) {
    return CleanupCandidate(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt, size,
                            false, std::nullopt, "", false, std::move(eligibility), std::nullopt);
}

CleanupScanReport reportOf(Mode mode, std::vector<CleanupCandidate> items,
                           std::vector<ScanWarning> warnings = {}) {
    return {UUID::random(),      Date{}, mode, ExclusionScope::clean, {}, std::move(items), {},
            std::move(warnings), {}};
}

class WorkspaceScans : public ::testing::Test {
protected:
    // The view model over the hand-answered service, its start job done.
    WorkspaceState& scripted() {
        WorkspaceState& state = fixture.make(service);
        fixture.settle();
        return state;
    }
    std::optional<std::int64_t> shownSequence(Mode mode) const {
        const auto& progress = fixture.state->cleanupProgress(mode);
        return progress ? std::optional(progress->sequence) : std::nullopt;
    }

    test::WorkspaceFixture fixture;
    std::shared_ptr<test::ScriptedCleanup> service = std::make_shared<test::ScriptedCleanup>();
};

// Emissions count only for the current scan and only when newer than the shown one.
TEST_F(WorkspaceScans, ProgressMovesOnlyForward) {
    WorkspaceState& state = scripted();
    state.startScan(Mode::files, {});
    ASSERT_TRUE(service->waitForCalls(1));
    EXPECT_EQ(shownSequence(Mode::files), -1) << "the initial progress";
    EXPECT_EQ(state.cleanupProgress(Mode::files)->phase, CleanupScanProgress::Phase::discovering);
    struct Step {
        std::int64_t sequence;
        std::int64_t shown;
    };
    for (const Step step :
         {Step{-1, -1}, Step{0, 0}, Step{0, 0}, Step{3, 3}, Step{2, 3}, Step{3, 3}, Step{4, 4}}) {
        service->sendProgress(0, step.sequence);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(shownSequence(Mode::files), step.shown) << "after " << step.sequence;
    }

    // A newer scan of the same mode: the old job's emissions are dropped.
    state.startScan(Mode::files, {});
    ASSERT_TRUE(service->waitForCalls(2));
    service->sendProgress(0, 9);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shownSequence(Mode::files), -1);
    service->sendProgress(1, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shownSequence(Mode::files), 0);

    // Once the report is in, nothing more is shown; after a stop neither.
    service->answer(1, reportOf(Mode::files, {}));
    ASSERT_TRUE(test::eventually([&] { return !state.scanning(Mode::files); }));
    service->sendProgress(1, 5);
    fixture.settle();
    EXPECT_FALSE(state.cleanupProgress(Mode::files));
    state.startScan(Mode::projects, {folderURL(fixture.at("Projects"))});
    ASSERT_TRUE(service->waitForCalls(3));
    state.stopScan(Mode::projects);
    service->sendProgress(2, 1);
    fixture.settle();
    EXPECT_FALSE(state.cleanupProgress(Mode::projects));
    EXPECT_TRUE(service->ended(2)) << "the stop reached the service's call";
}

// A result that comes after its job was superseded or stopped publishes nothing.
TEST_F(WorkspaceScans, StaleResultsAreDropped) {
    WorkspaceState& state = scripted();
    state.startScan(Mode::files, {});
    ASSERT_TRUE(service->waitForCalls(1));
    state.startScan(Mode::files, {});
    ASSERT_TRUE(service->waitForCalls(2));
    state.setMessage("без изменений");
    service->answer(0, reportOf(Mode::files, {item("/old")}, {{std::nullopt, "старое предупреждение"}}));
    ASSERT_TRUE(test::eventually([&] { return service->ended(0); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(state.report(Mode::files));
    EXPECT_TRUE(state.scanning(Mode::files));
    EXPECT_EQ(state.message(), "без изменений");
    service->answer(1, reportOf(Mode::files, {item("/new")}));
    fixture.settle();
    EXPECT_EQ(test::itemIDs(state.report(Mode::files)), std::vector<std::string>{"/new"});
    EXPECT_FALSE(state.scanning(Mode::files));
}

// A scan superseded while it waits for a stopped one to end never reaches the
// service: the newer one is the first to ask, and its answer ends the scan.
TEST_F(WorkspaceScans, AScanSupersededBeforeItStartsNeverAsks) {
    WorkspaceState& state = scripted();
    service->ignoreStops();
    state.startScan(Mode::files, {});
    ASSERT_TRUE(service->waitForCalls(1));
    state.stopScan(Mode::files);
    ASSERT_TRUE(state.cleanupDrainPending());
    state.startScan(Mode::files, {});
    state.startScan(Mode::files, {});
    service->answer(0);
    ASSERT_TRUE(service->waitForCalls(2));
    service->answer(1, reportOf(Mode::files, {item("/newest")}));
    EXPECT_TRUE(test::eventually([&] { return !state.scanning(Mode::files); }))
        << "the second call was the superseded scan's";
    EXPECT_EQ(service->roots().size(), 2u);
    EXPECT_EQ(test::itemIDs(state.report(Mode::files)), std::vector<std::string>{"/newest"});
    service->answer(2);
    fixture.settle();
}

TEST_F(WorkspaceScans, OnlyTheFirstRootIsScanned) {
    WorkspaceState& state = scripted();
    state.startScan(Mode::projects, {folderURL(fixture.at("A")), folderURL(fixture.at("B"))});
    ASSERT_TRUE(service->waitForCalls(1));
    service->answer(0);
    fixture.settle();
    EXPECT_EQ(service->roots(), (std::vector<std::optional<URL>>{folderURL(fixture.at("A"))}));
}

TEST_F(WorkspaceScans, AStopShowsTheStoppedReportAndKeepsTheMessage) {
    WorkspaceState& state = scripted();
    // Without a running scan a stop changes nothing.
    state.setMessage("прежнее");
    state.stopScan(Mode::files);
    EXPECT_FALSE(state.report(Mode::files));

    state.startScan(Mode::files, {});
    ASSERT_TRUE(service->waitForCalls(1));
    state.setMessage("прежнее");
    state.stopScan(Mode::files);
    EXPECT_FALSE(state.scanning(Mode::files));
    EXPECT_FALSE(state.cleanupProgress(Mode::files));
    EXPECT_EQ(state.message(), "прежнее");
    const SharedCleanupReport& stopped = state.report(Mode::files);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->report().mode, Mode::files);
    EXPECT_EQ(stopped->report().scope, ExclusionScope::clean);
    EXPECT_TRUE(stopped->items().empty());
    EXPECT_TRUE(stopped->report().roots.empty());
    ASSERT_EQ(stopped->report().categoryStates.size(), EnumCases<CleanupCategory>::all.size());
    for (const auto& [category, categoryState] : stopped->report().categoryStates) {
        EXPECT_EQ(categoryState, CleanupCategoryState::partial("Проверка остановлена."))
            << rawValue(category);
    }
    ASSERT_EQ(stopped->report().warnings.size(), 1u);
    EXPECT_FALSE(stopped->report().warnings[0].path);
    EXPECT_EQ(stopped->report().warnings[0].message,
              "Проверка остановлена; непроверенные области недоступны для выбора.");
    // The stopped job's late report does not replace it.
    service->answer(0, reportOf(Mode::files, {item("/late")}));
    fixture.settle();
    EXPECT_EQ(state.report(Mode::files), stopped);
    EXPECT_TRUE(state.cleanupSelection(Mode::files).empty());
}

// The smart mode selects what the scan recommends and no rule covers, and only once
// the rules are known; the files mode leaves the choice to the user.
TEST_F(WorkspaceScans, OfTheCatalogsScansOnlyTheSmartModeSelectsAndOnlyWithTheRulesKnown) {
    fixture.addCaches();
    fixture.app.make();
    fixture.app.exclusions->save({ExclusionRule(UUID::random(), folderURL(fixture.at("Library/Caches/pip")),
                                                ExclusionScope::clean, true),
                                  ExclusionRule(UUID::random(), folderURL(fixture.at("Library/Logs")),
                                                ExclusionScope::projects, true)});
    WorkspaceState& state = fixture.scanned(Mode::smart);
    EXPECT_EQ(test::relative(state.cleanupSelectionIDs(Mode::smart), fixture.home()),
              (std::set<std::string>{"Library/Caches/go-build", "Library/Caches/loose.bin",
                                     "Library/Logs/app.log"}));
    state.startScan(Mode::files, {});
    fixture.settle();
    EXPECT_EQ(state.report(Mode::files)->items().size(), 4u);
    EXPECT_TRUE(state.cleanupSelection(Mode::files).empty());

    test::WorkspaceFixture unread;
    unread.addCaches();
    WorkspaceState& withoutRules = unread.make();
    unread.settle();
    unread.rules->failNextRead("нет доступа");
    withoutRules.reloadExclusions();
    unread.settle();
    ASSERT_FALSE(withoutRules.exclusionsReady());
    withoutRules.startScan(Mode::smart, {});
    unread.settle();
    EXPECT_EQ(withoutRules.report(Mode::smart)->items().size(), 4u);
    EXPECT_TRUE(withoutRules.cleanupSelection(Mode::smart).empty());
}

TEST_F(WorkspaceScans, ABusyServiceGivesAnEmptyReportAndItsWords) {
    fixture.addCaches();
    WorkspaceState& state = fixture.make();
    fixture.settle();
    {
        const auto ticket = CleanupServiceTesting::beginOperation(*fixture.real);
        ASSERT_TRUE(ticket);
        state.startScan(Mode::files, {});
        fixture.settle();
    }
    ASSERT_TRUE(state.report(Mode::files));
    EXPECT_TRUE(state.report(Mode::files)->items().empty());
    EXPECT_EQ(state.message(), busy);
    EXPECT_FALSE(state.scanning(Mode::files));
}

// A scan started again after a stop, while the stopped one still holds the real
// service in a probe that notices no stop, waits for it instead of being answered
// busy; the stopped scan's late report is dropped.
TEST_F(WorkspaceScans, AScanAfterAStopWaitsForTheStoppedOne) {
    fixture.addCaches();
    WorkspaceState& state = fixture.make();
    fixture.settle();
    fixture.activity->hold(test::Question::observation);
    state.startScan(Mode::files, {});
    fixture.activity->waitUntilHeld();
    state.stopScan(Mode::files);
    state.startScan(Mode::files, {});
    EXPECT_TRUE(state.scanning(Mode::files));
    EXPECT_TRUE(state.cleanupDrainPending());
    fixture.activity->release();
    fixture.settle();
    EXPECT_FALSE(state.scanning(Mode::files));
    ASSERT_TRUE(state.report(Mode::files));
    const std::vector<std::string> ids = test::itemIDs(state.report(Mode::files));
    EXPECT_EQ(test::relative(std::set<std::string>(ids.begin(), ids.end()), fixture.home()),
              (std::set<std::string>{"Library/Caches/go-build", "Library/Caches/loose.bin",
                                     "Library/Caches/pip/wheels", "Library/Logs/app.log"}));
    EXPECT_TRUE(state.report(Mode::files)->report().warnings.empty());
    EXPECT_FALSE(state.message());
}

// A scan that ends without a warning leaves the message alone: its start cleared it,
// and whatever was said since is not wiped.
TEST_F(WorkspaceScans, AScanWithoutAWarningLeavesTheMessage) {
    fixture.addCaches();
    WorkspaceState& state = fixture.make();
    fixture.settle();
    state.setMessage("до проверки");
    fixture.activity->latch.arm();
    state.startScan(Mode::files, {});
    EXPECT_FALSE(state.message()) << "a start clears the message";
    ASSERT_TRUE(fixture.activity->latch.waitUntilHeld());
    state.setMessage("Не удалось сохранить исключения: сбой");
    fixture.activity->latch.release();
    fixture.settle();
    ASSERT_EQ(state.report(Mode::files)->items().size(), 4u);
    EXPECT_TRUE(state.report(Mode::files)->report().warnings.empty());
    EXPECT_EQ(state.message(), "Не удалось сохранить исключения: сбой");
}

// The disk mode shows the cleanup report first and then the folder's usage; a scan
// stopped while the usage is measured keeps the usage shown before.
TEST_F(WorkspaceScans, TheDiskModeMeasuresAfterItsReportAndASupersededMeasurementIsDropped) {
    test::writeFile(fixture.at("a.txt"), "12345");
    WorkspaceState& state = fixture.scanned(Mode::disk, {folderURL(fixture.home())});
    ASSERT_TRUE(state.diskReport());
    const DiskUsageReport before = *state.diskReport();
    EXPECT_EQ(before.root, folderURL(fixture.home()));
    EXPECT_FALSE(state.diskScanning());

    test::writeFile(fixture.at("b.txt"), "12345");
    fixture.workspace->latch.arm();
    state.startScan(Mode::disk, {folderURL(fixture.home())});
    ASSERT_TRUE(fixture.workspace->latch.waitUntilHeld());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(state.report(Mode::disk)) << "the cleanup report is shown while the usage is measured";
    EXPECT_TRUE(state.diskScanning());
    EXPECT_EQ(state.diskReport()->items.size(), before.items.size());
    state.stopScan(Mode::disk);
    fixture.settle();
    EXPECT_EQ(fixture.workspace->latch.end(), test::Latch::End::stopped);
    EXPECT_EQ(state.diskReport()->items.size(), before.items.size()) << "the stopped measurement is dropped";
    EXPECT_EQ(state.report(Mode::disk)->report().warnings.at(0).message,
              "Проверка остановлена; непроверенные области недоступны для выбора.");
}

// Scans are refused while a deletion runs, and never ask the update gate.
TEST_F(WorkspaceScans, RefusedWhileAnUninstallRunsButNotByTheUpdateGate) {
    WorkspaceState& state = scripted();
    state.mutationAllowed = [] {
        return false;
    };
    fixture.app.state->setRemoving(true);
    state.setMessage("прежнее");
    state.startScan(Mode::files, {});
    fixture.settle();
    EXPECT_FALSE(state.scanning(Mode::files));
    EXPECT_EQ(state.message(), "прежнее");
    fixture.app.state->setRemoving(false);
    state.startScan(Mode::files, {});
    EXPECT_TRUE(service->waitForCalls(1)) << "the gate is not asked";
    service->answer(0);
    fixture.settle();
}

TEST_F(WorkspaceScans, FoldersOfTheFolderModes) {
    WorkspaceState& state = scripted();
    state.scanProjects();
    EXPECT_EQ(state.message(), "Сначала выберите папку проектов.");
    state.scanInstallers();
    EXPECT_EQ(state.message(), "Сначала выберите папку установщиков.");
    EXPECT_FALSE(state.scanning(Mode::projects));

    // Cancelled, then not a file URL: nothing happens.
    state.addProjectRoot();
    fixture.folders->answer(std::nullopt);
    state.addProjectRoot();
    fixture.folders->answer(*URL::parse("https://example.com/Projects/"));
    EXPECT_TRUE(state.projectRoots().empty());

    // Chosen: standardized, not resolved; a folder chosen again replaces the first.
    test::makeFolder(fixture.at("Projects"));
    test::makeSymlink(fixture.at("Projects"), fixture.at("Link"));
    state.addProjectRoot();
    fixture.folders->answer(URL::fileURL(fixture.at("Projects/./x/../"), true));
    EXPECT_EQ(state.projectRoots(), std::vector<URL>{folderURL(fixture.at("Projects"))});
    state.scanProjects();
    ASSERT_TRUE(service->waitForCalls(1));
    service->answer(0, reportOf(Mode::projects, {item(fixture.at("Projects/a"))}));
    fixture.settle();
    ASSERT_TRUE(state.report(Mode::projects));
    state.addProjectRoot();
    fixture.folders->answer(URL::fileURL(fixture.at("Link"), true));
    EXPECT_EQ(state.projectRoots(), std::vector<URL>{folderURL(fixture.at("Link"))});
    EXPECT_FALSE(state.report(Mode::projects)) << "a new folder empties the report";

    state.chooseInstallerRoot();
    fixture.folders->answer(URL::fileURL(fixture.at("Downloads"), true));
    EXPECT_EQ(state.installerRoots(), std::vector<URL>{folderURL(fixture.at("Downloads"))});

    // The disk folder: chosen, or set directly by the disk screen; a running scan stops.
    state.startScan(Mode::disk, {state.diskRoot()});
    ASSERT_TRUE(service->waitForCalls(2));
    state.chooseDiskRoot();
    fixture.folders->answer(URL::fileURL(fixture.at("Downloads"), true));
    EXPECT_EQ(state.diskRoot(), folderURL(fixture.at("Downloads")));
    EXPECT_FALSE(state.diskScanning());
    EXPECT_FALSE(state.report(Mode::disk)) << "no stopped report stays";
    state.chooseDiskRoot(URL::fileURL(fixture.at("Downloads/..")));
    EXPECT_EQ(state.diskRoot(), URL::fileURL(fixture.at("Downloads/..")));
    fixture.settle();

    // Each chooser says what it picks, so it is titled and remembered apart.
    EXPECT_EQ(fixture.folders->kinds,
              (std::vector<FolderKind>{FolderKind::project, FolderKind::project, FolderKind::project,
                                       FolderKind::project, FolderKind::installers, FolderKind::disk}));
}

// A folder scan recommends nothing but what a stopped deletion left, which the user
// chose to delete before: it starts ticked, while the user's own files wait for a
// choice; the report's one note on it is the message.
TEST_F(WorkspaceScans, AFolderScanStartsWithWhatAStoppedDeletionLeftTicked) {
    WorkspaceState& state = scripted();
    ASSERT_TRUE(state.exclusionsReady());
    test::makeFolder(fixture.at("Downloads"));
    state.chooseInstallerRoot();
    fixture.folders->answer(URL::fileURL(fixture.at("Downloads"), true));
    state.scanInstallers();
    ASSERT_TRUE(service->waitForCalls(1));
    const std::string remains = fixture.at("Downloads/.sorvel-recovery-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    CleanupCandidate left = item(remains);
    left.name = "Остаток прерванного удаления: Tool.dmg";
    const std::string note = "Прошлое удаление было прервано. Следующее удаление завершит его: Tool.dmg";
    service->answer(
        0, reportOf(Mode::installers,
                    {item(fixture.at("Downloads/Other.dmg"),
                          CleanupEligibility::requiresSelection("Удаление личного файла по явному выбору")),
                     left},
                    {ScanWarning{std::nullopt, note}}));
    fixture.settle();
    EXPECT_EQ(state.cleanupSelectionIDs(Mode::installers), std::set<std::string>{remains});
    EXPECT_EQ(state.message(), note);
}

} // namespace
} // namespace sorvel
