/*
 * Checks what moving between the workspace's sections and tabs does to the uninstaller behind it:
 * which module it ends on, which scans are asked for again, and which prepared plans outlive the
 * move. Every test builds its state through made(), which plugs in a scripted cleanup service
 * whose scans the test answers by call index, while uninstaller loads are counted from the call
 * logs of its gates. The tests act, settle the fixture and only then compare, since loads, plans
 * and cancellations may still be under way when the call returns.
 */
#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;
using test::folderURL;

// GoogleTest builds a new object for each test, so the service's call indexes start at 0 and no
// plan carries over from another test.
class WorkspaceNavigation : public ::testing::Test {
protected:
    // Has to run before showPlans(), which dereferences the state the fixture holds.
    WorkspaceState& made() {
        WorkspaceState& state = fixture.make(service);
        fixture.settle();
        return state;
    }
    // On the clean section's files tab: a plan of the one item of an answered files
    // report, and a plan of the uninstaller's own.
    void showPlans() {
        WorkspaceState& state = *fixture.state;
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
        // Only the first call in a test scans. Later calls reuse the kept report and its ticked
        // row; toggling again would untick it and leave nothing to plan. Call 0 is the right one
        // to answer only while the test has started no other cleanup scan before.
        if (!state.report(Mode::files)) {
            state.startScan(Mode::files, {});
            // The answer needs a request to go to, so the scan must have reached the service
            // first. A failed assertion here leaves only this helper, not the test, which is why
            // callers check the plan again.
            ASSERT_TRUE(service->waitForCalls(1));
            CleanupScanReport report{
                UUID::random(), Date{}, Mode::files, ExclusionScope::clean, {}, {}, {}, {}, {}};
            // The path is also what the row is ticked by below, so the two literals must stay
            // equal.
            report.items.emplace_back(URL::fileURL("/w/a"), CleanupCategory::caches, std::nullopt,
                                      std::nullopt, 1, false, std::nullopt, "", false,
                                      CleanupEligibility::recommended(), std::nullopt);
            service->answer(0, report);
            fixture.settle();
            state.toggleCleanup(QStringLiteral("/w/a"));
        }
        state.prepareActiveSelection();
        fixture.settle();
        ASSERT_TRUE(state.cleanupPlan());
        // An empty plan is enough, since the tests ask only whether the uninstaller has one.
        fixture.app.state->publishPlan(RemovalPlan{UUID::random(), {}, {}, 0, false}, {});
    }
    // Adds up two logs of different form: the modules' gate records the bare kind, the inventory's
    // gate the kind followed by a space and more. For "applications", an inventory entry
    // "applications x" counts, and the space keeps a longer word with the same beginning out.
    std::size_t callsOf(const std::string& kind) const {
        std::size_t count = 0;
        for (const std::string& call : fixture.app.modules->gate.calls()) {
            count += call == kind ? 1 : 0;
        }
        for (const std::string& call : fixture.app.inventory->gate.calls()) {
            count += call.starts_with(kind + " ") ? 1 : 0;
        }
        return count;
    }

    test::WorkspaceFixture fixture;
    std::shared_ptr<test::ScriptedCleanup> service = std::make_shared<test::ScriptedCleanup>();
};

// Sections and tabs of the uninstaller's modules set AppState's module and load it.
TEST_F(WorkspaceNavigation, SectionsAndTabsDriveTheUninstallerModules) {
    WorkspaceState& state = made();
    struct Step {
        const char* name;
        std::function<void()> act;
        Module module;
        const char* loaded; // the scan the module change asks for, if any
    };
    // The steps form one walk and their order matters: each starts where the previous one ended.
    // Sections without a module of their own leave the last one set, so clean still shows
    // extensions, and applications at the end comes back to the leftovers tab chosen in step two.
    // A null scan name means the calls are not checked, not that there were none.
    const Step steps[] = {
        {"applications", [&] { state.navigate(WorkspaceSection::applications); }, Module::applications,
         "applications"},
        {"leftovers tab", [&] { state.selectApplicationsTab(ApplicationsTab::leftovers); }, Module::leftovers,
         "leftovers"},
        {"system on its status tab", [&] { state.navigate(WorkspaceSection::system); }, Module::leftovers,
         nullptr},
        {"startup tab", [&] { state.selectSystemTab(SystemTab::startup); }, Module::startup, "startup"},
        {"extensions tab", [&] { state.selectSystemTab(SystemTab::extensions); }, Module::extensions,
         "extensions"},
        {"clean", [&] { state.navigate(WorkspaceSection::clean); }, Module::extensions, nullptr},
        {"system again: its extensions tab", [&] { state.navigate(WorkspaceSection::system); },
         Module::extensions, nullptr},
        {"history", [&] { state.navigate(WorkspaceSection::history); }, Module::history, nullptr},
        {"disk", [&] { state.navigate(WorkspaceSection::disk); }, Module::history, nullptr},
        {"maintenance", [&] { state.navigate(WorkspaceSection::maintenance); }, Module::history, nullptr},
        {"overview", [&] { state.navigate(WorkspaceSection::overview); }, Module::history, nullptr},
        {"applications again: its leftovers tab", [&] { state.navigate(WorkspaceSection::applications); },
         Module::leftovers, nullptr},
    };
    for (const Step& step : steps) {
        // The logs keep growing, so only the difference counts. The null check also keeps a null
        // pointer from being turned into a std::string.
        const std::size_t before = step.loaded ? callsOf(step.loaded) : 0;
        step.act();
        fixture.settle();
        EXPECT_EQ(fixture.app.state->module(), step.module) << step.name;
        if (step.loaded) {
            // Exactly one more: a module loaded twice by one step fails as well.
            EXPECT_EQ(callsOf(step.loaded), before + 1) << step.name;
        }
    }
    EXPECT_EQ(state.section(), WorkspaceSection::applications);
    EXPECT_EQ(state.applicationsTab(), ApplicationsTab::leftovers);
    EXPECT_EQ(state.systemTab(), SystemTab::extensions);

    // Values out of range from the screens change nothing.
    state.navigate(99);
    state.selectCleanTab(-1);
    EXPECT_EQ(state.section(), WorkspaceSection::applications);
    // No step picked a clean tab, so this is still the initial one.
    EXPECT_EQ(state.cleanTab(), CleanTab::smart);
    state.navigate(static_cast<int>(WorkspaceSection::disk));
    EXPECT_EQ(state.activeCleanupMode(), Mode::disk);
}

// Moving to another place drops what was prepared in the old one; staying does not.
TEST_F(WorkspaceNavigation, LeavingAPlaceDropsItsPlans) {
    WorkspaceState& state = made();
    struct Case {
        const char* name;
        std::function<void()> act;
        bool cleanupPlanKept;
        bool uninstallPlanKept;
    };
    // Each case starts from the clean section's files tab with both plans present. A change of
    // clean tab costs only the cleanup plan; a change of section costs the uninstaller's too,
    // unless an uninstall is running.
    const Case cases[] = {
        {"the same section", [&] { state.navigate(WorkspaceSection::clean); }, true, true},
        {"the same clean tab", [&] { state.selectCleanTab(CleanTab::files); }, true, true},
        {"another clean tab", [&] { state.selectCleanTab(CleanTab::projects); }, false, true},
        {"another section", [&] { state.navigate(WorkspaceSection::disk); }, false, false},
        {"another section during an uninstall",
         [&] {
             fixture.app.state->setRemoving(true);
             state.navigate(WorkspaceSection::overview);
             fixture.app.state->setRemoving(false);
         },
         false, true},
    };
    for (const Case& move : cases) {
        showPlans();
        ASSERT_TRUE(state.cleanupPlan()) << move.name;
        // Copied before the move, after which the plan may be gone and its pointer null.
        const UUID planID = state.cleanupPlan()->id;
        move.act();
        EXPECT_EQ(state.cleanupPlan() != nullptr, move.cleanupPlanKept) << move.name;
        EXPECT_EQ(fixture.app.state->hasPlan(), move.uninstallPlanKept) << move.name;
        fixture.settle();
        const std::vector<UUID> cancelled = service->cancelled();
        // Looked up by id, so plans cancelled in earlier cases do not count. The check works both
        // ways: a kept plan must not be among the cancelled ones.
        EXPECT_EQ(std::ranges::find(cancelled, planID) != cancelled.end(), !move.cleanupPlanKept)
            << move.name << ": the service forgets a dropped plan";
        // Puts the starting place back for the next case: the kept plans go, and the files tab is
        // active again. The list of cancelled plans was copied before this, so the cancellation
        // here cannot affect the check above.
        state.cancelCleanupPlan();
        fixture.app.state->discardPlan();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
    }
}

// "Выбрать приложение…" from anywhere: the picked bundle is shown in the
// applications section, the plans of the place left behind dropped.
TEST_F(WorkspaceNavigation, APickedApplicationIsShownInTheApplicationsSection) {
    // Set before made(), so that the uninstaller's file dialog is the one this test answers.
    fixture.app.folders = fixture.folders;
    const std::string picked = fixture.app.applications.folder / "Downloads/Other.app";
    test::makeApp(picked, "org.example.other", "Other");
    WorkspaceState& state = made();
    showPlans();
    ASSERT_TRUE(state.cleanupPlan());
    ASSERT_TRUE(fixture.app.state->hasPlan());

    state.pickApplication();
    // The dialog stays open until answered, so the test can cancel it first and pick a bundle the
    // second time.
    ASSERT_EQ(fixture.folders->pending.size(), 1U);
    // Cancelled: nothing changes.
    fixture.folders->answer(std::nullopt);
    fixture.settle();
    EXPECT_EQ(state.section(), WorkspaceSection::clean);
    EXPECT_TRUE(state.cleanupPlan());
    EXPECT_TRUE(fixture.app.state->hasPlan());

    state.pickApplication();
    fixture.folders->answer(folderURL(picked));
    fixture.settle();
    EXPECT_EQ(state.section(), WorkspaceSection::applications);
    EXPECT_EQ(state.applicationsTab(), ApplicationsTab::applications);
    EXPECT_FALSE(state.cleanupPlan());
    EXPECT_FALSE(fixture.app.state->hasPlan());
    EXPECT_EQ(fixture.app.state->module(), Module::applications);
    // The application's id is the path of its bundle.
    EXPECT_EQ(fixture.app.state->selectedID(), picked);
    EXPECT_TRUE(std::ranges::any_of(fixture.app.state->apps(),
                                    [](const ApplicationRecord& record) { return record.name == "Other"; }));

    // During an uninstall its plan stays.
    state.navigate(WorkspaceSection::clean);
    // The files report is still there from the first call, so this only prepares new plans and
    // needs no further answer from the service.
    showPlans();
    fixture.app.state->setRemoving(true);
    state.pickApplication();
    fixture.folders->answer(folderURL(picked));
    fixture.settle();
    EXPECT_EQ(state.section(), WorkspaceSection::applications);
    // The running uninstall protects only its own plan; the cleanup plan is dropped by the move as
    // usual.
    EXPECT_FALSE(state.cleanupPlan());
    EXPECT_TRUE(fixture.app.state->hasPlan());
    fixture.app.state->setRemoving(false);
}

// Tells a refresh apart by two messages: the uninstaller's, which is lost when its module is
// changed to again, and the workspace's own, which asks for a folder where none was chosen.
TEST_F(WorkspaceNavigation, RefreshingTheSectionRefreshesWhatItShows) {
    WorkspaceState& state = made();
    state.navigate(WorkspaceSection::applications);
    fixture.settle();
    // `reloaded`: the uninstaller's module was changed to again (its message is cleared
    // then); `loaded`: the scan that asks for, when its module is not kept.
    struct Case {
        const char* name;
        std::function<void()> place;
        bool reloaded;
        const char* loaded;
        std::optional<std::string> message;
    };
    // The order matters here too: the installers and extensions cases only switch the tab and rely
    // on the case before them to have opened the section.
    const Case cases[] = {
        {"applications", [&] { state.navigate(WorkspaceSection::applications); }, true, "applications",
         std::nullopt},
        {"overview", [&] { state.navigate(WorkspaceSection::overview); }, true, "applications", std::nullopt},
        {"history", [&] { state.navigate(WorkspaceSection::history); }, true, nullptr, std::nullopt},
        {"projects without a folder",
         [&] {
             state.navigate(WorkspaceSection::clean);
             state.selectCleanTab(CleanTab::projects);
         },
         false, nullptr, "Сначала выберите папку проектов."},
        {"installers without a folder", [&] { state.selectCleanTab(CleanTab::installers); }, false, nullptr,
         "Сначала выберите папку установщиков."},
        {"startup tab",
         [&] {
             state.navigate(WorkspaceSection::system);
             state.selectSystemTab(SystemTab::startup);
         },
         true, "startup", std::nullopt},
        {"extensions tab", [&] { state.selectSystemTab(SystemTab::extensions); }, true, "extensions",
         std::nullopt},
        {"maintenance", [&] { state.navigate(WorkspaceSection::maintenance); }, false, nullptr, std::nullopt},
    };
    for (const Case& refresh : cases) {
        refresh.place();
        fixture.settle();
        // Cleared after arriving, so that any text found later comes from the refresh itself.
        state.setMessage(std::nullopt);
        fixture.app.state->setMessage("прежнее");
        // Counted once the place has settled, so the load caused by going there is not taken for
        // the refresh's.
        const std::size_t before = refresh.loaded ? callsOf(refresh.loaded) : 0;
        state.refreshCurrentSection();
        fixture.settle();
        if (refresh.loaded) {
            EXPECT_EQ(callsOf(refresh.loaded), before + 1) << refresh.name;
        }
        // With projects, for instance, the marker text must survive and only the workspace's
        // message appear; with history it must be gone.
        EXPECT_EQ(fixture.app.state->message() != "прежнее", refresh.reloaded) << refresh.name;
        EXPECT_EQ(state.message(), refresh.message) << refresh.name;
    }
    // The projects and installers tabs asked for a folder instead of scanning, which also makes
    // the disk scan below call 0.
    EXPECT_TRUE(service->roots().empty()) << "no cleanup scan so far";

    // The disk section scans its folder, and only it.
    state.navigate(WorkspaceSection::disk);
    state.refreshCurrentSection();
    ASSERT_TRUE(service->waitForCalls(1));
    // Comparing the whole list proves both the folder and that there was a single scan.
    EXPECT_EQ(service->roots(), (std::vector<std::optional<URL>>{folderURL(fixture.home())}));
    service->answer(0);
    fixture.settle();
    EXPECT_TRUE(state.report(Mode::disk));
}

} // namespace
} // namespace sorvel
