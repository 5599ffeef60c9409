#include <QTest>

#include <gtest/gtest.h>
#include <state/AppStateFixture.hpp>
#include <sys/stat.h>

#include <app/state/SystemComponentsView.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/startup/StartupControlService.hpp>
#include <system/startup/SystemInventoryService.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

class NoClipboard final : public TextClipboard {
public:
    bool replaceText(const std::string&) override { return false; }
};

// The startup screen over the real inventory and the real startup control of a
// temporary home holding one launch agent. This system has no launch tool.
class SystemModulesScene : public ::testing::Test {
protected:
    SystemModulesScene() {
        const std::string home = fixture.applications.folder / "Home";
        agents = home + "/Library/LaunchAgents";
        makeFolders(agents);
        ::chmod(agents.c_str(), 0755);
        agentPath = agents + "/org.example.agent.plist";
        writeFile(agentPath, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "<key>Label</key><string>org.example.agent</string>\n</dict>\n</plist>\n");
        ::chmod(agentPath.c_str(), 0644);
        auto control = std::make_shared<StartupControlService>(std::make_shared<WorkspaceCommandRunner>(),
                                                               folderURL(home), ::getuid());
        fixture.control = control;
        fixture.systemModules =
            std::make_shared<SystemInventoryModules>(std::make_shared<SystemInventoryService>(
                SystemInventoryConfiguration({folderURL(agents)}, {}, 2000, false,
                                             folderURL(fixture.applications.folder / "Helpers"), true),
                control));
    }

    AppStateFixture fixture;
    std::string agents;
    std::string agentPath;
};

TEST_F(SystemModulesScene, WithoutTheLaunchToolTheAgentIsShownForReadingOnly) {
    if (entryExists("/bin/launchctl")) {
        GTEST_SKIP() << "this machine has a launch tool";
    }
    AppState& state = fixture.make();
    SystemComponentsView components(state, std::make_shared<NoClipboard>());
    fixture.modules->gate.hold("applications"); // the inventory waits for the applications
    state.navigate(Module::startup);
    Scene scene(QStringLiteral("SystemModulesView.qml"),
                {{"appState", sceneObject(&state)}, {"components", sceneObject(&components)}}, {900, 1100});
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("modulesLoading"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Проверка…"));
    EXPECT_FALSE(scene.find(QStringLiteral("modulesRefresh"))->isEnabled());
    fixture.modules->gate.open("applications");
    fixture.settle();
    scene.settle();

    EXPECT_FALSE(state.startupSwitchAvailable());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesTitle"))), QStringLiteral("Автозапуск"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Компонентов: 1"));
    EXPECT_EQ(scene.find(QStringLiteral("modulesNotice"))->property("details").toString(),
              QString::fromStdString(inventoryTexts::startupIntro));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesFooter"))),
              QStringLiteral("Только просмотр: автозапуск здесь не переключается"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("detailsName"))), QStringLiteral("org.example.agent"));
    EXPECT_TRUE(scene.find(QStringLiteral("startupPanel"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("panelState"))),
              QStringLiteral("Состояние автозапуска неизвестно"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("panelReason"))),
              QStringLiteral("Sorvel не управляет этим компонентом: безопасное переключение для него здесь "
                             "недоступно."));
    EXPECT_FALSE(scene.find(QStringLiteral("panelSwitch"))->isVisible());
    EXPECT_EQ(
        itemText(scene.find(QStringLiteral("panelNote"))),
        QStringLiteral("В этой системе Sorvel не переключает автозапуск: службы запуска этих компонентов "
                       "здесь нет."));
    // Settings-only, no revision.
    ASSERT_EQ(state.systemItems().size(), 1u);
    EXPECT_EQ(state.systemItems().front().startupControl.capability,
              StartupControlCapability::systemSettings);
    EXPECT_EQ(state.systemItems().front().startupControl.revision, std::nullopt);
    // No settings page exists here: no button leads to one.
    for (const QString& name : {QStringLiteral("Настройки ↗"), QStringLiteral("Настройки macOS ↗")}) {
        for (QQuickItem* item : scene.root()->findChildren<QQuickItem*>()) {
            EXPECT_NE(item->property("text").toString(), name);
        }
    }
    const QList<QQuickItem*> facts = scene.findAll(QStringLiteral("factValue"));
    ASSERT_EQ(facts.size(), 5);
    EXPECT_EQ(itemText(facts.back()), QString::fromStdString(agentPath));
    EXPECT_EQ(
        itemText(scene.find(QStringLiteral("detailsNote"))),
        QStringLiteral("Наличие компонента на диске не означает, что он активен. Системное разрешение и "
                       "автозапуск — отдельные состояния."));

    // A refused copy says so in the window's message.
    QQuickItem* copy = scene.find(QStringLiteral("copyComponentPath"));
    const QPointF at = copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2));
    ASSERT_LT(at.y(), 1100) << "the button lies on screen";
    scene.click(copy);
    scene.settle();
    EXPECT_EQ(state.message(), "Не удалось скопировать путь.");
    scene.saveScreenshots("startup-browser");
    scene.expectNoWarnings();
}

TEST_F(SystemModulesScene, ASearchWithoutMatchesShowsTheEmptyStateAndItsReset) {
    AppState& state = fixture.make();
    SystemComponentsView components(state, std::make_shared<NoClipboard>());
    state.navigate(Module::startup);
    fixture.settle();
    Scene scene(QStringLiteral("SystemModulesView.qml"),
                {{"appState", sceneObject(&state)}, {"components", sceneObject(&components)}}, {839, 640});
    scene.settle();
    components.setQuery(QStringLiteral("ничего такого"));
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("modulesEmpty"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesEmptyTitle"))), QStringLiteral("Ничего не найдено"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Компонентов: 0"));
    EXPECT_TRUE(scene.find(QStringLiteral("modulesClearSearch"))->isVisible());
    scene.click(QStringLiteral("modulesEmptyClear"));
    scene.settle();
    EXPECT_EQ(components.query(), QString());
    EXPECT_TRUE(components.hasSelection()); // the first group opens with its first item
    EXPECT_EQ(itemText(scene.find(QStringLiteral("detailsName"))), QStringLiteral("org.example.agent"));
    // A query of blanks shows the reset but lists everything.
    components.setQuery(QStringLiteral("   "));
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("modulesClearSearch"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Компонентов: 1"));
    scene.expectNoWarnings();
}

} // namespace
} // namespace sorvel::test
