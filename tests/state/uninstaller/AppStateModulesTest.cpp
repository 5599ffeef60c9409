/*
 * Drives AppState through its modules and checks what each switch loads, what it brings back from
 * a cache, and which selection, sort order, message and warnings it lands on. A test takes a state
 * from the fixture, acts on it with navigate, refresh or changeModule, and calls settle to let the
 * started work finish. Expectations placed between an action and settle check what the action
 * itself has already changed; those after settle check the loaded result. Gates on the module,
 * inventory and history sources record calls by name, so loads can be counted, and can hold a call
 * back, so a test decides which load ends first.
 */
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>
#include <sys/stat.h>

namespace sorvel {
namespace {

using test::folderURL;

// GoogleTest builds a new instance for each test, so the applications on disk and the gates' call
// counts start afresh and tests can expect absolute numbers of calls.
class AppStateModulesTest : public ::testing::Test {
protected:
    // Alpha, Beta and Gamma are already in name order, which is the default sort; the tests rely
    // on Alpha being the first application and so the default selection.
    AppStateModulesTest() {
        fixture.addApplication("Alpha", "org.example.alpha");
        fixture.addApplication("Beta", "org.example.beta");
        fixture.addApplication("Gamma", "org.example.gamma");
        // Leftovers of an application that is gone.
        fixture.applications.libraryEntry("Caches", "org.example.gone", true);
        // Belongs to a second identifier, so the leftovers hold two groups and "the first visible
        // group" is a real choice between them.
        fixture.applications.libraryEntry("Logs", "org.example.old", true);
    }

    // The state after its first complete refresh. One "applications" call is already recorded by
    // then, so counts in tests that start here begin at 1, not 0.
    AppState& loaded() {
        AppState& state = fixture.make();
        state.refresh();
        fixture.settle();
        return state;
    }

    // Counts by prefix: rfind with position 0 matches only at the start of a call, so "related"
    // would count "related Alpha". The list is copied first, and the count runs over that one
    // snapshot.
    std::size_t calls(const test::CallGate& gate, const std::string& kind) {
        const auto all = gate.calls();
        return static_cast<std::size_t>(
            std::ranges::count_if(all, [&](const std::string& call) { return call.rfind(kind, 0) == 0; }));
    }

    // An application's ID is the path of its bundle, without a trailing slash; it has to match the
    // scanned ID character for character to be usable with select and as a key of selections.
    std::string idOf(const std::string& name) {
        return fixture.applications.systemRoot() + "/" + name + ".app";
    }

    test::AppStateFixture fixture;
};

TEST_F(AppStateModulesTest, StartsEmptyAndLoadsTheApplicationsOnRefresh) {
    AppState& state = fixture.make();
    EXPECT_EQ(state.module(), Module::applications);
    EXPECT_EQ(state.sort(), SortOrder::name);
    EXPECT_TRUE(state.ascending());
    EXPECT_FALSE(state.loading());
    EXPECT_FALSE(state.hasModuleContent());
    EXPECT_TRUE(state.apps().empty());
    EXPECT_TRUE(fixture.modules->gate.calls().empty()); // nothing starts in the constructor

    state.refresh();
    // The flag is up as soon as refresh returns, before any result has arrived.
    EXPECT_TRUE(state.loading());
    fixture.settle();
    EXPECT_FALSE(state.loading());
    EXPECT_TRUE(state.hasModuleContent());
    EXPECT_TRUE(state.inventoryIsComplete());
    EXPECT_EQ(test::namesOf(state.apps()), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    // Nothing was selected before, so the first application in sort order is taken.
    EXPECT_EQ(state.selectedID(), idOf("Alpha"));
    // Every application measured, the selected one first.
    EXPECT_EQ(state.reports().size(), 3u);
    const auto order = fixture.modules->gate.calls();
    // One scan plus one measurement for each of the three applications makes four calls. The
    // assertion stops the test here if there are fewer, as the indexing below would run past the
    // end. The order of Beta and Gamma is left open.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "applications");
    EXPECT_EQ(order[1], "related Alpha");
    EXPECT_EQ(state.selections().at(idOf("Alpha")).size(), 2u); // the bundle and its cache
}

TEST_F(AppStateModulesTest, ComingBackSelectsTheApplicationLeftBehindWhileItIsListed) {
    AppState& state = loaded();
    state.select(idOf("Beta"));
    state.navigate(Module::leftovers);
    fixture.settle();
    EXPECT_EQ(state.module(), Module::leftovers);
    EXPECT_EQ(state.selectedID(), "org.example.gone"); // the first visible group
    state.navigate(Module::applications);
    // Checked before settle: the remembered selection returns within navigate itself, without
    // waiting for a load.
    EXPECT_EQ(state.selectedID(), idOf("Beta"));
    fixture.settle();

    // Beta deleted meanwhile: the first application is selected instead.
    state.navigate(Module::history);
    fixture.settle();
    EXPECT_EQ(state.selectedID(), std::nullopt);
    // The test leaves Beta's bundle on disk; only the recorded result says that it was deleted.
    // The fallback to Alpha below therefore follows from the result being taken into account.
    state.recordRemovalResult(
        {UUID::random(),
         Date(),
         {{folderURL(idOf("Beta")), std::nullopt, RemovalStatus::deleted(), 10, std::nullopt}}});
    fixture.settle();
    state.navigate(Module::applications);
    EXPECT_EQ(state.selectedID(), idOf("Alpha"));
    fixture.settle();
}

TEST_F(AppStateModulesTest, TheDateSortsDoNotApplyToLeftovers) {
    AppState& state = loaded();
    // Each pair is the sort set in applications and the one expected in leftovers. Only the first
    // row spells out std::pair, which fixes the element type for the braced rows after it.
    for (const auto& [before, after] : {std::pair{SortOrder::added, SortOrder::name},
                                        {SortOrder::lastUse, SortOrder::name},
                                        {SortOrder::size, SortOrder::size},
                                        {SortOrder::name, SortOrder::name}}) {
        // Each pass returns to applications first, so the sort is set where the date orders apply
        // and the switch to leftovers is what replaces it. Added and lastUse fall back to name;
        // size and name carry over.
        state.navigate(Module::applications);
        state.setSort(before);
        state.navigate(Module::leftovers);
        EXPECT_EQ(state.sort(), after) << rawValue(before);
        fixture.settle();
    }
}

TEST_F(AppStateModulesTest, SystemModulesAndHistoryHaveNoSelection) {
    AppState& state = loaded();
    for (const Module module : {Module::startup, Module::extensions, Module::history}) {
        state.navigate(module);
        // Read before settle, so an application selected earlier must be dropped by the switch and
        // not by the load that follows.
        EXPECT_EQ(state.selectedID(), std::nullopt) << rawValue(module);
        EXPECT_TRUE(state.candidates().empty());
        fixture.settle();
        EXPECT_TRUE(state.hasModuleContent()) << rawValue(module);
    }
}

TEST_F(AppStateModulesTest, OnlyTheLastOfTwoQuickSwitchesPublishes) {
    AppState& state = loaded();
    // With both loads held, neither can finish until the test opens its gate, which makes the
    // order of completion certain.
    fixture.modules->gate.hold("leftovers");
    fixture.inventory->gate.hold("startup");
    fixture.inventory->set(
        {{SystemItem::make("/agent", URL::fileURL("/agent"), "Agent", SystemItemKind::loginItem, std::nullopt,
                           std::nullopt, SystemItemStatus::unknown, std::nullopt)},
         {}},
        {});
    state.navigate(Module::leftovers);
    EXPECT_TRUE(state.loading());
    // Makes sure the leftovers load is really under way before the next switch; otherwise there
    // might be no outdated result to discard.
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("leftovers", 1));
    state.navigate(Module::startup);
    EXPECT_TRUE(state.loading());
    ASSERT_TRUE(fixture.inventory->gate.waitForCalls("startup", 1));
    // The outdated load is released first, while the current one is still held, so its result
    // arrives at the moment it could do harm.
    fixture.modules->gate.open("leftovers");
    ASSERT_TRUE(test::eventually([&] { return fixture.modules->gate.returned().size() == 1; }));
    // Gives a result queued for this thread the chance to be delivered. Without it the list could
    // be empty merely because nothing had arrived yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.leftovers().empty()); // the first load's result never appears
    // The end of the outdated load must not clear the flag, which now belongs to the startup load.
    EXPECT_TRUE(state.loading());
    fixture.inventory->gate.open("startup");
    fixture.settle();
    EXPECT_FALSE(state.loading());
    ASSERT_EQ(state.systemItems().size(), 1u);
    EXPECT_EQ(state.systemItems()[0].name, "Agent");
}

TEST_F(AppStateModulesTest, CachedModulesComeBackAtOnceAndAForcedReloadKeepsThemShown) {
    AppState& state = loaded();
    fixture.inventory->set(
        {{SystemItem::make("/agent", URL::fileURL("/agent"), "Agent", SystemItemKind::loginItem, std::nullopt,
                           std::nullopt, SystemItemStatus::unknown, std::nullopt)},
         {}},
        {});
    state.navigate(Module::startup);
    fixture.settle();
    // This first visit fills the extensions' cache, so the second call counted at the end can only
    // come from that cache having been dropped.
    state.navigate(Module::extensions);
    fixture.settle();
    EXPECT_TRUE(state.systemItems().empty());
    state.navigate(Module::startup);
    EXPECT_FALSE(state.loading());
    EXPECT_EQ(state.systemItems().size(), 1u); // from the cache, no job
    EXPECT_EQ(calls(fixture.inventory->gate, "startup"), 1u);

    // Holding the reload leaves time to look at the state while it runs: loading is set, yet the
    // old row is still shown.
    fixture.inventory->gate.hold("startup");
    state.refresh();
    EXPECT_TRUE(state.loading());
    EXPECT_EQ(state.systemItems().size(), 1u);
    EXPECT_TRUE(state.hasModuleContent());
    fixture.inventory->gate.open("startup");
    fixture.settle();
    EXPECT_EQ(calls(fixture.inventory->gate, "startup"), 2u);

    // The forced reload scanned the applications again, and a new inventory drops
    // every system cache: the extensions load again, their list empty meanwhile.
    state.navigate(Module::extensions);
    EXPECT_TRUE(state.systemItems().empty());
    EXPECT_FALSE(state.hasModuleContent());
    EXPECT_TRUE(state.loading());
    fixture.settle();
    // The extensions list is empty here, so having content means that the module was loaded, not
    // that it has rows.
    EXPECT_TRUE(state.hasModuleContent());
    EXPECT_EQ(calls(fixture.inventory->gate, "extensions"), 2u);
}

TEST_F(AppStateModulesTest, HistoryLoadsUntilReadOnceThenOnlyOnRefresh) {
    // The wrapper around a real store on the fixture's data folder lets the test count the reads.
    auto gated = std::make_shared<test::GatedHistory>(
        std::make_shared<HistoryStore>(folderURL(fixture.dataFolder()), std::nullopt));
    AppState& state = fixture.make(gated);
    state.navigate(Module::history);
    EXPECT_TRUE(state.loading());
    EXPECT_FALSE(state.hasModuleContent());
    fixture.settle();
    EXPECT_TRUE(state.hasModuleContent());
    EXPECT_EQ(calls(gated->gate, "load"), 1u);
    state.navigate(Module::applications);
    fixture.settle(); // the applications' refresh reads the history too
    // The baseline is taken after the applications' refresh, since that reads the history as well;
    // the checks below compare with it instead of a fixed number.
    const std::size_t loads = calls(gated->gate, "load");
    state.navigate(Module::history);
    EXPECT_FALSE(state.loading());
    fixture.settle();
    EXPECT_EQ(calls(gated->gate, "load"), loads);
    state.refresh();
    fixture.settle();
    EXPECT_EQ(calls(gated->gate, "load"), loads + 1);
}

// The user's scan cannot look inside the helper's private folders: each row takes the
// bundle's name from the removal that left its rest there, saved or still being saved,
// and stays "приложение" without one; no size is told.
TEST_F(AppStateModulesTest, TheHelpersRemainsAreNamedByTheRemovalThatLeftThem) {
    const std::string root = fixture.applications.systemRoot();
    const std::string saved = root + "/.Zelto-removal-" + UUID::random().string();
    const std::string unsaved = root + "/.Zelto-removal-" + UUID::random().string();
    const std::string untold = root + "/.Zelto-removal-" + UUID::random().string();
    for (const std::string& remains : {saved, unsaved, untold}) {
        test::makeFolder(remains, 0700);
        // Sets the exact mode, whatever the umask took away when the folder was created.
        ASSERT_EQ(::chmod(remains.c_str(), 0700), 0);
    }
    // Builds the result of a removal that failed midway. Its last field points at "item" inside
    // the remains, so the folder's row is matched through the parent of that path, and the name
    // comes from the bundle: root/Victim.app gives "Victim.app".
    const auto stopped = [](const std::string& bundle, const std::string& remains) {
        return RemovalResult{UUID::random(),
                             Date(),
                             {{folderURL(bundle), std::nullopt,
                               RemovalStatus::failed("Удаление остановилось, не завершившись. Следующее "
                                                     "удаление завершит его"),
                               std::nullopt, folderURL(remains + "/item")}}};
    };
    auto gated = std::make_shared<test::GatedHistory>(
        std::make_shared<HistoryStore>(folderURL(fixture.dataFolder()), std::nullopt));
    // Written to the store before the state exists, so the state can learn of it only by reading
    // the history.
    gated->append(stopped(root + "/Victim.app", saved));
    AppState& state = fixture.make(gated);
    state.refresh();
    fixture.settle();
    // The held append keeps the second result out of the store, so its name has to come from what
    // the state itself remembers. The third folder gets no result at all.
    gated->gate.hold("append");
    state.recordRemovalResult(stopped(root + "/Notes.app", unsaved));
    state.navigate(Module::leftovers);
    // Waits for the loading flag alone, because the append is still held.
    ASSERT_TRUE(test::eventually([&] { return !state.loading(); }));

    std::map<std::string, std::string> rows;
    QAbstractItemModel& model = *state.filteredLeftoversModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        // Rows are keyed by ID, which for these remains is the folder's path. A row that is not
        // listed reads as an empty string below and fails the comparison.
        rows[model.data(index, AppState::idRole).toString().toStdString()] =
            model.data(index, AppState::nameRole).toString().toStdString() + " | " +
            model.data(index, AppState::subtitleRole).toString().toStdString();
    }
    EXPECT_EQ(rows[saved], "Остаток прерванного удаления: Victim.app | —");
    EXPECT_EQ(rows[unsaved], "Остаток прерванного удаления: Notes.app | —");
    EXPECT_EQ(rows[untold], "Остаток прерванного удаления: приложение | —");
    gated->gate.open("append");
    fixture.settle();
}

TEST_F(AppStateModulesTest, AnInvalidatedInventoryIsScannedAgainWithoutForce) {
    AppState& state = loaded();
    EXPECT_EQ(calls(fixture.modules->gate, "applications"), 1u);
    state.navigate(Module::leftovers);
    fixture.settle();
    state.navigate(Module::applications);
    fixture.settle();
    EXPECT_EQ(calls(fixture.modules->gate, "applications"), 1u); // the cached inventory
    state.navigate(Module::leftovers);
    fixture.settle();
    // Called while leftovers are shown: reports and completeness are reset at once, and the scan
    // is repeated when the applications are opened again.
    state.invalidateInventoryAfterMutation();
    EXPECT_FALSE(state.inventoryIsComplete());
    EXPECT_TRUE(state.reports().empty());
    state.navigate(Module::applications);
    fixture.settle();
    EXPECT_EQ(calls(fixture.modules->gate, "applications"), 2u);
    EXPECT_FALSE(state.apps().empty());
}

TEST_F(AppStateModulesTest, ABusyStartupItemHoldsTheStartupModule) {
    AppState& state = loaded();
    state.navigate(Module::startup);
    fixture.settle();
    state.navigate(Module::applications);
    fixture.settle();
    // The startup module was loaded above, so what follows shows that a busy item also keeps its
    // earlier content from coming back.
    state.setStartupBusyItemID("/agent");
    state.navigate(Module::applications); // the current module: nothing
    EXPECT_FALSE(state.loading());
    // Puts a line in place so that the empty list after the switch proves that navigate clears it.
    state.setSectionWarnings({"Старое"});
    state.navigate(Module::startup);
    EXPECT_EQ(state.module(), Module::startup);
    EXPECT_TRUE(state.systemItems().empty());
    EXPECT_TRUE(state.sectionWarnings().empty());
    EXPECT_FALSE(state.loading());
    EXPECT_FALSE(state.hasModuleContent());
    // The count is taken after the switch, and the forced change must not add to it.
    const std::size_t before = calls(fixture.inventory->gate, "startup");
    state.changeModule(true); // refused while the action runs
    EXPECT_FALSE(state.loading());
    fixture.settle();
    EXPECT_EQ(calls(fixture.inventory->gate, "startup"), before);
    state.setStartupBusyItemID(std::nullopt);
    // With the busy ID cleared, an unforced change is enough to load the module.
    state.changeModule(false);
    fixture.settle();
    EXPECT_TRUE(state.hasModuleContent());
}

TEST_F(AppStateModulesTest, InventoryWarningsBecomeTheNoticeAndWarningLines) {
    AppState& state = loaded();
    // The mix matters: the first has no path, the second has one, the third again has none. Only a
    // first warning without a path becomes the notice, so the third stays among the lines although
    // it has no path either.
    const std::vector<ScanWarning> warnings{
        {std::nullopt, "Показаны компоненты приложений."},
        {URL::fileURL("/Library/LaunchAgents/x.plist"), "Не удалось прочитать метаданные автозапуска: "},
        {std::nullopt, "Достигнут предел инвентаризации; список неполный."}};
    // The first argument feeds startup and the second extensions, whose only warning is the one
    // with a path.
    fixture.inventory->set({{}, warnings}, {{}, {warnings[1]}});
    state.navigate(Module::startup);
    fixture.settle();
    EXPECT_EQ(state.systemInventoryNotice(), "Показаны компоненты приложений.");
    // A warning with a path becomes its message, a line break and the path; one without a path is
    // its message alone.
    EXPECT_EQ(state.sectionWarnings(),
              (std::vector<std::string>{
                  "Не удалось прочитать метаданные автозапуска: \n/Library/LaunchAgents/x.plist",
                  "Достигнут предел инвентаризации; список неполный."}));
    state.navigate(Module::extensions);
    fixture.settle();
    EXPECT_EQ(state.systemInventoryNotice(), std::nullopt); // the first warning has a path
    EXPECT_EQ(state.sectionWarnings(),
              (std::vector<std::string>{
                  "Не удалось прочитать метаданные автозапуска: \n/Library/LaunchAgents/x.plist"}));
    // The banner's dismissal writes the list.
    state.setSectionWarningList({});
    EXPECT_TRUE(state.sectionWarnings().empty());
}

TEST_F(AppStateModulesTest, TheFirstInventoryWarningIsTheMessage) {
    // A dangling link with a bundle's name makes the scan give a warning, which also leaves the
    // inventory incomplete.
    test::makeSymlink("/nowhere", fixture.applications.systemRoot() + "/Stray.app");
    AppState& state = loaded();
    ASSERT_TRUE(state.message().has_value());
    EXPECT_FALSE(state.inventoryIsComplete());
    // Copied before clearMessage empties the optional, to be compared with the message that comes
    // back.
    const std::string message = *state.message();
    state.clearMessage();
    EXPECT_EQ(state.message(), std::nullopt);
    state.navigate(Module::leftovers);
    fixture.settle();
    state.navigate(Module::applications);
    EXPECT_EQ(state.message(), message); // again from the cached inventory
    fixture.settle();
}

// The banner names the entry the first warning is about, on a line of its own: a
// bundle that cannot be proven (what a stopped removal put back without its
// information file) is listed nowhere else.
TEST_F(AppStateModulesTest, TheMessageNamesWhatTheFirstWarningIsAbout) {
    const std::string root = fixture.applications.systemRoot();
    // Each case puts a different unusable entry at the same path; the message is the text expected
    // before the line break.
    const struct {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string message;
    } cases[] = {
        {"a bundle without its information file",
         [](const std::string& path) {
             test::makeFolders(path + "/Contents");
             test::writeFile(path + "/Contents/late", "late");
         },
         "Не удалось проверить пакет приложения"},
        {"a link", [](const std::string& path) { test::makeSymlink("/nowhere", path); },
         "Ссылка не сканировалась"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root + "/Vault.app";
        c.make(path);
        // Taken anew in every pass, after the entry was made, so the first refresh already meets
        // it.
        AppState& state = loaded();
        EXPECT_EQ(state.message(), c.message + "\n" + path);
        // The entry is told of in the message only and does not join the applications.
        EXPECT_EQ(test::namesOf(state.apps()), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
        // Clears the path for the next case, which creates its own entry there. For a link,
        // remove_all deletes the link itself and does not follow it.
        std::filesystem::remove_all(path);
    }
}

} // namespace
} // namespace sorvel
