/*
 * Drives AppState through requests to switch a startup item on or off, with a fake control whose
 * calls stop at a gate. A test holds the gate, sends a request, changes the module or the list
 * while the switch is under way, then opens the gate and settles before it looks at the outcome.
 * The checks cover the busy item, the stored action results, the shown list, and how many switches
 * and startup loads were recorded. The hold has to come before the request, or the state in
 * between could not be observed.
 */
#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/presentation/system/StartupControlPresentation.hpp>
#include <system/startup/StartupControlService.hpp>

namespace sorvel {
namespace {

using test::CallGate;

// The launch tool cannot run here: a fake whose switches wait at a gate ("switch
// <on|off> <id>") and answer what the test set.
class LatchedStartupControl final : public StartupControlServicing {
public:
    // An empty map: the startup details these tests see come from the items given to the fixture's
    // inventory.
    std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>&,
                                                          std::stop_token) override {
        return {};
    }
    // Waits at the gate before taking the mutex, so a test can still call setAnswer while a switch
    // is held. The answer is read only after the gate opens and is the same for on and off; the
    // direction and id show up only in the recorded call.
    StartupControlResult setEnabled(bool enabled, const SystemItem& item, std::stop_token stop) override {
        gate.pass(std::string("switch ") + (enabled ? "on " : "off ") + item.id, stop);
        const std::lock_guard lock(m_mutex);
        return answer;
    }
    bool canSwitch() const override { return switchable; }

    void setAnswer(StartupControlResult result) {
        const std::lock_guard lock(m_mutex);
        answer = std::move(result);
    }

    CallGate gate;
    bool switchable = true;

private:
    // Guards answer, which the test thread writes while a switch may be running on another one.
    std::mutex m_mutex;
    StartupControlResult answer;
};

constexpr const char* agentID = "/home/u/Library/LaunchAgents/org.example.agent.plist";
constexpr const char* otherID = "/home/u/Library/LaunchAgents/org.example.other.plist";

// Every item gets the same name, so only the id and the control snapshot tell two of them apart.
SystemItem agent(const std::string& id, StartupControlSnapshot control) {
    return SystemItem::make(id, URL::fileURL(id), "org.example.agent", SystemItemKind::launchAgent,
                            std::nullopt, std::nullopt, SystemItemStatus::unknown, std::nullopt,
                            std::move(control));
}

// The default revision "r1" lets a shown item, a listed item and an answer match; a test passes
// another one to make them differ.
StartupControlSnapshot direct(StartupAutostartState state, std::string revision = "r1") {
    return {state, StartupControlCapability::direct, std::nullopt, std::move(revision)};
}

// Keeps revision "r1", so after a switch the listed snapshot can be compared whole with
// direct(disabled).
const StartupControlResult confirmedOff{direct(StartupAutostartState::disabled),
                                        StartupChangeVerification::confirmed,
                                        startupTexts::disabledConfirmed};

class AppStateStartupTest : public ::testing::Test {
protected:
    AppStateStartupTest() {
        fixture.control = control;
        // The order matters: tests take front() as the item that can be switched directly, and the
        // second one allows settings only.
        fixture.inventory->set({{agent(agentID, direct(StartupAutostartState::enabled)),
                                 agent(otherID, StartupControlService::settingsOnlySnapshot())},
                                {}},
                               {});
        control->setAnswer(confirmedOff);
    }

    // The first startup load is over when this returns, so tests compare later load counts with
    // one taken afterwards. The size check is an EXPECT because ASSERT macros need a function
    // returning void.
    AppState& onStartup() {
        AppState& state = fixture.make();
        state.navigate(Module::startup);
        fixture.settle();
        EXPECT_EQ(state.systemItems().size(), 2u);
        return state;
    }
    // A call is recorded when it reaches the gate, so a switch that is still held counts too.
    std::size_t switches() const {
        const auto calls = control->gate.calls();
        return static_cast<std::size_t>(
            std::ranges::count_if(calls, [](const std::string& call) { return call.starts_with("switch"); }));
    }
    std::size_t startupLoads() const {
        const auto calls = fixture.inventory->gate.calls();
        return static_cast<std::size_t>(std::ranges::count_if(
            calls, [](const std::string& call) { return call.starts_with("startup"); }));
    }

    // Declared before the fixture, so it exists when the constructor body hands it over and is
    // destroyed after it.
    std::shared_ptr<LatchedStartupControl> control = std::make_shared<LatchedStartupControl>();
    test::AppStateFixture fixture;
};

TEST_F(AppStateStartupTest, TheSwitchIsAvailableOnlyWhereTheServiceSaysSo) {
    EXPECT_TRUE(fixture.make().startupSwitchAvailable());
    control->switchable = false;
    EXPECT_FALSE(fixture.make().startupSwitchAvailable());
}

// Disabling agentID as enabled at "r1" is the request that other tests see accepted. The cases
// depart from it in the surroundings, the item shown or the direction, so that each refusal has
// its own cause.
TEST_F(AppStateStartupTest, ARefusedRequestPublishesNothingAndStartsNoSwitch) {
    struct Case {
        const char* name;
        // Puts the state into the refusing condition; empty where the shown item or the direction
        // is enough.
        std::function<void(AppState&)> before;
        bool enable;
        SystemItem shown;
    };
    const SystemItem enabled = agent(agentID, direct(StartupAutostartState::enabled));
    const std::vector<Case> cases{
        {"the update gate refuses",
         [](AppState& s) {
             s.mutationAllowed = [] {
                 return false;
             };
         },
         false, enabled},
        {"extensions are shown",
         [this](AppState& s) {
             s.navigate(Module::extensions);
             fixture.settle();
         },
         false, enabled},
        {"another item is switched", [](AppState& s) { s.setStartupBusyItemID(otherID); }, false, enabled},
        {"an item not listed", {}, false, agent("/elsewhere.plist", direct(StartupAutostartState::enabled))},
        {"the shown revision is older",
         {},
         false,
         agent(agentID, direct(StartupAutostartState::enabled, "r0"))},
        {"the shown item has no revision",
         {},
         false,
         agent(agentID, {StartupAutostartState::enabled, StartupControlCapability::direct, {}, {}})},
        {"settings only", {}, false, agent(otherID, StartupControlService::settingsOnlySnapshot())},
        {"enabling an enabled item", {}, true, enabled},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        AppState& state = onStartup();
        // Calling an empty std::function would throw std::bad_function_call.
        if (item.before) {
            item.before(state);
        }
        // Taken after the preparation: in the case of another item being switched the busy id is
        // already otherID and must stay so.
        const std::optional<std::string> busy = state.startupBusyItemID();
        const std::vector<SystemItem> items = state.systemItems();
        int announced = 0;
        // Connected only now, so signals sent by the preparation, such as those of navigating to
        // extensions, are not counted.
        for (const auto signal : {&AppState::startupBusyItemIDChanged, &AppState::startupActionResultsChanged,
                                  &AppState::systemItemsChanged, &AppState::loadingChanged}) {
            QObject::connect(&state, signal, &state, [&announced] { ++announced; });
        }
        state.setStartupEnabled(item.enable, item.shown);
        fixture.settle();
        EXPECT_EQ(announced, 0);
        EXPECT_EQ(state.startupBusyItemID(), busy);
        EXPECT_EQ(state.systemItems(), items);
        EXPECT_EQ(switches(), 0u);
    }
}

TEST_F(AppStateStartupTest, DisablingADisabledItemIsIgnoredAndEnablingItIsNot) {
    // Replaces the fixture's list before the state is made, so the first load already reads the
    // disabled item.
    fixture.inventory->set({{agent(agentID, direct(StartupAutostartState::disabled))}, {}}, {});
    AppState& state = fixture.make();
    state.navigate(Module::startup);
    fixture.settle();
    const SystemItem shown = state.systemItems().front();
    state.setStartupEnabled(false, shown);
    fixture.settle();
    EXPECT_EQ(switches(), 0u);
    state.setStartupEnabled(true, shown);
    fixture.settle();
    // Compares the whole record, which proves both that there was one switch and that it was "on".
    // The fake still answers confirmedOff, but the outcome is not looked at here.
    EXPECT_EQ(control->gate.calls(), std::vector<std::string>{std::string("switch on ") + agentID});
}

TEST_F(AppStateStartupTest, AConfirmedDisableShowsTheNewStateAndItsMessageWithoutALoad) {
    AppState& state = onStartup();
    control->gate.hold("switch");
    const std::size_t loads = startupLoads();
    state.setStartupEnabled(false, state.systemItems().front());
    // The busy id is set before the request returns, not when the switch starts or ends.
    EXPECT_EQ(state.startupBusyItemID(), agentID);
    // Makes sure the first switch is running, so that the second request really meets a busy
    // state.
    ASSERT_TRUE(control->gate.waitForCalls("switch", 1));
    // One at a time.
    state.setStartupEnabled(false, state.systemItems().front());
    control->gate.open("switch");
    fixture.settle();
    EXPECT_EQ(switches(), 1u);
    EXPECT_EQ(state.startupBusyItemID(), std::nullopt);
    // The new state in the list therefore comes from the switch's answer, not from reading the
    // inventory again.
    EXPECT_EQ(startupLoads(), loads);
    ASSERT_EQ(state.systemItems().size(), 2u);
    const SystemItem& item = state.systemItems().front();
    EXPECT_EQ(item.startupControl, direct(StartupAutostartState::disabled));
    EXPECT_EQ(item.name, "org.example.agent");
    EXPECT_TRUE(StartupControlPresentation::canControl(item)); // may be switched back at once
    ASSERT_TRUE(state.startupActionResults().contains(agentID));
    EXPECT_EQ(state.startupActionResults().at(agentID).message,
              "Автозапуск отключён. Уже запущенный процесс продолжит работу.");

    // Switching back removes the old outcome at the start.
    control->gate.hold("switch");
    // Differs from the snapshot that could be controlled above only in its unknown state, so that
    // state alone must make canControl false below.
    control->setAnswer({{StartupAutostartState::unknown, StartupControlCapability::direct, {}, "r1"},
                        StartupChangeVerification::notConfirmed,
                        startupTexts::unconfirmed});
    state.setStartupEnabled(true, item);
    // Checked while the switch is still held, so the old message was removed by the request and
    // not replaced by the next answer.
    EXPECT_FALSE(state.startupActionResults().contains(agentID));
    control->gate.open("switch");
    fixture.settle();
    EXPECT_FALSE(StartupControlPresentation::canControl(state.systemItems().front()));
    EXPECT_EQ(state.startupActionResults().at(agentID).verification, StartupChangeVerification::notConfirmed);
}

TEST_F(AppStateStartupTest, LeavingForExtensionsDropsTheOutcome) {
    AppState& state = onStartup();
    control->gate.hold("switch");
    state.setStartupEnabled(false, state.systemItems().front());
    ASSERT_TRUE(control->gate.waitForCalls("switch", 1));
    state.navigate(Module::extensions);
    control->gate.open("switch");
    fixture.settle();
    // The busy mark is cleared although the startup list is no longer shown; otherwise it would
    // block later requests.
    EXPECT_EQ(state.startupBusyItemID(), std::nullopt);
    EXPECT_TRUE(state.startupActionResults().empty());
    // The cached startup list was dropped: coming back reads it again.
    const std::size_t loads = startupLoads();
    state.navigate(Module::startup);
    fixture.settle();
    EXPECT_EQ(startupLoads(), loads + 1);
}

// Unlike the previous test, the return to startup happens before the switch ends, so the load has
// to wait for it.
TEST_F(AppStateStartupTest, ComingBackDuringTheSwitchLoadsTheListWhenItEnds) {
    AppState& state = onStartup();
    control->gate.hold("switch");
    state.setStartupEnabled(false, state.systemItems().front());
    ASSERT_TRUE(control->gate.waitForCalls("switch", 1));
    state.navigate(Module::applications);
    // Counted after leaving and before coming back, so the one added load below belongs to the
    // return.
    const std::size_t loads = startupLoads();
    state.navigate(Module::startup);
    EXPECT_TRUE(state.systemItems().empty());
    EXPECT_FALSE(state.loading()); // nothing loads while the switch runs
    control->gate.open("switch");
    fixture.settle();
    EXPECT_EQ(state.startupBusyItemID(), std::nullopt);
    EXPECT_EQ(startupLoads(), loads + 1);
    EXPECT_EQ(state.systemItems().size(), 2u);
    // The list was read anew after the switch, so the outcome is not kept beside it.
    EXPECT_TRUE(state.startupActionResults().empty());
}

TEST_F(AppStateStartupTest, AListReadAgainMeanwhileDropsTheOutcome) {
    AppState& state = onStartup();
    control->gate.hold("switch");
    state.setStartupEnabled(false, state.systemItems().front());
    ASSERT_TRUE(control->gate.waitForCalls("switch", 1));
    // Another view presents a newer reading of the same file.
    state.presentSystemInventory({{agent(agentID, direct(StartupAutostartState::enabled, "r2"))}, {}});
    control->gate.open("switch");
    fixture.settle();
    // Had the late answer been applied, this would read disabled at "r1". The newer reading at
    // "r2" wins.
    EXPECT_EQ(state.systemItems().front().startupControl, direct(StartupAutostartState::enabled, "r2"));
    EXPECT_TRUE(state.startupActionResults().empty());
}

} // namespace
} // namespace sorvel
