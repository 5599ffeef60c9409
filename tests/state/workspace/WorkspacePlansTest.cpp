#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/state/cleanup/CleanupConfirmationState.hpp>
#include <app/state/window/WorkspaceWindowState.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;

const std::string busy = "Другая операция очистки ещё выполняется";

// The history store whose writes fail, as on a full disk.
class FailingAppends final : public RemovalHistoryStore {
public:
    std::vector<RemovalResult> load() override { return {}; }
    void append(const RemovalResult&) override { throw std::runtime_error("диск заполнен"); }
};

// The history store whose write waits until released, then fails, as a long history
// on a full disk.
class HeldFailingAppends final : public RemovalHistoryStore {
public:
    std::vector<RemovalResult> load() override { return {}; }
    void append(const RemovalResult&) override {
        latch.pass({});
        throw std::runtime_error("диск заполнен");
    }
    test::Latch latch;
};

class WorkspacePlans : public ::testing::Test {
protected:
    // The files scan of the fixture's caches on the clean screen, every item ticked.
    WorkspaceState& ticked() {
        fixture.addCaches();
        WorkspaceState& state = fixture.scanned(Mode::files);
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
        std::vector<std::size_t> rows(state.report(Mode::files)->items().size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        state.toggleVisibleCleanupRows(rows);
        EXPECT_EQ(state.activeCleanupSelectionCount(), 4);
        return state;
    }
    // The same with its plan shown.
    WorkspaceState& planned() {
        WorkspaceState& state = ticked();
        state.prepareActiveSelection();
        fixture.settle();
        EXPECT_TRUE(state.cleanupPlan());
        return state;
    }
    // The done message of the one deletion in the history: what its items freed.
    std::string finished() const {
        const auto& history = fixture.app.state->history();
        EXPECT_EQ(history.size(), 1u);
        std::uint64_t freed = 0;
        for (const RemovalItemResult& item : history.at(0)->items) {
            EXPECT_EQ(item.status.kind, RemovalStatus::Kind::deleted);
            freed += item.size.value_or(0);
        }
        return "Операция завершена: освобождено " + sizeText(freed) +
               ". Точные результаты доступны в истории.";
    }
    std::set<std::string> planIDs() const {
        std::set<std::string> ids;
        for (const CleanupCandidate& item : fixture.state->cleanupPlan()->items) {
            ids.insert(item.id);
        }
        return test::relative(ids, fixture.home());
    }
    std::vector<std::string> skippedIDs() const {
        std::vector<std::string> ids;
        for (const CleanupPreparationSkip& skip : fixture.state->cleanupPreparationSkippedItems()) {
            ids.push_back(skip.id().substr(fixture.home().size() + 1));
        }
        return ids;
    }
    // A scan of the real service on a thread of its own, held in its first probe: the
    // service is busy with another operation until release().
    void holdAnotherOperation() {
        fixture.activity->latch.arm();
        other = std::jthread([this](std::stop_token stop) { fixture.real->scan(Mode::smart, {}, stop); });
        ASSERT_TRUE(fixture.activity->latch.waitUntilHeld());
    }
    void releaseTheOtherOperation() {
        fixture.activity->latch.release();
        other.join();
    }

    test::WorkspaceFixture fixture;
    std::jthread other;
};

TEST_F(WorkspacePlans, APreparedPlanIsDeletedIntoTheHistory) {
    WorkspaceState& state = ticked();
    state.setMessage("прежнее");
    state.prepareActiveSelection();
    EXPECT_TRUE(state.cleanupPreparing());
    EXPECT_FALSE(state.message());
    fixture.settle();
    EXPECT_FALSE(state.cleanupPreparing());
    ASSERT_TRUE(state.cleanupPlan());
    EXPECT_EQ(planIDs(), (std::set<std::string>{"Library/Caches/pip/wheels", "Library/Caches/go-build",
                                                "Library/Caches/loose.bin", "Library/Logs/app.log"}));
    EXPECT_TRUE(state.cleanupPreparationSkippedItems().empty());

    state.executeCleanup();
    EXPECT_TRUE(state.cleanupRemoving());
    EXPECT_FALSE(state.cleanupPlan());
    fixture.settle();
    EXPECT_FALSE(state.cleanupRemoving());
    EXPECT_EQ(state.message(), finished());
    EXPECT_EQ(state.messageTone(), MessageTone::done) << "nothing failed: not a warning";
    EXPECT_FALSE(test::entryExists(fixture.at("Library/Caches/go-build")));
    EXPECT_FALSE(test::entryExists(fixture.at("Library/Logs/app.log")));
    ASSERT_EQ(fixture.app.state->history().size(), 1u);
    EXPECT_EQ(fixture.app.state->history()[0]->items.size(), 4u);
    EXPECT_EQ(fixture.app.history->load().size(), 1u) << "stored";
    EXPECT_FALSE(state.report(Mode::files)) << "the report showed what is gone";
    EXPECT_EQ(state.activeCleanupSelectionCount(), 0);
}

// Each refusal changes nothing and says nothing.
TEST_F(WorkspacePlans, APreparationIsRefusedUnlessEverythingAllowsIt) {
    WorkspaceState& state = ticked();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    const Case cases[] = {
        {"update gate closed",
         [&] {
             state.mutationAllowed = [] {
                 return false;
             };
         },
         [&] {
             state.mutationAllowed = [] {
                 return true;
             };
         }},
        {"uninstall running", [&] { fixture.app.state->setRemoving(true); },
         [&] {
             fixture.app.state->setRemoving(false);
         }},
        {"rules being saved", [&] { state.saveExclusions(state.exclusions()); },
         [&] {
             fixture.settle();
         }},
        {"rules unknown",
         [&] {
             fixture.rules->failNextRead("сбой чтения");
             state.reloadExclusions();
             fixture.settle();
         },
         [&] {
             state.reloadExclusions();
             fixture.settle();
         }},
    };
    for (const Case& refusal : cases) {
        refusal.arrange();
        state.setMessage("прежнее");
        state.prepareActiveSelection();
        state.prepare(state.report(Mode::files), state.activeCleanupSelection());
        EXPECT_FALSE(state.cleanupPreparing()) << refusal.name;
        EXPECT_EQ(state.message(), "прежнее") << refusal.name;
        refusal.restore();
        EXPECT_FALSE(state.cleanupPlan()) << refusal.name;
        ASSERT_TRUE(state.exclusionsReady());
    }
    state.setMessage("прежнее");
    state.prepare(state.report(Mode::files), {});
    EXPECT_FALSE(state.cleanupPreparing()) << "no ids";

    // One preparation at a time, and none while a plan is shown.
    state.prepareActiveSelection();
    ASSERT_TRUE(state.cleanupPreparing());
    state.setMessage("прежнее");
    state.prepareActiveSelection();
    EXPECT_EQ(state.message(), "прежнее") << "the gate is held";
    fixture.settle();
    ASSERT_TRUE(state.cleanupPlan());
    const UUID shown = state.cleanupPlan()->id;
    state.prepareActiveSelection();
    EXPECT_FALSE(state.cleanupPreparing());
    EXPECT_EQ(state.cleanupPlan()->id, shown);

    // A deletion is refused behind the update gate and during an uninstall.
    state.mutationAllowed = [] {
        return false;
    };
    state.executeCleanup();
    state.mutationAllowed = [] {
        return true;
    };
    fixture.app.state->setRemoving(true);
    state.executeCleanup();
    fixture.app.state->setRemoving(false);
    EXPECT_FALSE(state.cleanupRemoving());
    ASSERT_TRUE(state.cleanupPlan());
    EXPECT_EQ(state.cleanupPlan()->id, shown);
}

// Nothing survives the re-check: the empty plan is shown with its reasons, and it
// cannot be deleted.
TEST_F(WorkspacePlans, AnEmptyPlanShowsWhyAndCannotBeDeleted) {
    WorkspaceState& state = ticked();
    std::filesystem::remove_all(fixture.at("Library/Caches"));
    std::filesystem::remove_all(fixture.at("Library/Logs"));
    state.prepareActiveSelection();
    fixture.settle();
    ASSERT_TRUE(state.cleanupPlan());
    EXPECT_TRUE(state.cleanupPlan()->items.empty());
    EXPECT_EQ(state.cleanupPreparationSkippedItems().size(), 4u);
    EXPECT_FALSE(state.message()) << "not an error for the user";
    state.executeCleanup();
    EXPECT_FALSE(state.cleanupRemoving());
    EXPECT_TRUE(state.cleanupPlan());
}

TEST_F(WorkspacePlans, TakingItemsOutPreparesTheRestAgain) {
    WorkspaceState& state = planned();
    const UUID first = state.cleanupPlan()->id;
    std::filesystem::remove_all(fixture.at("Library/Caches/go-build"));
    state.removeFromCleanupPlan(fixture.at("Library/Caches/loose.bin"));
    EXPECT_TRUE(state.cleanupPreparing());
    EXPECT_EQ(state.cleanupPlan()->id, first) << "the old plan shows meanwhile";
    EXPECT_EQ(test::relative(state.activeCleanupSelection(), fixture.home()),
              (std::set<std::string>{"Library/Caches/pip/wheels", "Library/Caches/go-build",
                                     "Library/Logs/app.log"}))
        << "the selection follows the plan";
    state.removeFromCleanupPlan(fixture.at("Library/Logs/app.log"));
    EXPECT_EQ(state.activeCleanupSelectionCount(), 3) << "refused while preparing again";
    fixture.settle();
    EXPECT_FALSE(state.cleanupPreparing());
    EXPECT_EQ(planIDs(), (std::set<std::string>{"Library/Caches/pip/wheels", "Library/Logs/app.log"}));
    EXPECT_EQ(skippedIDs(), std::vector<std::string>{"Library/Caches/go-build"});
    EXPECT_TRUE(fixture.real->remove(first).items.empty()) << "the service forgot the old plan";

    // The skipped items gather over the re-preparations.
    std::filesystem::remove_all(fixture.at("Library/Caches/pip"));
    state.removeFromCleanupPlan(fixture.at("Library/Caches/go-build"));
    EXPECT_FALSE(state.cleanupPreparing()) << "an id the plan lacks";
    state.removeFromCleanupPlan(fixture.at("Library/Logs/app.log"));
    fixture.settle();
    ASSERT_TRUE(state.cleanupPlan());
    EXPECT_TRUE(state.cleanupPlan()->items.empty());
    EXPECT_EQ(skippedIDs(),
              (std::vector<std::string>{"Library/Caches/go-build", "Library/Caches/pip/wheels"}));

    // Taking out the last item ends the plan.
    state.cancelCleanupPlan();
    test::WorkspaceFixture again;
    again.addCaches();
    WorkspaceState& single = again.scanned(Mode::files);
    single.navigate(WorkspaceSection::clean);
    single.selectCleanTab(CleanTab::files);
    single.toggleCleanup(QString::fromStdString(again.at("Library/Logs/app.log")));
    single.prepareActiveSelection();
    again.settle();
    ASSERT_TRUE(single.cleanupPlan());
    single.removeFromCleanupPlan(again.at("Library/Logs/app.log"));
    EXPECT_FALSE(single.cleanupPlan());
    EXPECT_FALSE(single.cleanupPreparing());
    EXPECT_EQ(single.activeCleanupSelectionCount(), 0);
}

// Another operation holds the service: a re-preparation fails with its words and
// drops the shown plan.
TEST_F(WorkspacePlans, APreparationThatMeetsAnotherOperationIsToldAndDropsThePlan) {
    WorkspaceState& state = planned();
    holdAnotherOperation();
    state.removeFromCleanupPlan(fixture.at("Library/Caches/loose.bin"));
    fixture.settle();
    EXPECT_FALSE(state.cleanupPlan());
    EXPECT_FALSE(state.cleanupPreparing());
    EXPECT_TRUE(state.cleanupPreparationSkippedItems().empty());
    EXPECT_EQ(state.message(), busy);
    EXPECT_EQ(state.activeCleanupSelectionCount(), 3);
    releaseTheOtherOperation();
}

// A deletion that meets another operation attempts nothing: nothing enters the
// history, the service forgets the plan, the selection stays and the user is told.
TEST_F(WorkspacePlans, ADeletionThatMeetsAnotherOperationAttemptsNothing) {
    WorkspaceState& state = planned();
    const UUID planID = state.cleanupPlan()->id;
    holdAnotherOperation();
    state.executeCleanup();
    fixture.settle();
    EXPECT_FALSE(state.cleanupRemoving());
    EXPECT_EQ(state.message(), busy);
    EXPECT_TRUE(fixture.app.state->history().empty());
    EXPECT_TRUE(fixture.app.history->load().empty());
    EXPECT_TRUE(state.report(Mode::files));
    EXPECT_EQ(state.activeCleanupSelectionCount(), 4);
    releaseTheOtherOperation();
    EXPECT_TRUE(fixture.real->remove(planID).items.empty()) << "no orphaned plan is left to delete later";
    EXPECT_TRUE(test::entryExists(fixture.at("Library/Caches/go-build")));
}

TEST_F(WorkspacePlans, AFailedHistoryWriteIsTheDoneMessagesSecondLine) {
    fixture.app.make(std::make_shared<FailingAppends>());
    WorkspaceState& state = planned();
    state.executeCleanup();
    fixture.settle();
    const std::string message = state.message().value_or("");
    EXPECT_TRUE(message.starts_with("Операция завершена: освобождено ")) << message;
    EXPECT_TRUE(
        message.ends_with(". Точные результаты доступны в истории.\nНе удалось сохранить историю: диск "
                          "заполнен"))
        << message;
    EXPECT_EQ(state.messageTone(), MessageTone::warning) << "the history lacks it";
}

// The outcome is told and the list let go as soon as the deletion's result is in,
// while the history is still being written; a write that then fails makes the
// outcome a warning with the failure on its second line.
TEST_F(WorkspacePlans, TheOutcomeIsToldBeforeTheHistoryIsWritten) {
    auto history = std::make_shared<HeldFailingAppends>();
    history->latch.arm();
    fixture.app.make(history);
    WorkspaceState& state = planned();
    state.executeCleanup();
    ASSERT_TRUE(history->latch.waitUntilHeld());
    ASSERT_TRUE(test::eventually([&] { return !state.cleanupRemoving(); }));
    const std::string done = state.message().value_or("");
    EXPECT_TRUE(done.starts_with("Операция завершена: освобождено ")) << done;
    EXPECT_TRUE(done.ends_with(". Точные результаты доступны в истории.")) << done;
    EXPECT_EQ(state.messageTone(), MessageTone::done);
    ASSERT_TRUE(fixture.app.state->latestResult());
    EXPECT_EQ(fixture.app.state->latestResult()->items.size(), 4u);
    EXPECT_TRUE(test::eventually([&] { return !state.report(Mode::files); }))
        << "the list showed what is gone";

    history->latch.release();
    fixture.settle();
    EXPECT_EQ(state.message(), done + "\nНе удалось сохранить историю: диск заполнен");
    EXPECT_EQ(state.messageTone(), MessageTone::warning);
}

// While a deletion runs nothing of the plan or the scans moves; it ends with the
// done message.
TEST_F(WorkspacePlans, ADeletionInFlightLocksThePlanAndTheScans) {
    WorkspaceState& state = planned();
    test::Latch deletion;
    deletion.arm();
    fixture.beforeDeletion = [&](const URL&) {
        deletion.pass({});
    };
    state.executeCleanup();
    ASSERT_TRUE(deletion.waitUntilHeld());
    state.cancelCleanupPlan();
    state.prepareActiveSelection();
    state.executeCleanup();
    state.startScan(Mode::smart, {});
    EXPECT_TRUE(state.cleanupRemoving());
    EXPECT_FALSE(state.cleanupPreparing());
    EXPECT_FALSE(state.scanning(Mode::smart));
    deletion.release();
    fixture.settle();
    EXPECT_FALSE(state.cleanupRemoving());
    EXPECT_EQ(state.message(), finished());
    EXPECT_EQ(deletion.end(), test::Latch::End::released);
    EXPECT_EQ(fixture.app.history->load().size(), 1u) << "the second call deleted nothing";
}

// A view model that goes while its deletion runs waits for the deletion, and the
// history still learns of it.
TEST_F(WorkspacePlans, ADeletionOutlivesItsViewModelAndEntersTheHistory) {
    planned();
    test::Latch deletion;
    deletion.arm();
    fixture.beforeDeletion = [&](const URL&) {
        deletion.pass({});
    };
    fixture.state->executeCleanup();
    ASSERT_TRUE(deletion.waitUntilHeld());
    std::jthread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        deletion.release();
    });
    fixture.state.reset();
    EXPECT_EQ(deletion.end(), test::Latch::End::released);
    EXPECT_FALSE(test::entryExists(fixture.at("Library/Caches/go-build")));
    ASSERT_EQ(fixture.app.history->load().size(), 1u);
    EXPECT_EQ(fixture.app.history->load()[0].items.size(), 4u);
}

// A preparation stopped in the middle of a probe gives the service back at once,
// so that the next scan is not told another operation runs.
TEST_F(WorkspacePlans, ACancelledPreparationEndsInsteadOfHoldingTheService) {
    WorkspaceState& state = ticked();
    fixture.activity->latch.arm();
    state.prepareActiveSelection();
    ASSERT_TRUE(fixture.activity->latch.waitUntilHeld());
    state.cancelCleanupPlan();
    EXPECT_FALSE(state.cleanupPreparing());
    EXPECT_TRUE(state.cleanupDrainPending());
    ASSERT_TRUE(test::eventually([&] { return !state.cleanupDrainPending(); }));
    EXPECT_EQ(fixture.activity->latch.end(), test::Latch::End::stopped);
    state.startScan(Mode::files, {});
    fixture.settle();
    EXPECT_FALSE(state.message());
    EXPECT_EQ(state.report(Mode::files)->items().size(), 4u);
    EXPECT_FALSE(state.cleanupPlan());
}

// Why an installer's plan was refused (here the image list's doubt, which names the
// device) tells of the installers tab's list: the window shows it there and on no
// other screen, and again on the way back.
TEST(WorkspaceRefusedPlans, TheReasonStaysWithTheScreenWhosePlanItWas) {
    test::WorkspaceFixture fixture;
    fixture.oldFile("Downloads/Tool.dmg", "installer");
    WorkspaceState& state = fixture.make();
    WorkspaceWindowState window(*fixture.app.state, state);
    fixture.settle();
    state.navigate(WorkspaceSection::clean);
    state.selectCleanTab(CleanTab::installers);
    state.startScan(Mode::installers, {test::folderURL(fixture.at("Downloads"))});
    fixture.settle();
    ASSERT_TRUE(state.report(Mode::installers));
    const std::optional<std::size_t> row =
        state.report(Mode::installers)->indexOf(fixture.at("Downloads/Tool.dmg"));
    ASSERT_TRUE(row) << testing::PrintToString(test::itemIDs(state.report(Mode::installers)));
    state.toggleVisibleCleanupRows(std::span(&*row, 1));
    ASSERT_EQ(state.activeCleanupSelectionCount(), 1);

    const std::string doubt =
        "Список образов неполный: /dev/loop3, файл /home/u/some.img (удалён) — имя файла удалено. "
        "Проверить, не этот ли установщик подключён, может только администратор. Отключить образ может "
        "администратор: losetup -d /dev/loop3";
    fixture.activity->answer(test::Question::manual, CleanupProbeState::unknown(doubt));
    state.prepareActiveSelection();
    fixture.settle();
    EXPECT_FALSE(state.cleanupPlan());
    EXPECT_EQ(state.message(), doubt);
    EXPECT_EQ(state.messageMode(), Mode::installers);
    EXPECT_EQ(window.displayMessage().toStdString(), doubt);

    for (const CleanTab tab : {CleanTab::smart, CleanTab::files, CleanTab::projects}) {
        state.selectCleanTab(tab);
        EXPECT_EQ(window.displayMessage().toStdString(), "") << "clean tab " << static_cast<int>(tab);
    }
    for (const WorkspaceSection section :
         {WorkspaceSection::overview, WorkspaceSection::applications, WorkspaceSection::disk,
          WorkspaceSection::system, WorkspaceSection::maintenance, WorkspaceSection::history}) {
        state.navigate(section);
        EXPECT_EQ(window.displayMessage().toStdString(), "") << "section " << static_cast<int>(section);
    }
    state.navigate(WorkspaceSection::clean);
    state.selectCleanTab(CleanTab::installers);
    EXPECT_EQ(window.displayMessage().toStdString(), doubt);
}

class WorkspaceScriptedPlans : public ::testing::Test {
protected:
    static CleanupScanReport filesReport(const std::vector<std::string>& paths) {
        CleanupScanReport report{
            UUID::random(), Date{}, Mode::files, ExclusionScope::clean, {}, {}, {}, {}, {}};
        for (const std::string& path : paths) {
            report.items.emplace_back(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt,
                                      1, false, std::nullopt, "", false, CleanupEligibility::recommended(),
                                      std::nullopt);
        }
        return report;
    }
    // A files report of these items (two unless told), all ticked.
    WorkspaceState& ticked(const std::vector<std::string>& paths = {"/w/a", "/w/b"}) {
        WorkspaceState& state = fixture.make(service);
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
        state.startScan(Mode::files, {});
        EXPECT_TRUE(service->waitForCalls(1));
        service->answer(0, filesReport(paths));
        fixture.settle();
        std::vector<std::size_t> rows(paths.size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        state.toggleVisibleCleanupRows(rows);
        return state;
    }

    test::WorkspaceFixture fixture;
    std::shared_ptr<test::ScriptedCleanup> service = std::make_shared<test::ScriptedCleanup>();
};

// A plan that comes after its preparation was cancelled is not shown and the service
// forgets it.
TEST_F(WorkspaceScriptedPlans, AStalePlanIsCancelledInTheService) {
    WorkspaceState& state = ticked();
    service->preparation.arm();
    state.prepareActiveSelection();
    ASSERT_TRUE(service->preparation.waitUntilHeld());
    state.cancelCleanupPlan();
    EXPECT_FALSE(state.cleanupPreparing());
    service->preparation.release();
    fixture.settle();
    EXPECT_FALSE(state.cleanupPlan());
    ASSERT_EQ(service->prepared().size(), 1u);
    EXPECT_EQ(service->cancelled(), service->prepared());
    EXPECT_EQ(state.activeCleanupSelectionCount(), 2) << "the selection stays";
}

// The notes come with their plan from its preparation's worker: a preparation
// dropped while its worker still ran shows nothing of its own, not even when its
// worker ends after the next plan is on show.
TEST_F(WorkspaceScriptedPlans, ALatePlansNotesAreNeverShownWithTheNextPlan) {
    WorkspaceState& state = ticked();
    // Only the plan of /w/a holds personal data.
    service->planned = [](CleanupRemovalPlan& plan) {
        plan.containsPersonalData =
            std::ranges::count(plan.items, std::string("/w/a"), &CleanupCandidate::id) > 0;
    };
    CleanupConfirmationState sheet;
    sheet.setWorkspace(&state);
    const auto rows = [&](int role) {
        QStringList result;
        for (int row = 0; row < sheet.rows()->rowCount(); ++row) {
            result.append(sheet.rows()->data(sheet.rows()->index(row), role).toString());
        }
        return result;
    };
    const SharedCleanupReport report = state.report(Mode::files);
    service->preparation.arm();
    state.prepare(report, {"/w/a"});
    ASSERT_TRUE(service->preparation.waitUntilHeld());
    state.cancelCleanupPlan();
    state.prepare(report, {"/w/b"});
    ASSERT_TRUE(test::eventually([&] { return state.cleanupPlan() != nullptr; }));
    ASSERT_EQ(rows(CleanupConfirmationRows::kindRole), QStringList{QStringLiteral("item")});

    service->preparation.release();
    ASSERT_TRUE(test::eventually([&] { return service->prepared().size() == 2; }));
    fixture.settle();
    ASSERT_TRUE(state.cleanupPlan());
    EXPECT_EQ(state.cleanupPlan()->items.at(0).id, "/w/b");
    ASSERT_TRUE(state.cleanupPlanFacts());
    EXPECT_TRUE(state.cleanupPlanFacts()->notes.empty());
    EXPECT_EQ(rows(CleanupConfirmationRows::kindRole), QStringList{QStringLiteral("item")});
    EXPECT_EQ(rows(CleanupConfirmationRows::pathRole), QStringList{QStringLiteral("/w/b")});
    EXPECT_EQ(service->cancelled().size(), 1u) << "the late plan is forgotten in the service";

    // The plan of /w/a, prepared again and current, shows its note.
    state.cancelCleanupPlan();
    state.prepare(report, {"/w/a"});
    fixture.settle();
    EXPECT_EQ(rows(CleanupConfirmationRows::textRole).at(0),
              QStringLiteral("В плане есть личные данные. Убедитесь, что они больше не нужны."));
}

// The remove button leaves the plan's other items ticked in the report shown and
// prepares them again; an id the plan lacks changes nothing. Also where the plan's
// items are not each one row of that report: the service may keep an item the
// report lacks or list one twice, and a plan may come from another report.
TEST_F(WorkspaceScriptedPlans, TakingAnItemOutLeavesThePlansOtherItemsTicked) {
    const std::vector<std::string> shown = {"/w/a", "/w/b", "/w/c", "/w/d"};
    // An item's id is its path.
    const auto without = [](std::string id) {
        return [id](CleanupRemovalPlan& plan) {
            std::erase_if(plan.items, [&](const CleanupCandidate& item) { return item.id == id; });
        };
    };
    const auto withAnItemTheReportLacks = [](CleanupRemovalPlan& plan) {
        plan.items.push_back(filesReport({"/w/gone"}).items.front());
    };
    const auto onlyTheFirstAndOneTheReportLacks = [](CleanupRemovalPlan& plan) {
        plan.items.erase(plan.items.begin() + 1, plan.items.end());
        plan.items.push_back(filesReport({"/w/gone"}).items.front());
    };
    const auto twice = [](std::string id) {
        return [id](CleanupRemovalPlan& plan) {
            const auto item = std::ranges::find(plan.items, id, &CleanupCandidate::id);
            plan.items.push_back(*item);
        };
    };
    struct Case {
        const char* name;
        std::function<void(CleanupRemovalPlan&)> planned;
        // Prepared from another report of the same mode with these items, the first
        // two in the plan (none: from the report shown, every item).
        std::vector<std::string> otherReport;
        const char* removed;
        std::set<std::string> ticked;
        bool preparesAgain;
    };
    const std::vector<Case> cases = {
        {"every item a row of its own", nullptr, {}, "/w/b", {"/w/a", "/w/c", "/w/d"}, true},
        {"the first row", nullptr, {}, "/w/a", {"/w/b", "/w/c", "/w/d"}, true},
        {"an id the plan lacks", without("/w/d"), {}, "/w/d", {"/w/a", "/w/b", "/w/c", "/w/d"}, false},
        {"an id no report holds", nullptr, {}, "/w/nowhere", {"/w/a", "/w/b", "/w/c", "/w/d"}, false},
        {"an item the report lacks stays",
         withAnItemTheReportLacks,
         {},
         "/w/a",
         {"/w/b", "/w/c", "/w/d"},
         true},
        {"the item the report lacks taken out",
         withAnItemTheReportLacks,
         {},
         "/w/gone",
         {"/w/a", "/w/b", "/w/c", "/w/d"},
         true},
        {"the last row besides an item the report lacks",
         onlyTheFirstAndOneTheReportLacks,
         {},
         "/w/a",
         {},
         true},
        {"one item listed twice", twice("/w/c"), {}, "/w/c", {"/w/a", "/w/b", "/w/d"}, true},
        {"beside one listed twice", twice("/w/c"), {}, "/w/a", {"/w/b", "/w/c", "/w/d"}, true},
        {"a plan of another report", nullptr, {"/w/c", "/w/d", "/w/a", "/w/b"}, "/w/d", {"/w/c"}, true},
        {"from another report, an id outside its plan",
         nullptr,
         {"/w/c", "/w/d", "/w/a", "/w/b"},
         "/w/a",
         {"/w/a", "/w/b", "/w/c", "/w/d"},
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fixture.state.reset();
        service = std::make_shared<test::ScriptedCleanup>();
        service->planned = test.planned;
        WorkspaceState& state = ticked(shown);
        if (test.otherReport.empty()) {
            state.prepareActiveSelection();
        } else {
            const SharedCleanupReport other = KeyedCleanupReport::make(filesReport(test.otherReport));
            state.prepare(other, {test.otherReport[0], test.otherReport[1]});
        }
        fixture.settle();
        ASSERT_TRUE(state.cleanupPlan());
        service->planned = nullptr;
        const std::size_t prepared = service->prepared().size();
        state.removeFromCleanupPlan(std::string(test.removed));
        EXPECT_EQ(state.activeCleanupSelection(), test.ticked);
        EXPECT_EQ(state.cleanupPreparing(), test.preparesAgain);
        fixture.settle();
        EXPECT_EQ(service->prepared().size(), prepared + (test.preparesAgain ? 1 : 0));
        ASSERT_TRUE(state.cleanupPlan());
        EXPECT_EQ(
            std::ranges::count(state.cleanupPlan()->items, std::string(test.removed), &CleanupCandidate::id),
            0);
    }
}

// Retired jobs are awaited one after another in the order they were retired; only
// the last drain empties the field. A scan asked for meanwhile reaches the service
// only once all of them have ended.
TEST_F(WorkspaceScriptedPlans, RetiredJobsDrainInOrder) {
    WorkspaceState& state = ticked();
    service->ignoreStops();
    std::vector<int> drained;
    // Scans of three modes at once: none retires another.
    state.startScan(Mode::files, {});
    state.startScan(Mode::projects, {test::folderURL(fixture.at("Projects"))});
    state.startScan(Mode::installers, {test::folderURL(fixture.at("Installers"))});
    ASSERT_TRUE(service->waitForCalls(4));
    EXPECT_FALSE(state.cleanupDrainPending());
    // The workers reach the service in any order: each scan's call by its folder.
    const std::vector<std::optional<URL>> roots = service->roots();
    const auto callOf = [&](std::optional<URL> root) {
        return static_cast<std::size_t>(std::ranges::find(roots.begin() + 1, roots.end(), root) -
                                        roots.begin());
    };
    const std::size_t files = callOf(std::nullopt);
    const std::size_t projects = callOf(test::folderURL(fixture.at("Projects")));
    const std::size_t installers = callOf(test::folderURL(fixture.at("Installers")));
    ASSERT_EQ((std::set<std::size_t>{files, projects, installers}), (std::set<std::size_t>{1, 2, 3}));
    state.stopScan(Mode::files);
    ASSERT_TRUE(state.cleanupDrainPending());
    state.whenCleanupDrained([&] { drained.push_back(1); });
    state.stopScan(Mode::projects);
    state.whenCleanupDrained([&] { drained.push_back(2); });
    state.stopScan(Mode::installers);
    state.whenCleanupDrained([&] { drained.push_back(3); });
    state.startScan(Mode::files, {});
    EXPECT_TRUE(state.scanning(Mode::files)) << "the new scan shows that it runs";

    // Retired in this order; the first two still run.
    service->answer(installers);
    ASSERT_TRUE(test::eventually([&] { return service->ended(installers); }));
    state.settleJobs(100);
    EXPECT_TRUE(drained.empty()) << "the last retired waits behind the first";
    EXPECT_TRUE(state.cleanupDrainPending());
    service->answer(files);
    ASSERT_TRUE(test::eventually([&] { return !drained.empty(); }));
    state.settleJobs(100);
    EXPECT_EQ(drained, std::vector<int>{1});
    EXPECT_TRUE(state.cleanupDrainPending());
    EXPECT_EQ(service->roots().size(), 4u) << "the new scan waits for the retired ones";
    service->answer(projects);
    ASSERT_TRUE(service->waitForCalls(5));
    EXPECT_EQ(drained, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(state.cleanupDrainPending());
    bool atOnce = false;
    state.whenCleanupDrained([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
    ASSERT_TRUE(state.report(Mode::projects));
    EXPECT_EQ(state.report(Mode::projects)->report().warnings.at(0).message,
              "Проверка остановлена; непроверенные области недоступны для выбора.")
        << "no retired job's report is shown";
    EXPECT_FALSE(state.report(Mode::files)) << "the new scan runs";
    service->answer(4);
    fixture.settle();
    EXPECT_FALSE(state.scanning(Mode::files));
    EXPECT_TRUE(state.report(Mode::files)->report().warnings.empty());
}

} // namespace
} // namespace sorvel
