/*
 * Checks what the user sees in the lists: search, sort order, subtitles, the entry selected and
 * the ticks on its files. A test puts applications and library entries on disk first, then makes
 * the state, refreshes it and lets it settle; what is shown is read both from the state and, in
 * places, from the list models, which must agree. Ticks are kept per entry and are shaped by three
 * things together: the defaults of a scan, what the user unticked and the exclusion rules. Several
 * tests therefore scan again to see which of these survives.
 */
#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/state/uninstaller/RelatedFileListModel.hpp>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// The files a box hands to toggleGroup: pointers to those of the view model.
std::vector<const FileCandidate*> boxFiles(std::span<const FileCandidate> files) {
    // The pointers lead into the caller's files and not to copies, so the container behind the
    // span must outlive their use.
    std::vector<const FileCandidate*> pointers;
    for (const FileCandidate& file : files) {
        pointers.push_back(&file);
    }
    return pointers;
}
using test::folderURL;

// Counts days from 15 December 2026, so day(-10) is 5 December. Noon UTC keeps the local calendar
// day the same in time zones less than twelve hours away, and the subtitles below are compared by
// that day.
Date day(int offset) {
    return std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::days(offset) + 12h;
}

class AppStateListsTest : public ::testing::Test {
protected:
    // An application is identified by the path of its bundle, so the same string serves as the key
    // of reports and selections and as a path on disk.
    std::string idOf(const std::string& name) {
        return fixture.applications.systemRoot() + "/" + name + ".app";
    }

    // Everything a test needs on disk, and the dates, must be set up before this call, since it
    // scans at once and returns only after the measurements have settled.
    AppState& loaded() {
        AppState& state = fixture.make();
        state.refresh();
        fixture.settle();
        return state;
    }

    // Each bundle's added and last-used dates, by bundle path.
    void dates(std::map<std::string, ApplicationDates> byPath) {
        // The answer is set anew for each bundle asked about, otherwise the dates of the previous
        // one would stay in force. A path not in the map gets empty dates, which makes it an
        // undated application. The map is captured by value because the callback outlives this
        // function.
        fixture.applications.metadata->onAsk = [this, byPath](const URL& url) {
            const auto found = byPath.find(url.path());
            fixture.applications.metadata->answer =
                found == byPath.end() ? ApplicationDates{} : found->second;
        };
    }

    test::AppStateFixture fixture;
};

TEST_F(AppStateListsTest, SearchIsCaseInsensitiveUntrimmedAndByNameOnly) {
    for (const char* name : {"Ёлка", "Елка", "Big Tool", "Tool 9", "Tool 10", "Straße"}) {
        // These names hold spaces and letters that do not belong in a bundle identifier, so a
        // number made from the name's hash takes their place. Its value differs between standard
        // libraries and nothing here depends on it.
        fixture.addApplication(name, std::string("org.example.") +
                                         std::to_string(std::hash<std::string>{}(name) % 1000));
    }
    AppState& state = loaded();
    struct Case {
        const char* search;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", {"Елка", "Ёлка", "Big Tool", "Straße", "Tool 9", "Tool 10"}},
        {"ёлка", {"Ёлка"}},
        {"ЁЛ", {"Ёлка"}},
        {"елка", {"Елка"}}, // ё is a letter of its own
        {"TOOL", {"Big Tool", "Tool 9", "Tool 10"}},
        {" tool", {"Big Tool"}}, // a leading space takes part
        {"tool ", {"Tool 9", "Tool 10"}},
        {"STRASSE", {"Straße"}}, // full case folding
        {"org.example", {}},     // the bundle identifier is not searched
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        // The cases run on one state one after another, so each also shows that the previous
        // search leaves nothing behind.
        state.setSearch(c.search);
        EXPECT_EQ(test::namesOf(state.filteredApps()), c.names) << c.search;
        EXPECT_EQ(state.filteredAppsModel()->rowCount(), static_cast<int>(c.names.size())) << c.search;
        EXPECT_EQ(state.listCount(), 6) << c.search; // the header counts the whole list
        // For applications the note appears whenever the search finds nothing, even though the
        // list itself has six entries. Leftovers behave differently, see
        // LeftoverSelectionFollowsTheSearch.
        EXPECT_EQ(state.showsEmptyListNote(), c.names.empty()) << c.search;
    }
}

TEST_F(AppStateListsTest, NameOrderIsTheLanguagesWithNumbersAsNumbers) {
    for (const char* name : {"Zebra", "арбуз", "Tool 10", "tool 9", "Яблоко", "apple"}) {
        fixture.addApplication(name, std::string("org.example.") +
                                         std::to_string(std::hash<std::string>{}(name) % 1000));
    }
    AppState& state = loaded();
    // Cyrillic comes before Latin, case does not count and digits compare as numbers. Plain byte
    // order would put "Zebra" before "apple" and "Tool 10" before "tool 9".
    EXPECT_EQ(test::namesOf(state.filteredApps()),
              (std::vector<std::string>{"арбуз", "Яблоко", "apple", "tool 9", "Tool 10", "Zebra"}));
    EXPECT_EQ(state.directionTitle(), "От А до Я");
    state.setAscending(false);
    EXPECT_EQ(test::namesOf(state.filteredApps()),
              (std::vector<std::string>{"Zebra", "Tool 10", "tool 9", "apple", "Яблоко", "арбуз"}));
    EXPECT_EQ(state.directionTitle(), "От Я до А");
}

TEST_F(AppStateListsTest, UndatedApplicationsComeLastInBothDirections) {
    fixture.addApplication("Old", "org.example.old");
    fixture.addApplication("New", "org.example.new");
    fixture.addApplication("Undated", "org.example.undated");
    fixture.addApplication("Middle", "org.example.middle");
    // Each pair is the added date, then the last use. Middle has no last use, so it counts as
    // undated in that order only: it then stands with Undated at the end, and the two keep their
    // places when the direction is turned.
    dates({{idOf("Old"), {day(-10), day(-5)}},
           {idOf("New"), {day(0), day(1)}},
           {idOf("Middle"), {day(-3), std::nullopt}}});
    AppState& state = loaded();
    struct Case {
        SortOrder sort;
        bool ascending;
        std::vector<std::string> names;
        const char* firstSubtitle;
    };
    // The year is followed by U+202F, a narrow no-break space, in the Russian date format; an
    // ordinary space there would fail the comparison.
    const Case cases[] = {
        {SortOrder::added, true, {"Old", "Middle", "New", "Undated"}, "5 дек. 2026\u202Fг."},
        {SortOrder::added, false, {"New", "Middle", "Old", "Undated"}, "15 дек. 2026\u202Fг."},
        {SortOrder::lastUse, true, {"Old", "New", "Middle", "Undated"}, "10 дек. 2026\u202Fг."},
        {SortOrder::lastUse, false, {"New", "Old", "Middle", "Undated"}, "16 дек. 2026\u202Fг."},
    };
    for (const Case& c : cases) {
        state.setSort(c.sort);
        state.setAscending(c.ascending);
        const auto list = state.filteredApps();
        EXPECT_EQ(test::namesOf(list), c.names) << rawValue(c.sort) << c.ascending;
        EXPECT_EQ(state.subtitle(list.front()), c.firstSubtitle);
        // Undated is last in all four cases, so the last row always has no date to show.
        EXPECT_EQ(state.subtitle(list.back()), "Дата неизвестна");
        EXPECT_EQ(state.directionTitle(), c.ascending ? "Сначала старые" : "Сначала новые");
        // What the row shows is the same text.
        EXPECT_EQ(
            state.filteredAppsModel()->index(0, 0).data(AppState::subtitleRole).toString().toStdString(),
            c.firstSubtitle);
    }
}

TEST_F(AppStateListsTest, SizeOrderPutsTheMeasuredFirstAsReportsArrive) {
    fixture.addApplication("Small", "org.example.small", 100);
    fixture.addApplication("Large", "org.example.large", 9000);
    fixture.addApplication("Medium", "org.example.medium", 1000);
    fixture.addApplication("Late", "org.example.late", 50);
    AppState& state = fixture.make();
    // Held before the refresh, so that no measurement can slip through. The helper loaded() would
    // not do here, as it waits for all work to settle.
    fixture.modules->gate.hold("related");
    state.setSort(SortOrder::size);
    state.setAscending(false);
    state.refresh();
    // Nothing measured: the order of the inventory, "Подсчёт…" everywhere.
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("related", 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(test::namesOf(state.filteredApps()),
              (std::vector<std::string>{"Large", "Late", "Medium", "Small"}));
    EXPECT_EQ(state.subtitle(state.apps()[0]), "Подсчёт…");
    // The number counts both calls and reports from the start of the test, so the steps must run
    // as 1, 2, 3 without a gap. A failed ASSERT leaves only this lambda and not the test.
    const auto measureNext = [&](std::size_t done) {
        // The next call starts once the last report is in; release it when it waits.
        ASSERT_TRUE(fixture.modules->gate.waitForCalls("related", done));
        fixture.modules->gate.releaseOnce("related");
        ASSERT_TRUE(test::eventually([&] { return state.reports().size() == done; }));
    };
    measureNext(1); // Large, the selected one
    measureNext(2); // Late
    // Only Large and Late have a size. The unmeasured ones follow in the order of the inventory,
    // so nothing has visibly moved yet.
    EXPECT_EQ(test::namesOf(state.filteredApps()),
              (std::vector<std::string>{"Large", "Late", "Medium", "Small"}));
    measureNext(3); // Medium moves before Late
    EXPECT_EQ(test::namesOf(state.filteredApps()),
              (std::vector<std::string>{"Large", "Medium", "Late", "Small"}));
    state.setAscending(true);
    // Turning the direction reverses only the measured ones, 50, 1000 and 9000. Small has no
    // report and stays last, although its 100 would put it second, where it moves once it is
    // measured.
    EXPECT_EQ(test::namesOf(state.filteredApps()),
              (std::vector<std::string>{"Late", "Medium", "Large", "Small"}));
    EXPECT_EQ(state.directionTitle(), "Сначала маленькие");
    fixture.modules->gate.open("related");
    fixture.settle();
    EXPECT_EQ(test::namesOf(state.filteredApps()),
              (std::vector<std::string>{"Late", "Small", "Medium", "Large"}));
    // The list model follows the same order row by row.
    const QAbstractItemModel* model = state.filteredAppsModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        EXPECT_EQ(model->index(row, 0).data(AppState::nameRole).toString().toStdString(),
                  state.filteredApps()[static_cast<std::size_t>(row)].name);
    }
}

TEST_F(AppStateListsTest, SubtitleWhileMeasuringAndWithoutTotal) {
    fixture.addApplication("Tool", "org.example.tool", 1500);
    AppState& state = fixture.make();
    fixture.modules->gate.hold("related");
    state.refresh();
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("related", 1));
    QCoreApplication::processEvents();
    ASSERT_EQ(state.apps().size(), 1u);
    EXPECT_EQ(state.subtitle(state.apps()[0]), "Подсчёт…");
    fixture.modules->gate.open("related");
    fixture.settle();
    // The size text itself is left open; what counts is that neither the waiting text nor the dash
    // for a missing total remains.
    EXPECT_NE(state.subtitle(state.apps()[0]), "Подсчёт…");
    EXPECT_NE(state.subtitle(state.apps()[0]), "—");
}

TEST_F(AppStateListsTest, ToggleGroupRemembersWhatTheUserUnticked) {
    const std::string bundle = fixture.addApplication("Tool", "org.example.tool");
    AppState& state = loaded();
    // A copy taken once and used across the refreshes below. The state has new reports by then, so
    // a file must be recognised by what it holds and not by its address.
    const std::vector<FileCandidate> files = state.candidates();
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(state.selectedFiles().size(), 2u);
    state.toggleGroup(boxFiles(files)); // all ticked: untick
    EXPECT_TRUE(state.selectedFiles().empty());
    // The entry stays in the map with an empty set, which sets an application with everything
    // unticked apart from one that has no ticks yet.
    EXPECT_TRUE(state.selections().at(idOf("Tool")).empty());

    state.refresh(); // measured again: still unticked
    fixture.settle();
    EXPECT_TRUE(state.selectedFiles().empty());

    // One of two files is ticked now. The next click on the whole group finds it partly ticked and
    // must fill it up rather than clear it: 0, then 1, then 2.
    state.toggleGroup(boxFiles(std::span(files).first(1))); // tick one
    EXPECT_EQ(state.selectedFiles().size(), 1u);
    state.toggleGroup(boxFiles(files)); // part ticked: tick all
    EXPECT_EQ(state.selectedFiles().size(), 2u);
    state.refresh();
    fixture.settle();
    EXPECT_EQ(state.selectedFiles().size(), 2u); // forgotten as unticked
}

TEST_F(AppStateListsTest, OnlyAllScopeRulesExcludeAndUntick) {
    fixture.addApplication("Tool", "org.example.tool");
    fixture.addApplication("Other", "org.example.other");
    AppState& state = loaded();
    const std::string caches = fixture.applications.library() + "/Caches";
    const auto ticked = [&] {
        std::size_t count = 0;
        for (const auto& [id, files] : state.selections()) {
            count += files.size();
        }
        return count;
    };
    // Two applications with two files each, the bundle and its cache. Each list of rules given
    // below replaces the one before, so every step tests a single rule.
    EXPECT_EQ(ticked(), 4u);
    state.applyExclusions({ExclusionRule(UUID::random(), folderURL(caches), ExclusionScope::disk, true)});
    EXPECT_EQ(ticked(), 4u);
    EXPECT_FALSE(state.isExcluded(folderURL(caches + "/org.example.tool")));
    state.applyExclusions({ExclusionRule(UUID::random(), folderURL(caches), ExclusionScope::all, false)});
    EXPECT_EQ(ticked(), 4u); // disabled
    state.applyExclusions({ExclusionRule(UUID::random(), folderURL(caches), ExclusionScope::all, true)});
    // The rule names the Caches folder and covers what lies in it, so each application loses its
    // cache and keeps its bundle: 4 - 2 = 2. This reaches the application that is not selected as
    // well.
    EXPECT_EQ(ticked(), 2u); // both caches, in every item
    EXPECT_TRUE(state.isExcluded(folderURL(caches + "/org.example.tool")));
    EXPECT_TRUE(state.isExcluded(folderURL(caches)));                         // the rule's own folder
    EXPECT_TRUE(state.isExcluded(folderURL(fixture.applications.library()))); // a folder holding it

    // An excluded file cannot be ticked again, and its group mark is locked.
    const auto files = state.candidates();
    const auto cache =
        std::ranges::find_if(files, [](const FileCandidate& f) { return f.category == FileCategory::cache; });
    // Must be checked before the iterator is dereferenced for the one-file span below.
    ASSERT_NE(cache, files.end());
    const std::size_t before = state.selectedFiles().size();
    state.toggleGroup(boxFiles(std::span(&*cache, 1)));
    EXPECT_EQ(state.selectedFiles().size(), before);
    // The rule gone, the file is not ticked again until it is measured again.
    state.applyExclusions({});
    // Lifting a rule only permits a tick again, it does not restore the one the rule took away.
    EXPECT_EQ(ticked(), 2u);
}

TEST_F(AppStateListsTest, LeftoverSelectionFollowsTheSearch) {
    fixture.addApplication("Tool", "org.example.tool");
    fixture.applications.libraryEntry("Caches", "org.gone.alpha", true);
    fixture.applications.libraryEntry("Caches", "org.gone.beta", true);
    AppState& state = loaded();
    state.navigate(Module::leftovers);
    fixture.settle();
    EXPECT_EQ(test::namesOf(state.filteredLeftovers()),
              (std::vector<std::string>{"org.gone.alpha", "org.gone.beta"}));
    EXPECT_EQ(state.selectedID(), "org.gone.alpha");
    EXPECT_EQ(state.listCount(), 2);
    state.setSearch("BETA");
    // The search hides the selected alpha, so the selection moves to the first group still shown.
    // With no match there is no selection, and after the search is cleared it goes back to the
    // first group and does not stay on beta.
    EXPECT_EQ(state.selectedID(), "org.gone.beta");
    state.setSearch("zzz");
    EXPECT_EQ(state.selectedID(), std::nullopt);
    EXPECT_FALSE(state.hasPlan());
    EXPECT_FALSE(state.showsEmptyListNote()); // groups exist, the search hides them
    state.setSearch("");
    EXPECT_EQ(state.selectedID(), "org.gone.alpha");
    // Leftovers order by name, whatever date order the applications had.
    state.setSort(SortOrder::lastUse);
    state.setAscending(false);
    // The date order is ignored but the direction still counts, so the names come in reverse.
    EXPECT_EQ(test::namesOf(state.filteredLeftovers()),
              (std::vector<std::string>{"org.gone.beta", "org.gone.alpha"}));
}

// The leftovers' default ticks are made on the scan's worker; what the user unticks
// or excludes while that runs must still hold once the new report is shown.
TEST_F(AppStateListsTest, WhatIsUntickedDuringALeftoversReloadStaysUnticked) {
    fixture.addApplication("Tool", "org.example.tool");
    fixture.applications.libraryEntry("Caches", "org.gone.alpha", true);
    fixture.applications.libraryEntry("Caches", "org.gone.beta", true);
    AppState& state = loaded();
    // Marks every found file as confirmed, so that the scan ticks it by default. Only then is
    // there a tick to take away, and every reload tries to set it again.
    fixture.modules->adjustLeftovers = [](LeftoversReport& report) {
        for (LeftoverGroup& group : report.groups) {
            for (FileCandidate& file : group.candidates) {
                file.eligibility = CandidateEligibility::confirmed();
            }
        }
    };
    state.navigate(Module::leftovers);
    fixture.settle();
    ASSERT_EQ(state.leftovers().size(), 2u);
    // Copies, because the reload replaces the groups while these files are still needed for the
    // box and for the rule.
    const std::vector<FileCandidate> alpha = state.leftovers()[0].candidates;
    const std::vector<FileCandidate> beta = state.leftovers()[1].candidates;
    ASSERT_EQ(alpha.size(), 1u);
    ASSERT_EQ(beta.size(), 1u);
    EXPECT_EQ(state.leftoverSelections().at("org.gone.alpha").size(), 1u);

    fixture.modules->gate.hold("leftovers");
    // The scan starts with both groups ticked and waits at the gate. Whatever is changed from here
    // until the gate opens is newer than the ticks it may already have worked out.
    state.refresh();
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("leftovers", 2)); // the first load's call counts
    // The old groups are still shown: one is unticked, the other's folder excluded.
    state.select(std::string("org.gone.alpha"));
    state.toggleGroup(boxFiles(alpha));
    EXPECT_TRUE(state.leftoverSelections().at("org.gone.alpha").empty());
    state.applyExclusions({ExclusionRule(UUID::random(), beta[0].url, ExclusionScope::all, true)});
    fixture.modules->gate.open("leftovers");
    fixture.settle();

    ASSERT_EQ(state.leftovers().size(), 2u);
    // The new report confirms both files again, yet neither is ticked: alpha because the user
    // unticked it, beta because the rule now covers it.
    EXPECT_TRUE(state.leftoverSelections().at("org.gone.alpha").empty());
    EXPECT_TRUE(state.leftoverSelections().at("org.gone.beta").empty());
    state.select(std::string("org.gone.alpha"));
    EXPECT_TRUE(state.selectedFiles().empty());
}

TEST_F(AppStateListsTest, TheRelatedFileRowsFollowTheSelection) {
    fixture.addApplication("Tool", "org.example.tool");
    fixture.applications.libraryEntry("Preferences", "org.example.tool.plist", false);
    AppState& state = loaded();
    RelatedFileListModel& rows = state.relatedFileRows();
    const auto text = [&](int row, int role) {
        return rows.index(row, 0).data(role).toString().toStdString();
    };
    // One collapsed row for each of the three groups, each with a single file: the bundle, the
    // cache and the plist.
    ASSERT_EQ(rows.rowCount(), 3); // Приложение, Кэши, Настройки
    EXPECT_EQ(text(0, RelatedFileListModel::titleRole), "Приложение");
    EXPECT_EQ(text(1, RelatedFileListModel::titleRole), "Кэши");
    EXPECT_EQ(text(2, RelatedFileListModel::titleRole), "Настройки");
    EXPECT_EQ(text(1, RelatedFileListModel::markSymbolRole), "checkmark.square.fill");
    EXPECT_EQ(text(1, RelatedFileListModel::markValueRole), "Все выбраны");
    EXPECT_EQ(text(1, RelatedFileListModel::countTextRole), "1 объект");
    rows.toggleExpanded(1);
    // The cache file's row is put in right after its group, so row 2 is now that file and the
    // settings group has moved down to row 3.
    ASSERT_EQ(rows.rowCount(), 4);
    EXPECT_EQ(text(2, RelatedFileListModel::kindRole), "file");
    EXPECT_EQ(text(2, RelatedFileListModel::pathRole),
              fixture.applications.library() + "/Caches/org.example.tool");
    rows.toggleMark(2); // the file alone
    // The group has only this one file, so unticking it empties the group's mark too. The mark is
    // worked out from the files and goes both ways, as the click on the group's box shows next.
    EXPECT_EQ(text(1, RelatedFileListModel::markSymbolRole), "square");
    EXPECT_EQ(text(2, RelatedFileListModel::markValueRole), "Ничего не выбрано");
    rows.toggleMark(1); // the group's box: its files again
    EXPECT_EQ(text(1, RelatedFileListModel::markSymbolRole), "checkmark.square.fill");
    EXPECT_EQ(text(2, RelatedFileListModel::markValueRole), "Все выбраны");
    rows.toggleMark(2);
    // The file was unticked again just before: revealing it works from the row and does not need a
    // tick.
    rows.reveal(2);
    fixture.settle();
    ASSERT_EQ(fixture.desktop->revealed().size(), 1u);
    EXPECT_EQ(fixture.desktop->revealed()[0].path(),
              fixture.applications.library() + "/Caches/org.example.tool");
    // The flat list: one row per file, in the candidates' order.
    rows.setFlat(true);
    EXPECT_EQ(rows.rowCount(), 3);
    rows.setFlat(false);
    // Three groups and the one expanded file. The flat list also had three rows, but those were
    // the files themselves.
    EXPECT_EQ(rows.rowCount(), 4); // still expanded for the same entry
    // Another entry: collapsed again.
    state.select(std::string("/nowhere"));
    // No entry has this id, so there are no files to list. Coming back to Tool then gives the
    // three groups without the cache file, as its expansion was not remembered.
    EXPECT_EQ(rows.rowCount(), 0);
    state.select(idOf("Tool"));
    EXPECT_EQ(rows.rowCount(), 3);
    fixture.settle();
}

} // namespace
} // namespace sorvel
