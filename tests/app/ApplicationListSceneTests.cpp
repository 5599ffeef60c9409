/*
 * Runs the application list, and at the end the warnings banner, over an AppState that a fixture
 * builds, and checks what their items show. A test first puts entries in the fixture, then makes
 * and refreshes the state, and only then gives it to a Scene, so the first load already sees those
 * entries. From there input goes in as clicks, keys or direct calls on the state, and results are
 * read back from items found by object name or from the state itself. Two waits matter:
 * fixture.settle() after work that loads, then scene settling before items are read.
 */
#include <QTest>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/ui/StyleKit.hpp>
#include <core/model/UUID.hpp>
#include <support/IconFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

#include "SceneHarness.hpp"
#include "ViewModelFakes.hpp"

namespace sorvel::test {
namespace {

// Taking a QObject* makes the variant hold that base pointer whatever class is passed in, so the
// same helper serves the AppState and the workspace fake.
QVariant object(QObject* value) {
    return QVariant::fromValue(value);
}

// The counts expected below come from this constructor: three applications and two leftovers. It
// makes no state yet, so a test can still add bundles or hold a gate before the first refresh.
class ApplicationListScene : public ::testing::Test {
protected:
    ApplicationListScene() {
        // The sizes run in another order than the names, so a size sort can't pass by accident:
        // descending, 9000, 2500, 100 gives Alpha, Gamma Editor, Beta.
        fixture.addApplication("Alpha", "org.example.alpha", 9000);
        fixture.addApplication("Beta", "org.example.beta", 100);
        fixture.addApplication("Gamma Editor", "org.example.gamma", 2500);
        // These identifiers belong to none of the three applications, which is what makes both
        // entries count as leftovers.
        fixture.applications.libraryEntry("Caches", "org.gone.first", true);
        fixture.applications.libraryEntry("Logs", "org.gone.second", true);
    }

    // Call this after the test's own files are in place, since the refresh starts here and is
    // waited for before returning.
    AppState& loaded() {
        AppState& state = fixture.make();
        state.refresh();
        fixture.settle();
        return state;
    }

    // The scene gets bare pointers to the state and the workspace. A test keeps the returned scene
    // in a local, so it is gone before the fixture members it points to.
    std::unique_ptr<Scene> list(AppState& state) {
        auto scene = std::make_unique<Scene>(
            QStringLiteral("ApplicationList.qml"),
            QVariantMap{{"appState", object(&state)}, {"workspace", object(&workspace)}}, QSize{244, 560});
        scene->settle();
        return scene;
    }

    static QString text(QQuickItem* item) { return item->property("text").toString(); }

    // An entry's ID is the path of its bundle: "Beta" becomes the system root followed by
    // "/Beta.app".
    std::string idOf(const std::string& name) {
        return fixture.applications.systemRoot() + "/" + name + ".app";
    }

    AppStateFixture fixture;
    PickingWorkspaceFake workspace;
};

TEST_F(ApplicationListScene, TypingFiltersTheRowsButNotTheCount) {
    AppState& state = loaded();
    auto scene = list(state);
    EXPECT_EQ(text(scene->find(QStringLiteral("listTitle"))), QStringLiteral("Приложения"));
    EXPECT_EQ(text(scene->find(QStringLiteral("listCount"))), QStringLiteral("3"));
    QQuickItem* rows = scene->find(QStringLiteral("applicationRows"));
    EXPECT_EQ(rows->property("count").toInt(), 3);
    scene->saveScreenshots("application-list");

    // The click gives the field the focus; the keys below are sent to the window, not to the
    // field.
    scene->click(QStringLiteral("searchField"));
    // Matching ignores case: "eD" finds the "Ed" of "Gamma Editor". Backspace then leaves "e",
    // which Beta contains too and Alpha doesn't.
    QTest::keyClick(&scene->window(), 'e');
    QTest::keyClick(&scene->window(), 'D', Qt::ShiftModifier);
    scene->settle();
    EXPECT_EQ(state.search(), "eD");
    EXPECT_EQ(rows->property("count").toInt(), 1); // "Gamma Editor"
    // The title's count is of the loaded applications, so it stays at 3 while the rows shrink to 1
    // and grow to 2.
    EXPECT_EQ(text(scene->find(QStringLiteral("listCount"))), QStringLiteral("3"));
    QTest::keyClick(&scene->window(), Qt::Key_Backspace);
    scene->settle();
    EXPECT_EQ(rows->property("count").toInt(), 2); // "Beta", "Gamma Editor"
    EXPECT_EQ(text(scene->find(QStringLiteral("listCount"))), QStringLiteral("3"));

    scene->click(QStringLiteral("pickApplication"));
    EXPECT_EQ(workspace.picks, 1);
}

TEST_F(ApplicationListScene, TheSortMenuOffersFourOrdersForApplicationsAndTwoForLeftovers) {
    AppState& state = loaded();
    auto scene = list(state);
    QQuickItem* picker = scene->find(QStringLiteral("sortPicker"));
    EXPECT_EQ(picker->property("count").toInt(), 4);
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("Имя"));
    scene->click(picker);
    // Picker rows are numbered from 0, so this is the second order, the size.
    scene->click(QStringLiteral("pickerRow1"));
    EXPECT_EQ(state.sort(), SortOrder::size);
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("Общий размер"));

    QQuickItem* direction = scene->find(QStringLiteral("directionButton"));
    QQuickItem* arrow = scene->find(QStringLiteral("directionSymbol"));
    EXPECT_EQ(arrow->property("name").toString(), QStringLiteral("arrow.up"));
    EXPECT_EQ(state.directionTitle(), "Сначала маленькие");
    scene->click(direction);
    EXPECT_FALSE(state.ascending());
    EXPECT_EQ(arrow->property("name").toString(), QStringLiteral("arrow.down"));
    EXPECT_EQ(state.directionTitleText(), QStringLiteral("Сначала большие"));
    // Descending by the constructor's sizes: 9000, 2500, 100.
    EXPECT_EQ(test::namesOf(state.filteredApps()),
              (std::vector<std::string>{"Alpha", "Gamma Editor", "Beta"}));

    // The same scene and the same picker item carry on into the leftovers, so this also checks
    // that they follow a change of module without being made again.
    state.navigate(Module::leftovers);
    fixture.settle();
    scene->settle();
    EXPECT_EQ(text(scene->find(QStringLiteral("listTitle"))), QStringLiteral("Остатки"));
    EXPECT_EQ(text(scene->find(QStringLiteral("listCount"))), QStringLiteral("2"));
    EXPECT_EQ(picker->property("count").toInt(), 2);
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("Общий размер"));
    EXPECT_EQ(scene->find(QStringLiteral("leftoverRows"))->property("count").toInt(), 2);
    scene->saveScreenshots("leftover-list");
}

// The rows of two interrupted removals differ only after "Остаток прерванного
// удаления: ", so a row of the list's width shows its name whole.
TEST_F(ApplicationListScene, ARowOfAnInterruptedRemovalShowsItsWholeName) {
    if (!isRoot()) {
        GTEST_SKIP() << "only root makes a folder of the removal helper's form";
    }
    // Made before loaded(), so the first refresh finds it. The random UUID keeps the name unique.
    makeFolder(fixture.applications.systemRoot() + "/.Zelto-removal-" + UUID::random().string(), 0700);
    AppState& state = loaded();
    auto scene = list(state);
    state.navigate(Module::leftovers);
    fixture.settle();
    scene->settle();
    // Counts the rows that match. Without it the loop would pass when no row has the prefix,
    // because its checks would never run.
    int remains = 0;
    for (QQuickItem* name : scene->findAll(QStringLiteral("rowName"))) {
        if (text(name).startsWith(QStringLiteral("Остаток прерванного удаления: "))) {
            ++remains;
            EXPECT_EQ(text(name), QStringLiteral("Остаток прерванного удаления: приложение"));
            // The text property keeps the full string even when the drawn line is cut short, so
            // the comparison above can't tell; this property can.
            EXPECT_FALSE(name->property("truncated").toBool());
        }
    }
    EXPECT_EQ(remains, 1);
    scene->saveScreenshots("leftover-list-remains");
}

TEST_F(ApplicationListScene, TheEmptyNoteNeverShowsWhileLoadingOrForAHiddenLeftover) {
    AppState& state = fixture.make();
    auto scene = list(state);
    QQuickItem* note = scene->find(QStringLiteral("emptyNote"));
    EXPECT_TRUE(note->isVisible()); // nothing loaded yet, not loading
    EXPECT_EQ(text(note), QStringLiteral("Ничего не найдено"));

    // The gate has to be held before the refresh, or the load could finish before the loading
    // state is looked at. Until it opens, only the scene is settled.
    fixture.modules->gate.hold("applications");
    state.refresh();
    scene->settle();
    EXPECT_TRUE(state.loading());
    EXPECT_FALSE(state.showsEmptyListNote());
    EXPECT_FALSE(note->isVisible());
    fixture.modules->gate.open("applications");
    fixture.settle();
    scene->settle();
    EXPECT_EQ(text(scene->find(QStringLiteral("listCount"))), QStringLiteral("3"));
    // Reads the flag by property name through the object the QML root holds, the way a binding
    // gets it, and not through the C++ getter used above.
    EXPECT_EQ(scene->root()->property("appState").value<QObject*>()->property("showsEmptyListNote").toBool(),
              false);
    EXPECT_FALSE(note->isVisible());

    struct Case {
        Module module;
        const char* search;
        bool shown;
    };
    // "zzz" matches no application, and "alp" matches Alpha despite the case. For leftovers the
    // note stays hidden with or without a search. Each turn sets both module and search, so no
    // case depends on what the one before left.
    for (const Case c : {Case{Module::applications, "zzz", true},
                         {Module::applications, "alp", false},
                         {Module::leftovers, "zzz", false},
                         {Module::leftovers, "", false}}) {
        state.navigate(c.module);
        state.setSearch(c.search);
        fixture.settle();
        scene->settle();
        EXPECT_EQ(note->isVisible(), c.shown) << rawValue(c.module) << " " << c.search;
    }
    // The loop ends on the leftovers, so the state that shows the note is set up again for the
    // screenshot.
    state.navigate(Module::applications);
    state.setSearch("zzz");
    scene->settle();
    scene->saveScreenshots("application-list-nothing-found");
}

TEST_F(ApplicationListScene, AClickAnywhereInARowSelectsItAndOnlyTheSelectedRowHasTheBar) {
    AppState& state = loaded();
    auto scene = list(state);
    const QList<QQuickItem*> rows = scene->findAll(QStringLiteral("applicationRow"));
    ASSERT_EQ(rows.size(), 3);
    // Gives the entry IDs of the rows that contain a visible bar, looked up anew at each call.
    // Comparing the whole list with one ID proves both that this row has the bar and that no other
    // row does.
    const auto bars = [&] {
        std::vector<std::string> shown;
        for (QQuickItem* row : scene->findAll(QStringLiteral("applicationRow"))) {
            for (QQuickItem* bar : scene->findAll(QStringLiteral("accentBar"))) {
                if (bar->isVisible() && row->isAncestorOf(bar)) {
                    shown.push_back(row->property("entryID").toString().toStdString());
                }
            }
        }
        return shown;
    };
    // Alpha is selected by the load itself, before any click.
    EXPECT_EQ(bars(), (std::vector<std::string>{idOf("Alpha")}));
    QQuickItem* beta = rows[1];
    ASSERT_EQ(beta->property("entryID").toString().toStdString(), idOf("Beta"));
    // The empty right end of the row, away from its texts (and the scroll bar).
    scene->click(beta, QPointF(beta->width() - 24, beta->height() - 6));
    EXPECT_EQ(state.selectedID(), idOf("Beta"));
    EXPECT_EQ(bars(), (std::vector<std::string>{idOf("Beta")}));
    // The bars() check above has shown that a single row has a visible bar, so the one found here
    // is Beta's.
    QQuickItem* bar = nullptr;
    for (QQuickItem* candidate : scene->findAll(QStringLiteral("accentBar"))) {
        if (candidate->isVisible()) {
            bar = candidate;
        }
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width(), 3);
    EXPECT_EQ(bar->x(), 0);
    // The bar leaves 10 free above and below: in a row 60 high it would be 40 high.
    EXPECT_EQ(bar->y(), 10);
    EXPECT_EQ(bar->height(), beta->height() - 20);
    scene->saveScreenshots("application-list-selected");
}

TEST_F(ApplicationListScene, RowsShowTheSubtitleOfTheSortOrderAndThePlaceholderIcon) {
    AppState& state = loaded();
    auto scene = list(state);
    const QList<QQuickItem*> subtitles = scene->findAll(QStringLiteral("rowSubtitle"));
    ASSERT_EQ(subtitles.size(), 3);
    // The expected text comes from the state, so this checks the wiring and not the wording. The
    // next line keeps two empty strings from passing as equal.
    EXPECT_EQ(text(subtitles[0]), QString::fromStdString(state.subtitle(state.apps()[0])));
    EXPECT_FALSE(text(subtitles[0]).isEmpty());
    state.setSort(SortOrder::added);
    scene->settle();
    // Looked up again, because the new order may have replaced the row items found before.
    for (QQuickItem* subtitle : scene->findAll(QStringLiteral("rowSubtitle"))) {
        EXPECT_EQ(text(subtitle), QStringLiteral("Дата неизвестна"));
    }
    // No icon provider here: every icon is the placeholder symbol.
    for (QQuickItem* placeholder : scene->findAll(QStringLiteral("iconPlaceholder"))) {
        EXPECT_TRUE(placeholder->isVisible());
        EXPECT_EQ(placeholder->property("name").toString(), QStringLiteral("app.fill"));
    }
}

TEST_F(ApplicationListScene, IconsComeFromTheBundleAndThePlaceholderStandsWithout) {
    const std::string painted = fixture.applications.systemRoot() + "/Painted.app";
    makeBundle(painted, xmlPlist({{"CFBundleIdentifier", "org.example.painted"},
                                  {"CFBundleName", "Painted"},
                                  {"CFBundleIconFile", "Painted"}}));
    makeFolder(painted + "/Contents/Resources");
    // CFBundleIconFile names the icon without its extension, so "Painted" leads to Painted.icns in
    // the bundle's Resources folder.
    writeFile(painted + "/Contents/Resources/Painted.icns",
              iconFile({{"il32", runLengthPicture(32, 0, 0, 220)}}));
    AppState& state = loaded();
    auto system = state.systemService();
    // Built here and not by list(), which passes no icon source. The lambda keeps its own copy of
    // the service handle.
    Scene scene(QStringLiteral("ApplicationList.qml"),
                QVariantMap{{"appState", object(&state)}, {"workspace", object(&workspace)}}, QSize{244, 560},
                [system](const URL& bundle) { return system->iconData(bundle); });
    // Finds the row by its name on each call and then the part inside it. A missing row is
    // reported as a failure and gives null.
    const auto iconOf = [&](const std::string& name, const char* part) -> QQuickItem* {
        for (QQuickItem* row : scene.findAll(QStringLiteral("applicationRow"))) {
            if (row->property("name").toString().toStdString() == name) {
                return row->findChild<QQuickItem*>(QString::fromLatin1(part));
            }
        }
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    };
    // The picture may come in after the rows do, so the scene is settled again on every try until
    // the image shows.
    ASSERT_TRUE(eventually([&] {
        scene.settle();
        QQuickItem* image = iconOf("Painted", "iconImage");
        return image && image->isVisible();
    }));
    EXPECT_FALSE(iconOf("Painted", "iconPlaceholder")->isVisible());
    // A bundle without an icon file keeps the placeholder.
    EXPECT_TRUE(iconOf("Alpha", "iconPlaceholder")->isVisible());
    EXPECT_FALSE(iconOf("Alpha", "iconImage")->isVisible());
    scene.saveScreenshots("application-list-icons");
}

TEST_F(ApplicationListScene, TheWarningsBannerWritesTheViewModelsList) {
    AppState& state = loaded();
    state.setSectionWarnings({"Не удалось прочитать папку: \n/home/u/Library/Caches"});
    Scene banner(QStringLiteral("SystemSectionWarnings.qml"), {{"viewModel", object(&state)}}, {520, 200});
    EXPECT_TRUE(banner.root()->isVisible());
    EXPECT_EQ(text(banner.find(QStringLiteral("warningLine0"))),
              QStringLiteral("Не удалось прочитать папку: \n/home/u/Library/Caches"));
    banner.saveScreenshots("uninstaller-warnings");
    // The click's own event processing may already deliver the reload's answer, so
    // the reload is seen as it starts.
    bool reloaded = false;
    bool linesKept = false;
    // Connected before the click so that the start isn't missed. Only a change to loading counts,
    // and linesKept stays true once a start has seen old lines.
    QObject::connect(&state, &AppState::loadingChanged, &state, [&] {
        if (state.loading()) {
            reloaded = true;
            linesKept = linesKept || !state.sectionWarnings().empty();
        }
    });
    banner.click(QStringLiteral("retryButton"));
    EXPECT_TRUE(reloaded);
    EXPECT_FALSE(linesKept); // a reload starts without the old lines
    // The reload has to be over before the next warning is set, or its answer could replace that
    // line.
    fixture.settle();
    state.setSectionWarnings({"Снова"});
    banner.settle();
    banner.click(QStringLiteral("dismissWarnings"));
    EXPECT_TRUE(state.sectionWarnings().empty());
    EXPECT_FALSE(banner.root()->isVisible());
}

} // namespace
} // namespace sorvel::test
