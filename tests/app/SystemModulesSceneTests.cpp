/*
 * Runs the startup screen's QML over an application state whose inventory is read from a temporary
 * home, and compares the texts, selection and row geometry it shows with what lies on disk. The
 * fixture's constructor writes the files and puts the services in place; a test may still add
 * applications or swap services until it calls make(), which gives it the state. After that the
 * background work is settled before the scene, so that the scene draws finished data. Free helpers
 * turn the list's delegates into an ordered list of rows and check how those form cards. The last
 * test feeds 300 invented items instead and counts the delegates made.
 */
#include <QFontMetricsF>
#include <QTest>
#include <algorithm>
#include <set>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>
#include <sys/stat.h>

#include <app/state/system/SystemComponentsView.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/startup/StartupControlService.hpp>
#include <system/startup/SystemInventoryService.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// Refuses each copy, which drives the copy button into its failure path. The first test reads the
// resulting message; the others need a clipboard just to construct the view.
class NoClipboard final : public TextClipboard {
public:
    bool replaceText(const std::string&) override { return false; }
};

// The startup screen over the real inventory and the real startup control of a
// temporary home holding one launch agent. This system has no launch tool.
class SystemModulesScene : public ::testing::Test {
protected:
    // Runs before the test body, so the services set here are in place when the test calls make().
    // The files come first and the inventory over them second.
    SystemModulesScene() {
        const std::string home = fixture.applications.folder / "Home";
        agents = home + "/Library/LaunchAgents";
        // The mode is set apart from the making of the folder, so it is 0755 whatever umask the
        // test runs under. The property list below gets its 0644 the same way.
        makeFolders(agents);
        ::chmod(agents.c_str(), 0755);
        agentPath = agents + "/org.example.agent.plist";
        // The label equals the file's name without its extension, so a test that expects
        // "org.example.agent" does not tell which of the two the screen took.
        writeFile(agentPath, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "<key>Label</key><string>org.example.agent</string>\n</dict>\n</plist>\n");
        ::chmod(agentPath.c_str(), 0644);
        // One control object goes both to the fixture and to the inventory below, so the state and
        // the listed items rest on the same instance. It gets the temporary home and the user the
        // test runs as.
        auto control = std::make_shared<StartupControlService>(std::make_shared<WorkspaceCommandRunner>(),
                                                               folderURL(home), ::getuid());
        fixture.control = control;
        // The temporary agents folder is the one folder in the first list, which keeps this
        // machine's own agents out of the counts the tests compare.
        fixture.systemModules =
            std::make_shared<SystemInventoryModules>(std::make_shared<SystemInventoryService>(
                SystemInventoryConfiguration({folderURL(agents)}, {}, 2000, false,
                                             folderURL(fixture.applications.folder / "Helpers"), true),
                control));
    }

    AppStateFixture fixture;
    std::string agents;
    // The first test expects this path as the last fact of the details.
    std::string agentPath;
};

// An item of that name anywhere below `item`.
QQuickItem* below(QQuickItem* item, const QString& name) {
    // The search goes depth first and leaves out `item` itself. A match deep under the first child
    // therefore wins over a second child that bears the name directly.
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name) {
            return child;
        }
        // A null result means that nothing below bears the name. Callers use this to tell row
        // kinds apart: a group's header row has no "itemName".
        if (QQuickItem* found = below(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The list's rows on screen, top to bottom: a pooled delegate is hidden, and that
// of a row just removed, no longer drawn, waits with the index -1 for the view.
QList<QQuickItem*> listedRows(Scene& scene) {
    // The view parents its delegates to its content item, not to itself, so the rows have to be
    // looked up there.
    auto* content = scene.find(QStringLiteral("componentList"))->property("contentItem").value<QQuickItem*>();
    QList<QQuickItem*> rows;
    for (QQuickItem* child : content->childItems()) {
        // An item without an `index` property reads as 0 here and passes this test, so the name
        // prefixes are needed to keep other children of the content item out.
        if (child->isVisible() && child->property("index").toInt() >= 0 &&
            (child->objectName().startsWith(QStringLiteral("groupRow")) ||
             child->objectName().startsWith(QStringLiteral("itemRow")))) {
            rows.append(child);
        }
    }
    // The order of the children says nothing about their place, since a reused delegate keeps its
    // position among them while it moves on screen. Sorting by y gives the order a user sees.
    std::ranges::sort(rows, {}, &QQuickItem::y);
    return rows;
}

// Reads which part of its card each row draws, in the order given. An open group with one item
// followed by a closed group gives "top", "bottom", "whole".
QStringList cardParts(const QList<QQuickItem*>& rows) {
    QStringList parts;
    for (QQuickItem* row : rows) {
        parts.append(below(row, QStringLiteral("cardSegment"))->property("part").toString());
    }
    return parts;
}

// The rows lie flush, each drawing its part of its group's card: the card starts 12
// below the previous group (the first one 16 below the list's top), its surface shows corners and edges only
// where the card starts or ends, the rule lies under an open header, and the rows stand 6 in from the card's
// sides, 4 below the rule, 2 apart and 4 above the card's bottom.
void expectOneCardPerGroup(const QList<QQuickItem*>& rows) {
    // A failed ASSERT leaves just this helper and the calling test goes on. The check must come
    // first because front() needs a row.
    ASSERT_FALSE(rows.isEmpty());
    // A row's parent is the content item and the parent of that is the list. Measuring against the
    // list takes the scroll position in, so the list has to stand at its top here.
    QQuickItem* list = rows.front()->parentItem()->parentItem();
    // The header row's segment starts 12 inside its row, so 16 from the list's top means that the
    // row itself starts at 4.
    EXPECT_DOUBLE_EQ(below(rows.front(), QStringLiteral("cardSegment"))->mapToItem(list, QPointF()).y(), 16);
    for (qsizetype at = 0; at < rows.size(); ++at) {
        QQuickItem* row = rows[at];
        const std::string name = row->objectName().toStdString();
        const bool group = row->objectName().startsWith(QStringLiteral("groupRow"));
        QQuickItem* segment = below(row, QStringLiteral("cardSegment"));
        QQuickItem* surface = below(segment, QStringLiteral("cardSurface"));
        const QString part = segment->property("part").toString();
        // The space between two cards lies inside the header's row, as the segment's offset, so
        // there is no gap between rows even where a new card begins. The last row has no neighbour
        // to compare with.
        if (at + 1 < rows.size()) {
            EXPECT_DOUBLE_EQ(row->y() + row->height(), rows[at + 1]->y())
                << name << " lies flush on the next";
        }
        // A closed group is "whole" and both starts and ends its card. An open header is "top" and
        // only starts it, and a "middle" row does neither.
        const bool starts = part == "whole" || part == "top";
        const bool ends = part == "whole" || part == "bottom";
        // A card starts exactly at a group's header: an item row that claimed "top" or "whole"
        // would fail here, and so would a header that claimed "middle" or "bottom".
        EXPECT_EQ(starts, group) << name;
        EXPECT_DOUBLE_EQ(segment->y(), group ? 12 : 0) << name;
        // The segment reaches the row's lower edge, so the 12 above a header is the one part of a
        // row left outside its card.
        EXPECT_DOUBLE_EQ(segment->y() + segment->height(), row->height()) << name;
        // Where the card goes on into a neighbouring row, the surface's edge must not coincide
        // with the segment's edge, or a border and round corners would show in the middle of the
        // card.
        EXPECT_EQ(surface->y() == 0, starts) << name << ": the surface's top shows only at the card's start";
        EXPECT_EQ(surface->y() + surface->height() == segment->height(), ends)
            << name << ": its bottom only at the card's end";
        // The two checks above compare numbers alone. Clipping is what keeps a surface that
        // reaches past its row from painting over the next one.
        EXPECT_TRUE(below(row, QStringLiteral("cardSlice"))->clip()) << name;
        if (group) {
            QQuickItem* header = below(row, QStringLiteral("groupHeader"));
            QQuickItem* rule = below(row, QStringLiteral("groupRule"));
            // A closed group has no rows for the rule to divide from the header, so the rule is
            // hidden there.
            EXPECT_EQ(rule->isVisible(), part == "top") << name;
            EXPECT_DOUBLE_EQ(header->y(), segment->y()) << name;
            if (part == "top") {
                // The rule follows the header directly and ends the row, so the first item's row
                // begins right below the rule and its button's offset of 4 is the distance to it.
                EXPECT_DOUBLE_EQ(rule->y(), header->y() + header->height()) << name;
                EXPECT_DOUBLE_EQ(rule->y() + rule->height(), row->height()) << name;
            }
            // The checks below concern item rows, which have a button in place of a header.
            continue;
        }
        QQuickItem* button = below(row, QStringLiteral("itemButton"));
        // Needs a group's header as the first row, because an item row at position 0 would have no
        // row before it.
        const bool followsHeader = rows[at - 1]->objectName().startsWith(QStringLiteral("groupRow"));
        EXPECT_DOUBLE_EQ(button->x(), 6) << name;
        // The 12 is the inset of 6 on the left and the same on the right.
        EXPECT_DOUBLE_EQ(button->width(), row->width() - 12) << name;
        // The gap between two items belongs to the lower one: it starts its button 2 down, while
        // the row above leaves nothing below its own.
        EXPECT_DOUBLE_EQ(button->y(), followsHeader ? 4 : 2) << name;
        // A row inside the card ends with its button, as the next row brings the gap. The last row
        // has none after it and adds the card's 4 itself.
        EXPECT_DOUBLE_EQ(row->height() - button->y() - button->height(), ends ? 4 : 0) << name;
    }
}

TEST_F(SystemModulesScene, WithoutTheLaunchToolTheAgentIsShownForReadingOnly) {
    // The texts expected below are those of a system without the tool, so a machine that has it
    // cannot run this test.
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
    // These states exist just while the gate is held, so they are read before it opens.
    EXPECT_TRUE(scene.find(QStringLiteral("modulesLoading"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Проверка…"));
    EXPECT_FALSE(scene.find(QStringLiteral("modulesRefresh"))->isEnabled());
    fixture.modules->gate.open("applications");
    // The order matters: the state has to finish loading before the scene is given time to take up
    // the result. The other way round the scene could still show the loading texts.
    fixture.settle();
    scene.settle();

    EXPECT_FALSE(state.startupSwitchAvailable());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesTitle"))), QStringLiteral("Автозапуск"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Компонентов: 1"));
    EXPECT_EQ(scene.find(QStringLiteral("modulesNotice"))->property("details").toString(),
              QString::fromStdString(inventoryTexts::startupIntro));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesFooter"))),
              QStringLiteral("Только просмотр: автозапуск здесь не переключается"));
    // Nothing was clicked: the sole agent is selected because the first group opens with its first
    // item.
    EXPECT_EQ(itemText(scene.find(QStringLiteral("detailsName"))), QStringLiteral("org.example.agent"));
    EXPECT_TRUE(scene.find(QStringLiteral("startupPanel"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("panelState"))),
              QStringLiteral("Состояние автозапуска неизвестно"));
    EXPECT_EQ(itemText(scene.find(QStringLiteral("panelReason"))),
              QStringLiteral("Sorvel не управляет этим компонентом: безопасное переключение для него здесь "
                             "недоступно."));
    // The panel itself stays visible with its state and reason, and just the switch is gone, so
    // the user still learns why nothing can be switched.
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
        // The walk takes in hidden items too, so a button that is merely invisible would fail as
        // well. An item without a text reads as an empty string and passes.
        for (QQuickItem* item : scene.root()->findChildren<QQuickItem*>()) {
            EXPECT_NE(item->property("text").toString(), name);
        }
    }
    const QList<QQuickItem*> facts = scene.findAll(QStringLiteral("factValue"));
    // The size is asserted first because back() needs an element.
    ASSERT_EQ(facts.size(), 5);
    EXPECT_EQ(itemText(facts.back()), QString::fromStdString(agentPath));
    EXPECT_EQ(
        itemText(scene.find(QStringLiteral("detailsNote"))),
        QStringLiteral("Наличие компонента на диске не означает, что он активен. Системное разрешение и "
                       "автозапуск — отдельные состояния."));

    // A refused copy says so in the window's message.
    QQuickItem* copy = scene.find(QStringLiteral("copyComponentPath"));
    // The middle of the button is mapped into the window's coordinates, since a click at a point
    // below the 1100 high window would reach nothing.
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
    // The inventory is complete before the scene is made, so this test begins with the finished
    // list and not with the loading state.
    fixture.settle();
    Scene scene(QStringLiteral("SystemModulesView.qml"),
                {{"appState", sceneObject(&state)}, {"components", sceneObject(&components)}}, {839, 640});
    scene.settle();
    components.setQuery(QStringLiteral("ничего такого"));
    scene.settle();
    EXPECT_TRUE(scene.find(QStringLiteral("modulesEmpty"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesEmptyTitle"))), QStringLiteral("Ничего не найдено"));
    // The count is that of the matches and not of the inventory, which still holds the agent.
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Компонентов: 0"));
    EXPECT_TRUE(scene.find(QStringLiteral("modulesClearSearch"))->isVisible());
    // This is the empty state's own button. The search field's reset, checked in the line above,
    // is a separate item.
    scene.click(QStringLiteral("modulesEmptyClear"));
    scene.settle();
    EXPECT_EQ(components.query(), QString());
    EXPECT_TRUE(components.hasSelection()); // the first group opens with its first item
    EXPECT_EQ(itemText(scene.find(QStringLiteral("detailsName"))), QStringLiteral("org.example.agent"));
    // A query of blanks shows the reset but lists everything.
    components.setQuery(QStringLiteral("   "));
    scene.settle();
    // The reset follows the text as typed, whereas the filter passes over blanks. Three blanks
    // therefore show the button and still list the one component.
    EXPECT_TRUE(scene.find(QStringLiteral("modulesClearSearch"))->isVisible());
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Компонентов: 1"));
    scene.expectNoWarnings();
}

TEST_F(SystemModulesScene, EachOwnerGroupReadsAsOneCardAroundItsHeaderAndItsRows) {
    // Two login items in one installed bundle form its group beside the agent's own.
    const std::string telegram = fixture.addApplication("Telegram", "org.telegram.desktop");
    // Login items lie inside the application's own bundle, and that is what places them in the
    // group titled "Telegram".
    const std::string loginItems = telegram + "/Contents/Library/LoginItems";
    makeFolders(loginItems);
    // Neither word has a place inside it where a line should break, so the space between the two
    // is the one proper break.
    const QString firstWord = QStringLiteral("TelegramDesktopLoginItemHelperService");
    const QString secondWord = QStringLiteral("TelegramDesktopBackgroundAgent");
    const QString longName = firstWord + " " + secondWord;
    makeBundle(loginItems + "/Launcher.app", "org.telegram.desktop.launcher", longName.toStdString());
    makeBundle(loginItems + "/Helper.app", "org.telegram.desktop.helper", "Telegram Helper");
    AppState& state = fixture.make();
    SystemComponentsView components(state, std::make_shared<NoClipboard>());
    state.navigate(Module::startup);
    fixture.settle();
    Scene scene(QStringLiteral("SystemModulesView.qml"),
                {{"appState", sceneObject(&state)}, {"components", sceneObject(&components)}}, {900, 1100});
    scene.settle();
    EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Компонентов: 3"));

    // The first group opens with its first item; the other is a whole card of its own.
    QList<QQuickItem*> rows = listedRows(scene);
    // Two rows come from the open agent's group and one from the closed bundle's. The assertion
    // also guards rows[2], which is used below.
    ASSERT_EQ(cardParts(rows), (QStringList{"top", "bottom", "whole"}));
    EXPECT_EQ(itemText(below(rows[0], QStringLiteral("groupTitle"))), QStringLiteral("org.example.agent"));
    EXPECT_EQ(itemText(below(rows[2], QStringLiteral("groupTitle"))), QStringLiteral("Telegram"));
    expectOneCardPerGroup(rows);

    // Opening the bundle's group makes its header the card's top and its last row the bottom.
    scene.click(below(rows[2], QStringLiteral("groupHeader")));
    // The rows are read again after a click, since the view may have made, moved or reused
    // delegates and the old list no longer describes the screen.
    rows = listedRows(scene);
    // Opening the second group does not close the first: its two rows stay and the bundle's header
    // now has two items under it, five rows in all.
    ASSERT_EQ(cardParts(rows), (QStringList{"top", "bottom", "top", "middle", "bottom"}));
    EXPECT_EQ(components.listModel().selection().selectedID, state.systemItems().front().id)
        << "opening a group leaves the selection";
    expectOneCardPerGroup(rows);

    // A name wraps between its words while each word fits on a line.
    QQuickItem* name = nullptr;
    // Header rows have no name item, so the result of below() is tested before its text is read.
    for (QQuickItem* row : rows) {
        QQuickItem* text = below(row, QStringLiteral("itemName"));
        if (text && itemText(text) == longName) {
            name = text;
        }
    }
    ASSERT_NE(name, nullptr);
    // The widths come from the item's own font, so the conditions below hold for whatever font
    // this machine draws with.
    const QFontMetricsF metrics(name->property("font").value<QFont>());
    const qreal widestWord =
        std::max(metrics.horizontalAdvance(firstWord), metrics.horizontalAdvance(secondWord));
    // Both conditions make the wrapping checks mean something. A name that fits on one line would
    // never wrap. With less than 20 to spare, a line broken inside a word could hardly be told
    // from one that ends with it.
    ASSERT_GT(metrics.horizontalAdvance(longName), name->width()) << "the name needs two lines";
    ASSERT_LT(widestWord + 20, name->width()) << "a break inside a word would fill the first line";
    EXPECT_EQ(name->property("lineCount").toInt(), 2);
    // A line filled up to a break inside a word would be about as wide as the item, more than 20
    // past the widest word, and fail here. The 1 allows for rounding.
    EXPECT_LE(name->property("contentWidth").toReal(), widestWord + 1) << "a line ends at a word's end";
    scene.saveScreenshots("startup-groups");

    // Closing the first group leaves a whole card at the top of the list.
    scene.click(below(rows[0], QStringLiteral("groupHeader")));
    rows = listedRows(scene);
    // The agent's two rows shrink to a single closed header, and the bundle's three rows move up
    // unchanged.
    ASSERT_EQ(cardParts(rows), (QStringList{"whole", "top", "middle", "bottom"}));
    expectOneCardPerGroup(rows);
    scene.expectNoWarnings();
}

// The details' button shows the selected component in the file manager; the
// screen's refresh reads the list again and keeps what the user selected; a new
// showing of the screen starts with no search and the first group's first item.
TEST_F(SystemModulesScene, TheDetailsRevealARefreshKeepsTheSelectionANewShowingStartsFresh) {
    const std::string telegram = fixture.addApplication("Telegram", "org.telegram.desktop");
    const std::string loginItems = telegram + "/Contents/Library/LoginItems";
    makeFolders(loginItems);
    makeBundle(loginItems + "/Helper.app", "org.telegram.desktop.helper", "Telegram Helper");
    AppState& state = fixture.make();
    SystemComponentsView components(state, std::make_shared<NoClipboard>());
    state.navigate(Module::startup);
    fixture.settle();
    // Kept outside the block because it is compared again after the first scene is gone.
    std::string helperID;
    {
        // The block's end destroys the scene, which stands for leaving the section. The state and
        // the view model live on, so whatever is reset later is reset by the new showing.
        Scene scene(QStringLiteral("SystemModulesView.qml"),
                    {{"appState", sceneObject(&state)}, {"components", sceneObject(&components)}},
                    {900, 1100});
        scene.settle();
        QList<QQuickItem*> rows = listedRows(scene);
        ASSERT_EQ(cardParts(rows), (QStringList{"top", "bottom", "whole"}));
        scene.click(below(rows[2], QStringLiteral("groupHeader")));
        rows = listedRows(scene);
        // The agent's header and item come first, then the bundle's header and the helper, which
        // makes rows[3] the helper.
        ASSERT_EQ(rows.size(), 4);
        scene.click(below(rows[3], QStringLiteral("itemButton")));
        ASSERT_EQ(itemText(scene.find(QStringLiteral("detailsName"))), QStringLiteral("Telegram Helper"));
        helperID = components.listModel().selection().selectedID.value_or("");

        scene.click(QStringLiteral("revealComponent"));
        // The request to the file manager is given time to get through before its record is read.
        fixture.settle();
        const std::vector<URL> revealed = fixture.desktop->revealed();
        ASSERT_EQ(revealed.size(), 1u);
        EXPECT_EQ(URL::fileURL(revealed.front().path(), false).path(), loginItems + "/Helper.app");

        // Another agent appears on disk; the refresh lists it, the helper stays selected.
        writeFile(agents + "/org.example.second.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                  "<key>Label</key><string>org.example.second</string>\n</dict>\n</plist>\n");
        // The file was written after the first inventory, so the count can rise from 2 to 3
        // through this refresh alone.
        scene.click(QStringLiteral("modulesRefresh"));
        fixture.settle();
        scene.settle();
        EXPECT_EQ(itemText(scene.find(QStringLiteral("modulesCount"))), QStringLiteral("Компонентов: 3"));
        // The selection is compared by its identifier, as a row's position can change when a group
        // is added.
        EXPECT_EQ(components.listModel().selection().selectedID, helperID);
        EXPECT_EQ(itemText(scene.find(QStringLiteral("detailsName"))), QStringLiteral("Telegram Helper"));
        // Leaves a search behind, so that the new showing below has something to clear.
        components.setQuery(QStringLiteral("helper"));
        scene.settle();
        scene.expectNoWarnings();
    }
    // The section left and entered again makes the screen anew.
    Scene again(QStringLiteral("SystemModulesView.qml"),
                {{"appState", sceneObject(&state)}, {"components", sceneObject(&components)}}, {900, 1100});
    again.settle();
    EXPECT_EQ(components.query(), QString());
    // The helper must no longer be selected. The name below then pins the selection to the first
    // group's item.
    EXPECT_NE(components.listModel().selection().selectedID, helperID);
    EXPECT_EQ(itemText(again.find(QStringLiteral("detailsName"))), QStringLiteral("org.example.agent"));
    again.expectNoWarnings();
}

TEST_F(SystemModulesScene, AKeystrokeInTheSearchReusesTheListsRows) {
    // Many one-item groups: a search moves hundreds of rows, and the view should fill
    // its window from the rows it has.
    SystemInventory inventory;
    // Each item gets an owner of its own, which gives 300 groups of one item.
    for (int index = 0; index < 300; ++index) {
        const std::string path =
            "/home/u/Library/LaunchAgents/org.example.agent" + std::to_string(index) + ".plist";
        inventory.items.push_back(SystemItem::make(
            path, URL::fileURL(path), "org.example.agent" + std::to_string(index),
            SystemItemKind::launchAgent, "Owner " + std::to_string(index),
            "org.example.owner" + std::to_string(index), SystemItemStatus::unknown, std::nullopt));
    }
    // Must come before make(). Without the modules that read the disk, the state takes its items
    // from the inventory set in the next line.
    fixture.systemModules = nullptr;
    fixture.inventory->set(inventory, {});
    AppState& state = fixture.make();
    SystemComponentsView components(state, std::make_shared<NoClipboard>());
    state.navigate(Module::startup);
    fixture.settle();
    Scene scene(QStringLiteral("SystemModulesView.qml"),
                {{"appState", sceneObject(&state)}, {"components", sceneObject(&components)}}, {900, 800});
    scene.settle();
    // "agent1" fits the indexes 1, 10 to 19 and 100 to 199, which are 111 groups, and "agent" fits
    // all 300. Each switch between them takes out or brings back 189 groups.
    const QString queries[] = {QStringLiteral("agent1"), QStringLiteral("agent")};
    for (const QString& query : queries) { // the rows of both lists made once
        components.setQuery(query);
        scene.settle();
    }
    auto* content = scene.find(QStringLiteral("componentList"))->property("contentItem").value<QQuickItem*>();
    // Delegates seen so far, by address. A child of the content item that is not in here counts as
    // newly made.
    std::set<QQuickItem*> known;
    const QObject watch; // goes before `known`, and its connections with it
    const auto learn = [&] {
        int made = 0;
        for (QQuickItem* child : content->childItems()) {
            // insert() reports true just for an address not yet known, so a reused delegate adds
            // nothing to the count.
            if (known.insert(child).second) {
                ++made;
                // A destroyed row has to leave the set: a new row could get the same address and
                // pass for a known one. The scene is declared earlier and outlives the set, so
                // without `watch` to end the connections its last rows would reach into a set
                // already gone.
                QObject::connect(child, &QObject::destroyed, &watch, [&known, child] { known.erase(child); });
            }
        }
        return made;
    };
    // The first call records the rows present after the warm-up, and its count is dropped on
    // purpose.
    learn();
    int made = 0;
    // The warm-up ended with "agent", so round 0 already changes the list, as does each later one.
    // Round 7 ends with "agent" again, where the closed group 0 stands before the open group 1.
    for (int keystroke = 0; keystroke < 8; ++keystroke) {
        components.setQuery(queries[keystroke % 2]);
        scene.settle();
        // A frame is drawn before counting, so that rows the view makes only while drawing are
        // counted too.
        scene.grab();
        made += learn();
    }
    EXPECT_EQ(made, 0) << "rows made anew over eight keystrokes";
    // The selection stayed on the first item of "agent1", whose group stays open.
    EXPECT_EQ(cardParts(listedRows(scene)).mid(0, 3), (QStringList{"whole", "top", "bottom"}));
    scene.expectNoWarnings();
}

} // namespace
} // namespace sorvel::test
