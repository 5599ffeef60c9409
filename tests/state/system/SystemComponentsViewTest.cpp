/*
 * Tests the view model of the startup and extensions screens over an application state, with test
 * doubles for the clipboard and the switching service and a preset inventory. The fixture installs
 * the doubles, shown() builds the state and the view and brings one agent on screen, and the tests
 * then call its actions and read its texts back. Work started by an action gets its time to finish
 * in fixture.settle(), so a test settles before it looks at the calls the control received.
 */
#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/state/system/SystemComponentsView.hpp>
#include <system/startup/StartupControlService.hpp>

namespace sorvel {
namespace {

// A clipboard that holds what it was given, or refuses every write and keeps its
// old text.
class HeldClipboard final : public TextClipboard {
public:
    bool replaceText(const std::string& text) override {
        // The refusal comes before held is touched, so a failed write leaves the old text in
        // place.
        if (refuses) {
            return false;
        }
        held = text;
        return true;
    }
    bool refuses = false;
    std::string held = "старое";
};

// Counts switches and answers a confirmed change of the state asked for.
class CountingControl final : public StartupControlServicing {
public:
    std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>&,
                                                          std::stop_token) override {
        return {};
    }
    StartupControlResult setEnabled(bool enabled, const SystemItem& item, std::stop_token) override {
        // Guards calls against a switch arriving on another thread than the one reading taken(),
        // which returns a copy for the same reason.
        const std::lock_guard lock(m_mutex);
        calls.push_back((enabled ? "on " : "off ") + item.id);
        // Starts from the item's own snapshot and replaces the state alone; the capability and the
        // "r1" given in agent() come back unchanged.
        StartupControlSnapshot snapshot = item.startupControl;
        snapshot.state = enabled ? StartupAutostartState::enabled : StartupAutostartState::disabled;
        return {snapshot, StartupChangeVerification::confirmed,
                enabled ? startupTexts::enabledConfirmed : startupTexts::disabledConfirmed};
    }
    bool canSwitch() const override { return switchable; }
    std::vector<std::string> taken() {
        const std::lock_guard lock(m_mutex);
        return calls;
    }

    bool switchable = true;

private:
    std::mutex m_mutex;
    std::vector<std::string> calls;
};

const std::string agentPath = "/home/u/Library/LaunchAgents/org.example.agent.plist";

SystemItem agent(StartupAutostartState state) {
    // The path serves as the id too, which is why the control's records read "off " followed by
    // the path.
    return SystemItem::make(agentPath, URL::fileURL(agentPath), "org.example.agent",
                            SystemItemKind::launchAgent, std::nullopt, std::nullopt,
                            SystemItemStatus::unknown, std::nullopt,
                            {state, StartupControlCapability::direct, std::nullopt, "r1"});
}

class SystemComponentsViewTest : public ::testing::Test {
protected:
    SystemComponentsViewTest() {
        // The control and the inventory are in place before shown() calls fixture.make().
        fixture.control = control;
        fixture.inventory->set({{agent(StartupAutostartState::enabled)}, {}},
                               {{agent(StartupAutostartState::enabled)}, {}});
    }

    // Change the doubles before calling this. The view is created before the navigation and told
    // it is shown only after the state has settled, so the tests start with the agent listed and
    // selected. A second call would replace the view and leave the earlier reference dangling.
    SystemComponentsView& shown(Module module = Module::startup) {
        AppState& state = fixture.make();
        view = std::make_unique<SystemComponentsView>(state, clipboard);
        state.navigate(module);
        fixture.settle();
        view->shown();
        return *view;
    }

    std::shared_ptr<CountingControl> control = std::make_shared<CountingControl>();
    std::shared_ptr<HeldClipboard> clipboard = std::make_shared<HeldClipboard>();
    test::AppStateFixture fixture;
    // Declared last, so it is destroyed first, while the fixture that made its state still exists.
    std::unique_ptr<SystemComponentsView> view;
};

TEST_F(SystemComponentsViewTest, CopyingThePathReplacesTheClipboardOrSaysItFailed) {
    SystemComponentsView& components = shown();
    ASSERT_TRUE(components.hasSelection());
    components.copySelectedPath();
    EXPECT_EQ(clipboard->held, agentPath);
    EXPECT_EQ(fixture.state->message(), std::nullopt);

    clipboard->refuses = true;
    // The first copy left the path here; without the reset, the check below could not tell a
    // refused write from a repeated one.
    clipboard->held = "старое";
    components.copySelectedPath();
    EXPECT_EQ(clipboard->held, "старое"); // never emptied first
    EXPECT_EQ(fixture.state->message(), "Не удалось скопировать путь.");
}

TEST_F(SystemComponentsViewTest, DisablingAsksOnceAndSwitchesTheItemAsShown) {
    SystemComponentsView& components = shown();
    ASSERT_TRUE(components.showsSwitch());
    EXPECT_EQ(components.switchTitle(), "Отключить автозапуск");
    components.switchSelected();
    EXPECT_TRUE(components.confirming());
    EXPECT_EQ(components.confirmingLabel(), "Label: org.example.agent");
    EXPECT_EQ(components.confirmingPath(), QString::fromStdString(agentPath));
    fixture.settle();
    // Checked after settling, so an empty list means that nothing was sent, not that it is still
    // on its way.
    EXPECT_TRUE(control->taken().empty());
    components.cancelDisable();
    EXPECT_FALSE(components.confirming());
    fixture.settle();
    EXPECT_TRUE(control->taken().empty());

    components.switchSelected();
    components.confirmDisable();
    components.confirmDisable(); // a second press after the sheet closed does nothing
    fixture.settle();
    EXPECT_EQ(control->taken(), std::vector<std::string>{"off " + agentPath});
    EXPECT_EQ(components.stateText(), "Автозапуск отключён");
    EXPECT_TRUE(components.hasResult());
    EXPECT_EQ(components.resultTitle(), "Автозапуск отключён");
    EXPECT_EQ(components.resultMessage(), "Автозапуск отключён. Уже запущенный процесс продолжит работу.");
    EXPECT_EQ(components.resultColor(), 0xA9E8C3);

    // Switching on needs no confirmation.
    EXPECT_EQ(components.switchTitle(), "Включить автозапуск");
    // The control's answer left the item disabled, so the same call now asks for "on".
    components.switchSelected();
    EXPECT_FALSE(components.confirming());
    fixture.settle();
    EXPECT_EQ(control->taken().size(), 2u);
    EXPECT_EQ(components.stateText(), "Автозапуск включён");
}

TEST_F(SystemComponentsViewTest, WithoutTheLaunchToolNothingIsOfferedAndTheTextsSaySo) {
    control->switchable = false;
    SystemComponentsView& components = shown();
    EXPECT_FALSE(components.showsSwitch());
    // Called although no switch is offered: the view itself has to ignore it, neither opening the
    // confirmation nor reaching the control.
    components.switchSelected();
    EXPECT_FALSE(components.confirming());
    EXPECT_EQ(components.actionNote(),
              "В этой системе Sorvel не переключает автозапуск: службы запуска этих компонентов здесь нет.");
    EXPECT_EQ(
        components.noticeDetails(),
        "Это инвентаризация доступных мест, а не полный реестр системы. В этой системе Sorvel автозапуск не "
        "переключает. Наличие файла не означает, что процесс работает.");
    EXPECT_EQ(components.footer(), "Только просмотр: автозапуск здесь не переключается");
    fixture.settle();
    EXPECT_TRUE(control->taken().empty());
}

TEST_F(SystemComponentsViewTest, ExtensionsShowNoPanelAndTheirOwnTexts) {
    SystemComponentsView& components = shown(Module::extensions);
    EXPECT_TRUE(components.hasSelection());
    EXPECT_FALSE(components.showsPanel());
    EXPECT_EQ(components.title(), "Расширения");
    EXPECT_EQ(components.badgeText(), "Статус неизвестен");
    EXPECT_EQ(components.footer(), "Управление расширениями здесь недоступно");
    EXPECT_EQ(components.note(),
              "Наличие компонента на диске не означает, что он активен. Разрешениями и запуском "
              "управляет система.");
    EXPECT_EQ(components.countText(), "Компонентов: 1");
    // Matches nothing, so the selection goes along with the rows.
    components.setQuery(QStringLiteral("нет такого"));
    EXPECT_EQ(components.content(), "empty");
    EXPECT_TRUE(components.searching());
    EXPECT_FALSE(components.hasSelection());
}

} // namespace
} // namespace sorvel
