/*
 * Checks that a Composition builds its objects in a fixed order, makes the appearance only on
 * request, and keeps AppState and WorkspaceState closed to mutations while the first update check
 * is pending, an update is required or the update controller is gone. The factories append to one
 * log and build on the shared update fixture, which lets a test see the order of calls and steer
 * the policy fetcher. The tests that run a check build the composition, start its gate, wait for
 * the controller, then read both mutation flags. The last test uses no fixture and checks only how
 * paths derive from a home folder.
 */
#include <gtest/gtest.h>
#include <state/window/UpdateGateFixture.hpp>

#include <app/state/window/Composition.hpp>

namespace sorvel {
namespace {

using Requirement = UpdateRequirement;

// Factories that log what they make, over the workspace fixture's services and a
// controller of the update fixture.
class CompositionTest : public ::testing::Test {
protected:
    // The lambdas keep a pointer to the test object, so the factories must not be called after it
    // is gone. They read `configured` when called, not when made, so a test sets that flag before
    // it constructs the Composition.
    CompositionFactories loggingFactories() {
        CompositionFactories factories;
        factories.historyStore =
            [this](const CompositionPlace& place) -> std::shared_ptr<RemovalHistoryStore> {
            log.push_back("history " + place.home.path());
            return std::make_shared<HistoryStore>(test::folderURL(updates.workspace.app.dataFolder()),
                                                  std::nullopt);
        };
        factories.exclusionStore = [this](const CompositionPlace&) {
            log.push_back("exclusions");
            return std::make_shared<ExclusionStore>(test::folderURL(updates.workspace.library()));
        };
        factories.startupControl =
            [this](const CompositionPlace&) -> std::shared_ptr<StartupControlServicing> {
            log.push_back("startup control");
            return updates.workspace.app.control;
        };
        // Only the history made by the first factory is handed on to the fixture; the exclusion
        // store and startup control arguments are ignored here. make() leaves the AppState in the
        // fixture, and the move passes it on to the composition.
        factories.appState = [this](const CompositionPlace&, std::shared_ptr<RemovalHistoryStore> history,
                                    std::shared_ptr<ExclusionStore>,
                                    std::shared_ptr<StartupControlServicing>) {
            log.push_back("app state");
            updates.workspace.app.make(std::move(history));
            return std::move(updates.workspace.app.state);
        };
        factories.updates = [this](const CompositionPlace&) {
            log.push_back("updates");
            return updates.makeController(configured);
        };
        factories.workspace = [this](const CompositionPlace&, AppState& state,
                                     std::shared_ptr<ApplicationActivity> activity) {
            // Records the flag at the moment the workspace is made, which shows whether the
            // AppState was gated before this step.
            log.push_back(std::string("workspace, app state gated: ") +
                          (state.mutationAllowed() ? "open" : "closed"));
            // The fixture must hold no AppState of its own from here on. The activity has to be
            // stored before makeWorkspace, which reads it back from the fixture.
            updates.workspace.app.state.reset();
            updates.workspace.applicationActivity = std::move(activity);
            return makeWorkspace(state);
        };
        factories.appearance = [this](const CompositionPlace&) {
            log.push_back("appearance");
            return std::make_unique<QObject>();
        };
        return factories;
    }

    // The fixture's view model over the composition's AppState.
    std::unique_ptr<WorkspaceState> makeWorkspace(AppState& state) {
        // The cleanup service, the workspace service and the view model are all given the
        // fixture's exclusion store, so they work from the same one.
        test::WorkspaceFixture& fixture = updates.workspace;
        WorkspaceCollaborators collaborators;
        collaborators.cleanup = std::make_shared<CleanupService>(fixture.configuration(), fixture.activity,
                                                                 fixture.app.exclusions);
        collaborators.workspace = std::make_shared<WorkspaceService>(
            fixture.app.exclusions, std::make_shared<WorkspaceCommandRunner>(),
            test::folderURL(fixture.app.dataFolder()), WorkspaceService::defaultMaximumNodes, false);
        collaborators.exclusions = fixture.app.exclusions;
        collaborators.diskRoot = test::folderURL(fixture.home());
        collaborators.activity = fixture.applicationActivity;
        return std::make_unique<WorkspaceState>(state, std::move(collaborators));
    }

    CompositionPlace place() const {
        return CompositionPlace::forHome(test::folderURL(updates.workspace.home()), 1000);
    }

    // When false, the updates factory makes a controller with a null fetcher, that is, one without
    // a policy to check.
    bool configured = true;
    std::vector<std::string> log;
    test::UpdateGateFixture updates;
};

TEST_F(CompositionTest, MakesEveryObjectOnceInOrderAndTheAppearanceLast) {
    updates.fetcher->hold();
    Composition composition(place(), loggingFactories());
    const std::string home = place().home.path();
    // The last entry reads closed although start() was never called: a pending first check is
    // enough. The appearance is absent because construction does not make it.
    EXPECT_EQ(log, (std::vector<std::string>{"history " + home, "exclusions", "startup control", "app state",
                                             "updates", "workspace, app state gated: closed"}));
    // The first call makes the object and the second must return the same one, hence the equal
    // addresses and the single log entry.
    QObject& appearance = composition.appearance();
    EXPECT_EQ(&composition.appearance(), &appearance);
    EXPECT_EQ(log.back(), "appearance");
    EXPECT_EQ(std::count(log.begin(), log.end(), "appearance"), 1);
    updates.fetcher->release();
}

TEST_F(CompositionTest, AConfiguredPolicyClosesBothGatesUntilTheFirstCheckEnds) {
    updates.fetcher->hold();
    updates.fetcher->answer(test::updatePolicy(10, 12));
    Composition composition(place(), loggingFactories());
    // Read before start(), so it is the pending first check that closes the gates from
    // construction on, not a fetch in progress.
    EXPECT_FALSE(composition.appState().mutationAllowed());
    EXPECT_FALSE(composition.workspace().mutationAllowed());
    composition.updateGate().start();
    updates.fetcher->release();
    composition.updates()->waitForCheck();
    // Recommended: both open.
    EXPECT_TRUE(composition.appState().mutationAllowed());
    EXPECT_TRUE(composition.workspace().mutationAllowed());
}

TEST_F(CompositionTest, AFailedFirstCheckOpensTheGatesToo) {
    Composition composition(place(), loggingFactories());
    // No answer was given to the fetcher. Mutations are allowed all the same once the check is
    // over, so the gates wait for its end and not for a policy.
    composition.updateGate().start();
    composition.updates()->waitForCheck();
    EXPECT_TRUE(composition.appState().mutationAllowed());
    EXPECT_TRUE(composition.workspace().mutationAllowed());
}

TEST_F(CompositionTest, WithoutAPolicyTheGatesAreOpenFromTheStart) {
    configured = false;
    Composition composition(place(), loggingFactories());
    // With no fetcher there is no first check to wait for, so the flags are read without start()
    // or waitForCheck().
    EXPECT_FALSE(composition.updates()->state().initialCheckPending);
    EXPECT_TRUE(composition.appState().mutationAllowed());
    EXPECT_TRUE(composition.workspace().mutationAllowed());
}

TEST_F(CompositionTest, ARequiredUpdateOrAControllerGoneClosesBothGates) {
    updates.fetcher->answer(test::updatePolicy(12, 12));
    Composition composition(place(), loggingFactories());
    composition.updateGate().start();
    composition.updates()->waitForCheck();
    EXPECT_FALSE(composition.appState().mutationAllowed());
    EXPECT_FALSE(composition.workspace().mutationAllowed());

    // The second composition is built on the same fixture while the first still lives, and its
    // controller replaces the first one in `updates.controller`.
    configured = false;
    Composition open(place(), loggingFactories());
    ASSERT_TRUE(open.appState().mutationAllowed());
    // The gates never keep the controller alive.
    const std::weak_ptr<AppUpdateController> controller = open.updates();
    // The composition and the fixture each own the controller, so both must let go before the weak
    // pointer can expire.
    open.dropUpdates();
    updates.controller.reset();
    ASSERT_TRUE(controller.expired());
    // This gate was open a moment ago with no policy at all, so losing the controller is by itself
    // enough to close it.
    EXPECT_FALSE(open.appState().mutationAllowed());
    EXPECT_FALSE(open.workspace().mutationAllowed());
}

TEST(CompositionPlace, ATemporaryHomeGivesEveryPlaceBelowIt) {
    const CompositionPlace place = CompositionPlace::forHome(URL::fileURL("/tmp/home", true), 1000);
    EXPECT_EQ(place.places().dataFolder.path(), "/tmp/home/.local/share/Sorvel");
    EXPECT_EQ(place.places().cacheFolder.path(), "/tmp/home/.cache/Sorvel");
    // The scan storage and the data folder are the same directory, while the library lies directly
    // below the home.
    EXPECT_EQ(place.scanConfiguration().storage.directory().path(), "/tmp/home/.local/share/Sorvel");
    EXPECT_EQ(place.scanConfiguration().libraryURL.path(), "/tmp/home/Library");
}

} // namespace
} // namespace sorvel
