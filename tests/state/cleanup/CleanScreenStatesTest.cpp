/*
 * Drives the state objects behind the cleanup screens and sheets through the workspace's view
 * model and checks what they would show. The folder-scan tests feed scripted reports to one screen
 * and follow its filters, cards and lists. The confirmation tests prepare plans from files in a
 * temporary home, take items out and watch how the rows move, while the exclusions tests edit a
 * working copy over the store's file. Work finishes on later turns of the event loop, so a test
 * starts an action, checks the state in between, then settles the fixture before it checks the
 * outcome. Latches and a scripted service hold work at a chosen moment where that middle state
 * matters.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <numeric>

#include <gtest/gtest.h>
#include <state/common/ModelChangeRecorder.hpp>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/presentation/system/MaintenancePresentation.hpp>
#include <app/state/cleanup/CleanupConfirmationState.hpp>
#include <app/state/cleanup/ExclusionsSheetState.hpp>
#include <app/state/cleanup/FolderScanScreen.hpp>
#include <app/state/common/SharedList.hpp>
#include <app/state/system/MaintenanceConfirmationState.hpp>

namespace sorvel {
namespace {

using Mode = CleanupScanMode;
using Reason = CleanupDecisionReason;
using test::folderURL;

// Builds a candidate of the project artifacts category. Tests that need another category set it on
// the result, because the list makes a section per category.
CleanupCandidate item(const std::string& path, CleanupEligibility eligibility,
                      std::optional<Reason> reason = std::nullopt) {
    return CleanupCandidate(URL::fileURL(path), CleanupCategory::projectArtifacts, std::nullopt, std::nullopt,
                            10, false, std::nullopt, "", false, std::move(eligibility), reason);
}

// Collects one key's text from a list of maps. A map without the key gives an empty string, so the
// result keeps one entry per map and its indexes match the cards, buttons or lines it came from.
QStringList texts(const QVariantList& faces, const char* key) {
    QStringList result;
    for (const QVariant& face : faces) {
        result.append(face.toMap().value(QString::fromLatin1(key)).toString());
    }
    return result;
}

// The folder-scan screen over a view model whose service answers the scans with
// the reports a test gives.
class FolderScanScreenTest : public ::testing::Test {
protected:
    // The scripted service has to be passed to make(), so that the scans started here wait for a
    // test's answer. The projects' folder is chosen through the pending chooser, because a scan
    // without a folder only leaves a message. After this the tab has the root /w and no report.
    void SetUp() override {
        WorkspaceState& state = fixture.make(service);
        fixture.settle();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::projects);
        screen.setWorkspace(&state);
        screen.chooseFolder();
        ASSERT_EQ(fixture.folders->pending.size(), 1u) << "the projects' folder chooser";
        fixture.folders->answer(folderURL("/w"));
    }
    // A report of the tab's folder holding `items`.
    static CleanupScanReport reportOf(std::vector<CleanupCandidate> items) {
        // A fresh ID for each report, with mode, scope and root matching the projects' tab. A test
        // that answers another tab's scan must change all three.
        return {UUID::random(),
                Date{},
                Mode::projects,
                ExclusionScope::projects,
                {folderURL("/w")},
                std::move(items),
                {},
                {},
                {}};
    }
    // Starts the tab's scan, which takes the report shown away.
    void start() {
        // Here `calls` is the number of scans already answered, so this waits until one more has
        // reached the service. For the first scan it is 0 and the wait is for 1 call. The count
        // moves on when the answer is given, not here.
        screen.scan();
        ASSERT_TRUE(service->waitForCalls(calls + 1));
        EXPECT_TRUE(screen.scanning());
    }
    // Answers the scan just started by its zero-based index: the first is index 0 and leaves
    // `calls` at 1. The fixture settles the view model's work first, then the screen finishes the
    // turns in which it lists sections and makes texts. Checking before the second wait could find
    // the list still hidden.
    void answer(std::vector<CleanupCandidate> items) {
        start();
        service->answer(calls++, reportOf(std::move(items)));
        fixture.settle();
        ASSERT_TRUE(screen.settle(test::hungBound));
    }
    // Two recommended, one for the user's choice, and five skip reasons of 5 to 1 items.
    std::vector<CleanupCandidate> mixed() const {
        // The second item has a reason although it is recommended. It still counts among the two
        // recommended ones and adds nothing to the skips.
        std::vector<CleanupCandidate> items{
            item("/w/build", CleanupEligibility::recommended()),
            item("/w/dist", CleanupEligibility::recommended(), Reason::unverifiedRecreatable),
            item("/w/node_modules", CleanupEligibility::requiresSelection("Нужен ваш выбор")),
        };
        const Reason reasons[] = {Reason::sensitiveData, Reason::tooRecent, Reason::ownerActive,
                                  Reason::openHandles, Reason::accessDenied};
        // Group 0 gets 5 items, group 1 gets 4, down to 1 for group 4: 5 + 4 + 3 + 2 + 1 = 15
        // skipped items, 18 in the whole report. The different sizes give the reasons one definite
        // order. The paths run from 0-0 to 4-0, so no two items share one.
        for (std::size_t group = 0; group < 5; ++group) {
            for (std::size_t count = 0; count < 5 - group; ++count) {
                items.push_back(item("/w/kept/" + std::to_string(group) + "-" + std::to_string(count),
                                     CleanupEligibility::protected_("сохранено"), reasons[group]));
            }
        }
        return items;
    }

    test::WorkspaceFixture fixture;
    std::shared_ptr<test::ScriptedCleanup> service = std::make_shared<test::ScriptedCleanup>();
    std::size_t calls = 0;
    // Declared last and so destroyed first, before the fixture that made the state this screen
    // points at.
    FolderScanScreen screen;
};

// The route, title and folder follow the selected tab, while the filter and the exact-files switch
// are kept by the screen and applied to the rows of both folder tabs. Calling rows() without a
// mode gives the rows of the current tab.
TEST_F(FolderScanScreenTest, EachTabRoutesAndNamesItsFolderAndTheSwitchesAreShared) {
    WorkspaceState& state = *fixture.state;
    EXPECT_EQ(screen.route(), static_cast<int>(CleanScreenRoute::folderScan));
    EXPECT_EQ(screen.title(), QStringLiteral("Файлы проектов"));
    EXPECT_EQ(screen.rootTitle(), QStringLiteral("Папка проекта"));
    EXPECT_EQ(screen.chooseLabel(), QStringLiteral("Выбрать папку проекта…"));
    EXPECT_EQ(screen.roots(), QStringList{QStringLiteral("/w")});
    EXPECT_FALSE(screen.hasReport());
    EXPECT_EQ(screen.scanButtonText(), QStringLiteral("Проверить"));
    EXPECT_TRUE(screen.scanButtonPrimary());
    EXPECT_TRUE(screen.filterButtons().isEmpty()) << "no filters before a report";

    // Both switches are pressed on the projects' tab before there is a report, so that the
    // installers' tab can be seen to take them over below.
    screen.press(static_cast<int>(FolderFilterAction::manual));
    screen.press(static_cast<int>(FolderFilterAction::exactFiles));
    EXPECT_EQ(screen.rows(Mode::projects)->filter(), CleanupListFilter::manual);
    EXPECT_TRUE(screen.rows(Mode::projects)->exactFiles());

    state.selectCleanTab(CleanTab::installers);
    EXPECT_EQ(screen.rows(), screen.rows(Mode::installers));
    EXPECT_EQ(screen.title(), QStringLiteral("Установщики и образы"));
    EXPECT_EQ(screen.rootTitle(), QStringLiteral("Папка установщиков"));
    EXPECT_EQ(screen.chooseLabel(), QStringLiteral("Выбрать папку установщиков…"));
    EXPECT_TRUE(screen.roots().isEmpty()) << "only the first line without a folder";
    EXPECT_EQ(screen.rows()->filter(), CleanupListFilter::manual) << "the switches belong to the screen";
    EXPECT_TRUE(screen.rows()->exactFiles());
    // No folder has been chosen for this tab, so the request ends in a message and no scan starts.
    screen.scan();
    EXPECT_EQ(state.message(), "Сначала выберите папку установщиков.");
    EXPECT_FALSE(screen.scanning());

    state.selectCleanTab(CleanTab::files);
    EXPECT_EQ(screen.route(), static_cast<int>(CleanScreenRoute::files));
    state.selectCleanTab(CleanTab::smart);
    EXPECT_EQ(screen.route(), static_cast<int>(CleanScreenRoute::smart));

    // A new entry of the section makes a new screen, which starts afresh.
    FolderScanScreen again;
    // The second screen shares the same view model, yet starts with default filters, which shows
    // that the switches are not stored in the workspace's state.
    again.setWorkspace(&state);
    EXPECT_EQ(again.filters(), FolderScanFilters{});
    EXPECT_EQ(again.rows(Mode::installers)->filter(), CleanupListFilter::all);
    EXPECT_FALSE(again.rows(Mode::projects)->exactFiles());
}

// The installers' tab after the projects' was left on its skip reasons: asking for a
// scan without a folder asks for one until it is chosen, and the found installer
// shows at once, the list opened on everything found; back on the projects' tab its
// report opens the same way.
TEST_F(FolderScanScreenTest, ATabOpensOnWhatItFoundAndAChosenFolderAnswersTheRequestForOne) {
    WorkspaceState& state = *fixture.state;
    answer(mixed());
    // Leaves the shared filter on the skipped items. A found installer needs the user's choice and
    // is not a skip, so a list that stayed on this filter would hide it.
    screen.showAllReasons();
    ASSERT_EQ(screen.rows()->filter(), CleanupListFilter::skipped);

    state.selectCleanTab(CleanTab::installers);
    screen.scan();
    EXPECT_EQ(state.message(), "Сначала выберите папку установщиков.");
    screen.chooseFolder();
    ASSERT_EQ(fixture.folders->pending.size(), 1u);
    fixture.folders->answer(folderURL("/d"));
    EXPECT_FALSE(state.message().has_value()) << "the folder answers the request";
    EXPECT_EQ(screen.rows()->filter(), CleanupListFilter::skipped) << "nothing found yet";

    screen.scan();
    // `calls` is 1 after the projects' report, so this waits for a second call, which is answered
    // below at index 1.
    ASSERT_TRUE(service->waitForCalls(calls + 1));
    CleanupCandidate installer =
        item("/d/Tool.dmg", CleanupEligibility::requiresSelection("Удаление личного файла по явному выбору"));
    installer.category = CleanupCategory::installers;
    // reportOf() makes a report for the projects' tab. Mode, scope and roots are replaced before
    // the answer so that it belongs to the installers' scan of /d.
    CleanupScanReport found = reportOf({installer});
    found.mode = Mode::installers;
    found.scope = ExclusionScope::installers;
    found.roots = {folderURL("/d")};
    service->answer(calls++, found);
    fixture.settle();
    ASSERT_TRUE(screen.settle(test::hungBound));
    EXPECT_EQ(screen.rows()->filter(), CleanupListFilter::all);
    EXPECT_TRUE(screen.filterNote().isEmpty());
    EXPECT_TRUE(screen.emptyFilterLine().isEmpty());
    QStringList shown;
    CleanupRowsModel& rows = *screen.rows();
    // The section is opened first, since its files are looked for among the listed rows. The model
    // also holds entries of other kinds, and the loop takes the names of those whose kind is
    // "row".
    rows.toggleExpanded(static_cast<int>(CleanupCategory::installers));
    fixture.settle();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex index = rows.index(row);
        if (rows.data(index, CleanupRowsModel::kindRole).toString() == QStringLiteral("row")) {
            shown.append(rows.data(index, CleanupRowsModel::nameRole).toString());
        }
    }
    EXPECT_EQ(shown, QStringList{QStringLiteral("Tool.dmg")});

    // A filter chosen on this report stays while it is shown.
    screen.press(static_cast<int>(FolderFilterAction::manual));
    fixture.settle();
    EXPECT_EQ(screen.rows()->filter(), CleanupListFilter::manual);

    state.selectCleanTab(CleanTab::projects);
    // The filter was left on skipped when this tab was last shown and on manual by the installers'
    // tab. Neither carries over to a report that opens anew.
    EXPECT_EQ(screen.rows()->filter(), CleanupListFilter::all) << "the projects' report opens on all";
}

// Walks one report of 18 items through the filters: no filter, skipped, manual, and back to none.
// The cards and counts come from the report, so the filter changes what is listed and not what is
// selected or planned.
TEST_F(FolderScanScreenTest, AReportShowsItsCardsReasonsAndFilters) {
    answer(mixed());
    ASSERT_TRUE(screen.hasReport());
    EXPECT_FALSE(screen.scanning());
    EXPECT_EQ(screen.scanButtonText(), QStringLiteral("Проверить снова"));
    EXPECT_FALSE(screen.scanButtonPrimary());
    EXPECT_EQ(texts(screen.summaryCards(), "title"),
              (QStringList{QStringLiteral("Можно освободить"), QStringLiteral("Рекомендовано"),
                           QStringLiteral("Требуют вашего выбора")}));
    EXPECT_EQ(texts(screen.summaryCards(), "detail")[1], QStringLiteral("2 объекта · Можно пересоздать"));
    // The expected note is built by the same presentation type, so this checks the counts that
    // reach it and leaves its wording alone.
    EXPECT_EQ(screen.coverageNote().toStdString(), *(CleanupCoverageCounts{1, 0, 0}.note()));
    EXPECT_EQ(texts(screen.filterButtons(), "text"),
              (QStringList{QStringLiteral("Точные файлы"), QStringLiteral("Требуют вашего выбора"),
                           QStringLiteral("Пропущено: 15 · причины…")}));

    // The three largest skip reasons, largest first.
    const auto title = [](Reason reason) {
        // Titles come from the presentation, so the comparisons below check which reasons are
        // shown and in what order.
        return QString::fromStdString(CleanupPresentation::reasonTitle(reason));
    };
    EXPECT_TRUE(screen.showsReasons());
    EXPECT_EQ(
        texts(screen.reasonLines(), "title"),
        (QStringList{title(Reason::sensitiveData), title(Reason::tooRecent), title(Reason::ownerActive)}));
    // The largest group is the sensitive data one with 5 items, which is why its line comes first.
    EXPECT_TRUE(texts(screen.reasonLines(), "line")[0].startsWith(QStringLiteral("5 объектов · ")));
    EXPECT_TRUE(screen.allReasonLines().isEmpty());
    EXPECT_TRUE(screen.filterNote().isEmpty());

    // "Все причины пропусков": every reason, the short block hidden.
    screen.showAllReasons();
    // Showing all reasons is the skipped filter under another control. The short block of three
    // gives way to the full list of five, and the third button turns into the way back.
    EXPECT_EQ(screen.rows()->filter(), CleanupListFilter::skipped);
    EXPECT_FALSE(screen.showsReasons());
    EXPECT_EQ(screen.allReasonLines().size(), 5);
    EXPECT_EQ(screen.filterNote(),
              QStringLiteral("Показаны только пропуски. Фильтр не меняет выбранные файлы и план удаления."));
    EXPECT_EQ(texts(screen.filterButtons(), "text")[2], QStringLiteral("Все объекты"));
    EXPECT_TRUE(screen.emptyFilterLine().isEmpty());

    // Straight from the skipped filter to the manual one, and back to all.
    screen.press(static_cast<int>(FolderFilterAction::manual));
    // Pressing a different filter replaces the current one, with no need to go through the full
    // list. Pressing the active filter again switches it off.
    EXPECT_EQ(screen.rows()->filter(), CleanupListFilter::manual);
    EXPECT_TRUE(screen.showsReasons());
    screen.press(static_cast<int>(FolderFilterAction::manual));
    EXPECT_EQ(screen.rows()->filter(), CleanupListFilter::all);
}

// With nothing skipped and nothing to choose by hand, both filters lead to an empty list. Each has
// its own line to say so, and the skipped button stays with a count of 0 rather than going away.
TEST_F(FolderScanScreenTest, OnlyRecommendedItemsLeaveTheManualFilterEmpty) {
    answer({item("/w/build", CleanupEligibility::recommended()),
            item("/w/dist", CleanupEligibility::recommended())});
    EXPECT_FALSE(screen.showsReasons()) << "every item can be selected";
    EXPECT_TRUE(screen.coverageNote().isEmpty());
    EXPECT_EQ(texts(screen.filterButtons(), "text")[2], QStringLiteral("Пропущено: 0 · причины…"));
    screen.press(static_cast<int>(FolderFilterAction::manual));
    EXPECT_EQ(screen.emptyFilterLine(), QStringLiteral("Объектов для ручного выбора не найдено"));
    EXPECT_EQ(screen.filterNote(),
              QStringLiteral("Показаны объекты, требующие ручного выбора. Фильтр не меняет "
                             "выбранные файлы и план удаления."));
    screen.press(static_cast<int>(FolderFilterAction::skipped));
    EXPECT_EQ(screen.emptyFilterLine(), QStringLiteral("Пропусков нет"));
}

// A report of more sections than a turn lists comes in over several turns: the step
// that swaps it in lists its first sections and makes none of its texts, and between
// two passes of the event loop (where a frame may come) the screen shows its list
// only whole and under its own cards. A report taken away is told at once, and a
// short one still shows only with its texts.
TEST_F(FolderScanScreenTest, ANewReportShowsOnlyWithAllItsSectionsAndItsTexts) {
    // One recommended item in each of six categories gives six sections, more than are listed in
    // one turn. The first report therefore has to arrive in parts.
    std::vector<CleanupCandidate> items;
    for (const CleanupCategory category :
         {CleanupCategory::caches, CleanupCategory::logs, CleanupCategory::temporary,
          CleanupCategory::browsers, CleanupCategory::developer, CleanupCategory::projectArtifacts}) {
        CleanupCandidate one =
            item("/w/" + std::string(rawValue(category)), CleanupEligibility::recommended());
        one.category = category;
        items.push_back(std::move(one));
    }
    const WorkspaceState& state = *fixture.state;
    CleanupRowsModel& rows = *screen.rows();
    // Records each change of the list's visibility. A flicker, such as the list shown half-filled
    // and hidden again, would add entries to the expected pair of false and true.
    std::vector<bool> shownAt;
    QObject::connect(&screen, &FolderScanScreen::listShownChanged, &screen,
                     [&] { shownAt.push_back(screen.listShown()); });
    // What the step that swapped the report in left: the entries listed, whether all
    // are, whether the screen tells a report and whether it shows the list.
    struct Swapped {
        int count;
        bool listed;
        bool hasReport;
        bool shown;
        bool operator==(const Swapped&) const = default;
    };
    std::optional<Swapped> swapped;
    // Takes the state inside the signal itself, since later turns go on to fill the list. The
    // check on `swapped` keeps the first such moment, and the one on hasReport() passes over
    // signals sent while the rows hold no report.
    QObject::connect(&rows, &CleanupRowsModel::judgedChanged, &screen, [&] {
        if (!swapped && rows.hasReport()) {
            swapped = Swapped{rows.count(), rows.listed(), screen.hasReport(), screen.listShown()};
        }
    });
    // The rule for a moment at which a frame could be drawn. A hidden list may be in any stage, so
    // nothing is checked then. A shown list must be fully listed, agree with the screen about
    // having a report, and stand under cards made from that same report.
    const auto consistent = [&](const char* recommended) {
        if (!screen.listShown()) {
            return;
        }
        EXPECT_TRUE(rows.listed());
        EXPECT_EQ(screen.hasReport(), rows.hasReport());
        EXPECT_FALSE(state.report(Mode::projects) && !rows.hasReport()) << "a report waits for its sections";
        if (rows.hasReport()) {
            // An assertion, because the next line reads the second card by index.
            ASSERT_EQ(screen.summaryCards().size(), 3);
            EXPECT_EQ(texts(screen.summaryCards(), "detail")[1], QString::fromUtf8(recommended));
        }
    };
    // Plays the event loop by hand, one pass at a time, and checks the rule before each pass.
    // Settling in one go would skip the moments between passes, where a half-filled list would
    // show.
    const auto follow = [&](std::vector<CleanupCandidate> report, const char* recommended) {
        service->answer(calls++, reportOf(std::move(report)));
        // Bounds the loop, so that a report which never finishes fails the test instead of hanging
        // it.
        const QDeadlineTimer deadline(std::chrono::seconds(20));
        do {
            ASSERT_FALSE(deadline.hasExpired());
            consistent(recommended);
            QCoreApplication::processEvents();
            QThread::msleep(1);
        } while (state.scanning(Mode::projects) || !fixture.state->settleJobs(0) || !screen.settle(0));
        // The loop ends right after a pass, so the final state still needs its own check.
        consistent(recommended);
    };

    start();
    follow(items, "6 объектов · Можно пересоздать");
    ASSERT_TRUE(swapped);
    // At the swap the list holds one turn's worth of entries and is not complete. The screen keeps
    // both the report and the list back until the remaining sections and the texts are there.
    EXPECT_EQ(*swapped, (Swapped{static_cast<int>(CleanupRowsModel::entriesPerTurn), false, false, false}));
    EXPECT_EQ(shownAt, (std::vector<bool>{false, true}));
    EXPECT_TRUE(screen.listShown());
    EXPECT_TRUE(screen.hasReport());
    EXPECT_EQ(rows.count(), 6) << "a section per category";
    EXPECT_EQ(screen.scanButtonText(), QStringLiteral("Проверить снова"));

    // The next scan takes the report away at once; its report of one section comes
    // in whole, its texts on the next turn.
    shownAt.clear();
    // Cleared so that the recorder above, which keeps just the first swap it sees, can take the
    // second report's.
    swapped.reset();
    start();
    EXPECT_FALSE(screen.hasReport());
    EXPECT_TRUE(screen.summaryCards().isEmpty());
    EXPECT_EQ(rows.count(), 0);
    follow({items.back()}, "1 объект · Можно пересоздать");
    ASSERT_TRUE(swapped);
    // A single section fits in the first turn, so the rows are already complete here. The screen
    // still waits, because the card texts are made later.
    EXPECT_EQ(*swapped, (Swapped{1, true, false, false}));
    EXPECT_EQ(shownAt, (std::vector<bool>{false, true}));
    EXPECT_EQ(texts(screen.summaryCards(), "detail")[1], QStringLiteral("1 объект · Можно пересоздать"));
}

// The sheet over a real plan of the fixture's caches.
class CleanupConfirmationStateTest : public ::testing::Test {
protected:
    // Selects every row of the files' report by its index and prepares a plan from the selection.
    // The sheet is attached before the plan exists, so it is seen closed first and opened by the
    // plan's arrival. Tests built on this start with an open sheet and a settled view model.
    void SetUp() override {
        fixture.addCaches();
        WorkspaceState& state = fixture.scanned(Mode::files);
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
        std::vector<std::size_t> rows(state.report(Mode::files)->items().size());
        // Gives the indexes 0 to size - 1, so the toggle covers the whole report.
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        state.toggleVisibleCleanupRows(rows);
        sheet.setWorkspace(&state);
        EXPECT_FALSE(sheet.open());
        state.prepareActiveSelection();
        fixture.settle();
        ASSERT_TRUE(sheet.open());
    }
    QStringList column(int role) const {
        QStringList result;
        // This method is const, so the cast is needed to call rows() on the sheet. Nothing is
        // changed through it.
        const CleanupConfirmationRows& rows = *const_cast<CleanupConfirmationState&>(sheet).rows();
        for (int row = 0; row < rows.rowCount(); ++row) {
            result.append(rows.data(rows.index(row), role).toString());
        }
        return result;
    }
    QString path(const char* relative) const { return QString::fromStdString(fixture.at(relative)); }

    test::WorkspaceFixture fixture;
    CleanupConfirmationState sheet;
};

// Follows one plan of four items through a removal, a second preparation and the deletion. The old
// rows stay in view while the new plan is made, but the buttons that would act on them are off.
TEST_F(CleanupConfirmationStateTest, TakingAFileOutKeepsThePlanOnShowUntilTheNewOneGathersTheSkips) {
    WorkspaceState& state = *fixture.state;
    using Rows = CleanupConfirmationRows;
    EXPECT_EQ(sheet.title(), QStringLiteral("Удалить выбранные файлы навсегда?"));
    EXPECT_TRUE(sheet.subtitle().startsWith(QStringLiteral("4 объекта · ")))
        << sheet.subtitle().toStdString();
    EXPECT_EQ(sheet.cancelText(), QStringLiteral("Отмена"));
    EXPECT_TRUE(sheet.deleteEnabled());
    EXPECT_TRUE(sheet.showsWarning());
    EXPECT_EQ(column(Rows::kindRole), QStringList(4, QStringLiteral("item")));
    const QStringList paths = column(Rows::pathRole);
    ASSERT_TRUE(paths.contains(path("Library/Caches/loose.bin")));
    EXPECT_EQ(column(Rows::removeLabelRole)[paths.indexOf(path("Library/Caches/loose.bin"))],
              QStringLiteral("Убрать loose.bin из плана"));

    // The folder goes away behind the plan's back; one file is taken out.
    std::filesystem::remove_all(fixture.at("Library/Caches/go-build"));
    sheet.remove(path("Library/Caches/loose.bin"));
    EXPECT_TRUE(state.cleanupPreparing());
    EXPECT_EQ(column(Rows::pathRole), paths) << "the row stays until the new plan";
    EXPECT_FALSE(sheet.removeEnabled());
    EXPECT_FALSE(sheet.deleteEnabled());
    EXPECT_TRUE(sheet.cancelEnabled());
    EXPECT_TRUE(sheet.dismissible()) << "Escape cancels while preparing again";
    EXPECT_TRUE(sheet.showsProgress());
    // A second removal during the preparation is ignored: the selection stays at 3, the 4 items
    // less loose.bin.
    sheet.remove(path("Library/Logs/app.log"));
    EXPECT_EQ(state.activeCleanupSelectionCount(), 3) << "refused while preparing";

    fixture.settle();
    EXPECT_TRUE(sheet.subtitle().startsWith(QStringLiteral("2 объекта · ")));
    EXPECT_TRUE(sheet.subtitle().endsWith(QStringLiteral(" · Пропущено: 1")))
        << sheet.subtitle().toStdString();
    // The closed card takes one row, its header, above the two remaining items. Opening it puts
    // the skipped folder in as row 1.
    EXPECT_EQ(column(Rows::kindRole),
              (QStringList{QStringLiteral("skippedHeader"), QStringLiteral("item"), QStringLiteral("item")}));
    EXPECT_EQ(column(Rows::textRole)[0], QStringLiteral("Пропущено при подготовке: 1"));
    EXPECT_FALSE(sheet.rows()->skippedExpanded()) << "the card starts closed";
    sheet.rows()->toggleSkipped();
    EXPECT_EQ(column(Rows::kindRole)[1], QStringLiteral("skipped"));
    EXPECT_EQ(column(Rows::pathRole)[1], path("Library/Caches/go-build"));
    EXPECT_FALSE(column(Rows::messageRole)[1].isEmpty());
    EXPECT_TRUE(sheet.rows()->skippedExpanded()) << "a new plan of the same sheet keeps the card open";

    // The deletion drops the plan at once: the sheet closes, the result is recorded.
    sheet.execute();
    EXPECT_FALSE(sheet.open());
    // The rows are emptied as soon as the deletion starts, not when it ends. The history entry
    // appears after settling and holds the two items that were still planned.
    EXPECT_EQ(sheet.rows()->rowCount(), 0);
    EXPECT_FALSE(sheet.removeEnabled());
    fixture.settle();
    ASSERT_EQ(fixture.app.state->history().size(), 1u);
    EXPECT_EQ(fixture.app.state->history()[0]->items.size(), 2u);
}

// The rows as a view that follows the model's signals holds them: each row's texts
// read when it is inserted or changed, dropped when it is removed.
class FollowedRows {
public:
    // Takes a full copy first and connects afterwards, so from then on the copy changes by the
    // signals alone. If the model changes a row without telling it, `rows` and current() drift
    // apart, and the tests compare the two.
    explicit FollowedRows(const CleanupConfirmationRows& model) : m_model(model) {
        readAll();
        m_connections = {
            QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                             [this](const QModelIndex&, int first, int last) {
                                 // Goes upwards, so each new row lands at its final index: for
                                 // rows 1 to 2, the text of row 1 is inserted before that of row
                                 // 2.
                                 for (int row = first; row <= last; ++row) {
                                     rows.insert(row, read(row));
                                 }
                             }),
            QObject::connect(
                &model, &QAbstractItemModel::rowsRemoved,
                [this](const QModelIndex&, int first, int last) { rows.remove(first, last - first + 1); }),
            QObject::connect(&model, &QAbstractItemModel::dataChanged,
                             [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                 for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                                     rows[row] = read(row);
                                 }
                             }),
            QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { readAll(); }),
        };
    }
    ~FollowedRows() {
        // The handlers hold `this` and were connected without a receiver object, so Qt would not
        // drop them when this object goes. They must be disconnected here, or a later signal would
        // call into a destroyed object.
        for (const QMetaObject::Connection& connection : m_connections) {
            QObject::disconnect(connection);
        }
    }
    // A copy would share the connections, whose handlers point at the first object.
    FollowedRows(const FollowedRows&) = delete;
    FollowedRows& operator=(const FollowedRows&) = delete;

    // Every row of the model as it is now.
    QStringList current() const {
        QStringList result;
        for (int row = 0; row < m_model.rowCount(); ++row) {
            result.append(read(row));
        }
        return result;
    }

    QStringList rows;

private:
    QString read(int row) const {
        using Rows = CleanupConfirmationRows;
        QStringList texts;
        // The first and last flags are read too, because they change on rows that stay when a
        // neighbour goes. A missing dataChanged for such a row then shows up as a difference.
        for (const int role : {Rows::kindRole, Rows::idRole, Rows::pathRole, Rows::sizeRole,
                               Rows::messageRole, Rows::textRole, Rows::firstRole, Rows::lastRole}) {
            texts.append(m_model.data(m_model.index(row), role).toString());
        }
        return texts.join(u'|');
    }
    void readAll() { rows = current(); }

    // Held by reference, so the model must outlive this object.
    const CleanupConfirmationRows& m_model;
    std::vector<QMetaObject::Connection> m_connections;
};

// Six files, so that a plan can lose runs of them more than once.
class CleanupConfirmationTrimTest : public CleanupConfirmationStateTest {
protected:
    // The extra files must exist before the base class scans and selects, or they would not be in
    // the plan. They bring its four items to six.
    void SetUp() override {
        fixture.oldFile("Library/Caches/more-1.bin", "1");
        fixture.oldFile("Library/Caches/more-2.bin", "1");
        CleanupConfirmationStateTest::SetUp();
    }
    // The paths of the plan's rows, in order.
    QStringList items() const {
        QStringList result;
        const QStringList kinds = column(CleanupConfirmationRows::kindRole);
        const QStringList paths = column(CleanupConfirmationRows::pathRole);
        // Passes over the skipped card's header and its entries, which share the path column with
        // the planned items.
        for (int row = 0; row < kinds.size(); ++row) {
            if (kinds[row] == QStringLiteral("item")) {
                result.append(paths[row]);
            }
        }
        return result;
    }
};

// Removes items in three rounds, and the model must tell each as moves of single rows. A reset
// would make a view lose its place and rebuild what it shows.
TEST_F(CleanupConfirmationTrimTest, TakingFilesOutMovesTheRowsAViewShowsWithoutStartingThemOver) {
    using Rows = CleanupConfirmationRows;
    // Kept from the first plan, so the later expectations are slices of it: 5 items left after the
    // first round, 3 after the second, 1 after the third.
    const QStringList planned = items();
    ASSERT_EQ(planned.size(), 6);
    const FollowedRows followed(*sheet.rows());
    const test::ModelChangeRecorder changes(*sheet.rows());
    // The file named by `gone` is deleted before the removal is asked for, so the preparation that
    // the removal starts is the one that finds it missing. After settling, a view that only
    // followed the signals must hold the same rows as the model.
    const auto takeOut = [&](const QString& path, const QString& gone) {
        if (!gone.isEmpty()) {
            std::filesystem::remove_all(gone.toStdString());
        }
        sheet.remove(path);
        fixture.settle();
        EXPECT_FALSE(fixture.state->cleanupPreparing());
        EXPECT_EQ(followed.rows, followed.current());
    };

    // One file: its row goes, the others stay.
    takeOut(planned[0], {});
    EXPECT_EQ(items(), planned.mid(1));
    EXPECT_EQ(changes.removed, 1);
    // The second item has moved up to the top, so its first flag must change although the row
    // itself stays.
    EXPECT_EQ(column(Rows::firstRole)[column(Rows::kindRole).indexOf(QStringLiteral("item"))],
              QStringLiteral("true"))
        << "the card's new top";

    // One file, and the next one gone from disk: the card of skipped items appears.
    takeOut(planned[1], planned[2]);
    EXPECT_EQ(items(), planned.mid(3));
    EXPECT_EQ(column(Rows::textRole)[0], QStringLiteral("Пропущено при подготовке: 1"));

    // With the card open, another one skipped is added under the first.
    sheet.rows()->toggleSkipped();
    takeOut(planned[3], planned[4]);
    EXPECT_EQ(items(), planned.mid(5));
    EXPECT_EQ(column(Rows::textRole)[0], QStringLiteral("Пропущено при подготовке: 2"));
    // The later skip goes below the earlier one. Row 0 is the header, so the two entries are rows
    // 1 and 2.
    EXPECT_EQ(column(Rows::pathRole).mid(1, 2), (QStringList{planned[2], planned[4]}));
    // The earlier entry was the last of the card and must give that flag up to the new one.
    EXPECT_EQ(column(Rows::lastRole).mid(1, 2),
              (QStringList{QStringLiteral("false"), QStringLiteral("true")}));
    EXPECT_EQ(followed.rows, followed.current());
    EXPECT_EQ(changes.resets, 0) << "the list keeps its rows and its place";
}

// The body is wanted from the start of a first preparation, through the plan's
// arrival and its re-preparations, until the sheet closes or the preparation ends
// without a plan.
TEST_F(CleanupConfirmationStateTest, TheBodyIsWantedWhileAPlanIsPreparedOrShown) {
    WorkspaceState& state = *fixture.state;
    // Each change of the answer, as the sheet told it.
    std::vector<bool> wanted{sheet.keepsBody()};
    // The signal also comes for other changes, so a value is added just when the answer differs
    // from the previous one. The expected lists then hold pure transitions, and a short drop
    // during a second preparation would appear as an extra false and true.
    QObject::connect(&sheet, &CleanupConfirmationState::changed, [&] {
        if (wanted.back() != sheet.keepsBody()) {
            wanted.push_back(sheet.keepsBody());
        }
    });
    sheet.remove(path("Library/Caches/loose.bin"));
    EXPECT_TRUE(state.cleanupPreparing());
    fixture.settle();
    EXPECT_FALSE(state.cleanupPreparing());
    sheet.cancel();
    EXPECT_EQ(wanted, (std::vector<bool>{true, false})) << "kept while the sheet was open";

    // A first preparation: wanted before its plan opens the sheet, and kept as the
    // preparation ends with the plan.
    wanted = {false};
    // Armed before the preparation starts, so the work stops at the latch and the time between the
    // request and the plan can be checked.
    fixture.activity->latch.arm();
    state.prepareActiveSelection();
    ASSERT_TRUE(fixture.activity->latch.waitUntilHeld());
    EXPECT_TRUE(sheet.keepsBody());
    EXPECT_FALSE(sheet.open());
    fixture.activity->latch.release();
    fixture.settle();
    EXPECT_TRUE(sheet.open());
    EXPECT_EQ(wanted, (std::vector<bool>{false, true}));

    // A preparation cancelled before its plan drops it; so does the deletion.
    sheet.cancel();
    state.prepareActiveSelection();
    EXPECT_TRUE(sheet.keepsBody());
    // Cancelling drops the body at once, without waiting for the preparation's work to end. The
    // settling that follows clears that work away before the next preparation begins.
    state.cancelCleanupPlan();
    EXPECT_FALSE(sheet.keepsBody());
    fixture.settle();
    state.prepareActiveSelection();
    fixture.settle();
    ASSERT_TRUE(sheet.open());
    sheet.execute();
    EXPECT_FALSE(sheet.keepsBody());
    fixture.settle();
}

// A worker's facts hold only against the plan and skips it compared with: rows that
// show others compare for themselves, and move by what really changed.
TEST(CleanupConfirmationRowsTest, FactsMadeAgainstAnotherPlanOrOtherSkipsAreNotTaken) {
    using Rows = CleanupConfirmationRows;
    // Each call makes a separate plan with its own ID, even for equal paths. That lets the test
    // name a plan with the same items that is still not the one shown.
    const auto plan = [](const std::vector<std::string>& paths) {
        CleanupRemovalPlan result{UUID::random(), {}, 0, ExclusionScope::clean, false, {}, {}};
        for (const std::string& path : paths) {
            result.items.push_back(item(path, CleanupEligibility::recommended()));
        }
        return sharedList(std::move(result));
    };
    const auto skips = [](const std::vector<std::string>& paths) {
        std::vector<CleanupPreparationSkip> result;
        for (const std::string& path : paths) {
            result.push_back({item(path, CleanupEligibility::recommended()), Reason::changed, "изменился"});
        }
        return sharedList(std::move(result));
    };
    const auto column = [](const Rows& rows, int role) {
        QStringList result;
        for (int row = 0; row < rows.rowCount(); ++row) {
            result.append(rows.data(rows.index(row), role).toString());
        }
        return result;
    };
    Rows rows;
    // With the card open the rows are the header, /w/x, then /w/a to /w/d, at indexes 0 to 5. The
    // followers are made after this, so they record just the changes below.
    rows.show(plan({"/w/a", "/w/b", "/w/c", "/w/d"}), skips({"/w/x"}), {});
    rows.toggleSkipped();
    const FollowedRows followed(rows);
    const test::ModelChangeRecorder changes(rows);
    // Where rows went: a view keeps its other rows' delegates and its place by it.
    QList<int> removedAt;
    const QMetaObject::Connection removals = QObject::connect(&rows, &QAbstractItemModel::rowsRemoved,
                                                              [&](const QModelIndex&, int first, int last) {
                                                                  removedAt.append({first, last});
                                                              });

    // Compared with another plan of the same items, by whose account the first went.
    CleanupPlanFacts facts;
    const auto other = plan({"/w/a", "/w/b", "/w/c", "/w/d"});
    facts.replaced = other;
    // These facts claim that the first item, /w/a, went, while the new plan really lacks /w/b.
    // Rows that believed them would remove the wrong row.
    facts.takenOut = ItemRun{0, 1};
    // The same shared skips are passed again, so the first step changes the plan alone.
    const SharedCleanupSkips kept = rows.skipped();
    rows.show(plan({"/w/a", "/w/c", "/w/d"}), kept, {}, &facts);
    EXPECT_EQ(column(rows, Rows::pathRole), (QStringList{"", "/w/x", "/w/a", "/w/c", "/w/d"}));
    EXPECT_EQ(followed.rows, followed.current());
    // Header 0, /w/x 1, /w/a 2, /w/b 3: the removed run is first 3 and last 3. Taking the facts at
    // their word would have given row 2.
    EXPECT_EQ(removedAt, (QList<int>{3, 3})) << "the row of /w/b, after the card's two and /w/a";

    // Skips said to hold another list first, not the one shown: the rows start over.
    const auto otherSkips = skips({"/w/o"});
    facts = {};
    // The rows show /w/x, but these facts say the list before was /w/o. The new skips begin with
    // /w/o, so they do not continue what is shown, and adding /w/y alone would leave /w/x in the
    // card.
    facts.skipsBefore = otherSkips;
    rows.show(plan({"/w/a", "/w/c", "/w/d"}), skips({"/w/o", "/w/y"}), {}, &facts);
    EXPECT_EQ(changes.resets, 1);
    EXPECT_EQ(column(rows, Rows::pathRole), (QStringList{"", "/w/o", "/w/y", "/w/a", "/w/c", "/w/d"}));
    EXPECT_EQ(followed.rows, followed.current());
    // The handler writes to a local list that is destroyed before `rows`, so it is disconnected
    // while both still exist.
    QObject::disconnect(removals);
}

// Without a plan the sheet falls back to neutral texts: the title says there are no files, and the
// cancel button becomes a close button because nothing is left to cancel.
TEST_F(CleanupConfirmationStateTest, CancelDropsThePlanAndTheNextSheetStartsClosed) {
    sheet.cancel();
    EXPECT_FALSE(sheet.open());
    EXPECT_FALSE(fixture.state->cleanupPlan());
    EXPECT_EQ(sheet.title(), QStringLiteral("Нет файлов для удаления"));
    EXPECT_EQ(sheet.subtitle(), QStringLiteral("Подготовка точного плана…"));
    EXPECT_EQ(sheet.cancelText(), QStringLiteral("Закрыть"));
    EXPECT_FALSE(sheet.deleteEnabled());
}

TEST(MaintenanceConfirmationStateTest, CardsFollowThePlanAndCancelDropsIt) {
    test::WorkspaceFixture fixture;
    WorkspaceState& state = fixture.make();
    fixture.settle();
    MaintenanceConfirmationState sheet;
    sheet.setWorkspace(&state);
    EXPECT_FALSE(sheet.open());
    EXPECT_FALSE(sheet.canRun());
    // The two tasks are named here in the opposite order to the cards expected below, so the cards
    // do not follow the order of this list.
    state.setSelectedMaintenance({MaintenanceTask::spotlight, MaintenanceTask::quickLook});
    state.prepareMaintenance();
    ASSERT_TRUE(sheet.open());
    EXPECT_EQ(texts(sheet.cards(), "title"), (QStringList{QStringLiteral("Обновить кэш миниатюр"),
                                                          QStringLiteral("Перестроить поисковый индекс")}));
    EXPECT_EQ(texts(sheet.cards(), "description")[1],
              QStringLiteral("Повторная индексация поиска. Может занять время и увеличить нагрузку."));
    EXPECT_TRUE(sheet.canRun());
    EXPECT_TRUE(sheet.dismissible());
    sheet.cancel();
    EXPECT_FALSE(sheet.open());
    EXPECT_FALSE(state.maintenancePlan());
    EXPECT_TRUE(sheet.cards().isEmpty());

    // A run closes the sheet at once; while it runs the sheet refuses a dismissal.
    state.setSelectedMaintenance({MaintenanceTask::dns});
    state.prepareMaintenance();
    // Armed before the run, so the task is held partway and the running state can be checked. The
    // release has to come before settling, since a held run cannot finish.
    fixture.workspace->maintenanceLatch.arm();
    sheet.run();
    ASSERT_TRUE(fixture.workspace->maintenanceLatch.waitUntilHeld());
    EXPECT_TRUE(state.maintenanceRunning());
    EXPECT_FALSE(sheet.open());
    // A closed sheet would have nothing to dismiss, but the refusal lasts as long as the run does.
    EXPECT_FALSE(sheet.dismissible());
    EXPECT_FALSE(sheet.canRun());
    fixture.workspace->maintenanceLatch.release();
    fixture.settle();
    EXPECT_FALSE(state.maintenanceRunning());
}

// The editor of the sheet over the real view model and its store file.
class ExclusionsSheetTest : public ::testing::Test {
protected:
    // Writes one rule to the store before a test makes the view model, so the rule is there for
    // its first read. The folder and the file are real entries in the temporary home that the
    // chooser can add.
    void SetUp() override {
        fixture.app.make();
        fixture.app.exclusions->save({stored});
        test::makeFolders(fixture.at("Project/build"));
        test::writeFile(fixture.at("notes.txt"), "x");
        sheet.setHome(QString::fromStdString(fixture.home()));
    }
    // Goes through a pointer that is null until the sheet is first opened, so call it after
    // setOpen(true).
    ExclusionsEditor& editor() { return *sheet.editor(); }
    std::vector<std::string> paths() {
        std::vector<std::string> result;
        for (const ExclusionRule& rule : editor().rules()->rules()) {
            result.push_back(rule.url().path());
        }
        return result;
    }
    // Ticks the entries in the chooser the editor opened and adds them.
    void pick(std::initializer_list<std::pair<const char*, bool>> entries) {
        // The chooser must already be open, which choose() on the editor does. The flag in each
        // pair says whether the entry is a folder. Paths are added in the order given, and the
        // tests rely on it.
        PathChoice& choice = *sheet.choice();
        ASSERT_TRUE(choice.isOpen());
        for (const auto& [relative, folder] : entries) {
            choice.toggle(QString::fromStdString(fixture.at(relative)), folder);
        }
        choice.add();
    }

    const ExclusionRule stored{UUID::random(), URL::fileURL("/srv/keep"), ExclusionScope::clean, true};
    test::WorkspaceFixture fixture;
    ExclusionsSheetState sheet;
};

TEST_F(ExclusionsSheetTest, AnOpeningSeedsFromTheStoreAddsChosenPathsAndClosesAfterTheSave) {
    WorkspaceState& state = fixture.make();
    // The view model is not settled first, unlike in the other tests here, so the sheet opens
    // while the rules are still being read. Until they arrive the editor refuses edits and does
    // not claim that the list is empty.
    sheet.setWorkspace(&state);
    EXPECT_FALSE(sheet.editor()) << "no editor before the sheet opens";
    sheet.setOpen(true);
    ASSERT_TRUE(sheet.editor());
    EXPECT_FALSE(editor().didSeed()) << "the rules are still being read";
    EXPECT_FALSE(editor().canEdit());
    EXPECT_FALSE(editor().showsEmptyText());
    fixture.settle();
    EXPECT_TRUE(editor().didSeed());
    EXPECT_EQ(paths(), std::vector<std::string>{"/srv/keep"});

    editor().choose();
    pick({{"Project/build", true}, {"notes.txt", false}});
    EXPECT_FALSE(sheet.choice()->isOpen());
    EXPECT_EQ(paths(),
              (std::vector<std::string>{"/srv/keep", fixture.at("Project/build"), fixture.at("notes.txt")}));
    // Index 0 is the stored rule, so index 1 is the first path just chosen. A chosen path starts
    // enabled and with the scope of all cleanups, whereas the stored one is limited to one scope.
    EXPECT_EQ(editor().rules()->rules()[1].scope, ExclusionScope::all);
    EXPECT_TRUE(editor().rules()->rules()[1].isEnabled);

    int closing = 0;
    QObject::connect(&sheet, &ExclusionsSheetState::closeRequested, [&closing] { ++closing; });
    editor().save();
    EXPECT_TRUE(editor().saving());
    fixture.settle();
    // The request to close comes once and after the save has finished, so a save that fails can
    // leave the sheet open.
    EXPECT_EQ(closing, 1);
    EXPECT_EQ(fixture.app.exclusions->load(), editor().rules()->rules());

    // The next opening has a new working copy.
    ExclusionsEditor* first = sheet.editor();
    // The old pointer is kept for a comparison of addresses and is not read through again. The new
    // editor is seeded at once, because the rules are already loaded, and it holds the three that
    // were saved.
    sheet.setOpen(false);
    sheet.setOpen(true);
    EXPECT_NE(sheet.editor(), first);
    EXPECT_TRUE(editor().didSeed());
    EXPECT_EQ(paths().size(), 3u);
}

TEST_F(ExclusionsSheetTest, AChoiceAnsweredDuringASaveAddsNothingAndClosingEndsAChoice) {
    WorkspaceState& state = fixture.make();
    fixture.settle();
    sheet.setWorkspace(&state);
    sheet.setOpen(true);
    editor().choose();
    ASSERT_TRUE(sheet.choice()->isOpen());
    // The save begins while the chooser still waits (a late answer).
    editor().save();
    ASSERT_TRUE(editor().saving());
    // The chooser is still open and accepts the ticks, but the editor drops them. Adding a path
    // now would make the working copy differ from the one being written.
    pick({{"notes.txt", false}});
    EXPECT_EQ(paths(), std::vector<std::string>{"/srv/keep"}) << "dropped: the copy is being saved";
    fixture.settle();

    editor().choose();
    ASSERT_TRUE(sheet.choice()->isOpen());
    // Closes the sheet with a choice still pending, so that a chooser cannot outlast the editor
    // that asked for it.
    sheet.setOpen(false);
    EXPECT_FALSE(sheet.choice()->isOpen()) << "the choice of a closed sheet ends";
}

TEST_F(ExclusionsSheetTest, AFailedSaveShowsItsOwnTextNeverAnotherOperationsMessage) {
    WorkspaceState& state = fixture.make();
    fixture.settle();
    sheet.setWorkspace(&state);
    sheet.setOpen(true);
    editor().choose();
    pick({{"notes.txt", false}});
    // The store's file cannot be replaced: a folder with something in it stands in its place.
    const std::string file = fixture.app.dataFolder() + "/exclusions.json";
    // The file gives way to a folder that is not empty, which a file cannot be renamed over.
    std::filesystem::remove(file);
    test::makeFolders(file + "/held");
    int closing = 0;
    QObject::connect(&sheet, &ExclusionsSheetState::closeRequested, [&closing] { ++closing; });
    editor().save();
    fixture.settle();
    EXPECT_EQ(closing, 0);
    ASSERT_TRUE(state.exclusionsSaveError());
    EXPECT_EQ(editor().saveError().toStdString(), *state.exclusionsSaveError());
    EXPECT_TRUE(editor().saveError().startsWith(QStringLiteral("Не удалось сохранить исключения: ")));
    // The workspace's general message is shared by other operations. The editor reads the separate
    // save error, so its text stays the same after this.
    state.setMessage("Сообщение другой операции");
    EXPECT_EQ(editor().saveError().toStdString(), *state.exclusionsSaveError());
    EXPECT_EQ(paths().size(), 2u) << "the working copy stays";
    EXPECT_TRUE(editor().canEdit()) << "a retry with the same copy";
}

TEST_F(ExclusionsSheetTest, AFailedReadAfterAGoodSaveIsALoadErrorWithItsRetry) {
    WorkspaceState& state = fixture.make();
    fixture.settle();
    sheet.setWorkspace(&state);
    sheet.setOpen(true);
    editor().choose();
    pick({{"notes.txt", false}});
    // The write succeeds and the read that follows it fails, which separates the two errors: the
    // save error stays empty and the load error carries this text.
    fixture.rules->failReadAfterNextSave("файл исключений не читается");
    editor().save();
    fixture.settle();
    EXPECT_TRUE(editor().saveError().isEmpty()) << "the save itself was written";
    EXPECT_TRUE(editor().loadError().contains(QStringLiteral("файл исключений не читается")))
        << editor().loadError().toStdString();
    EXPECT_FALSE(editor().canEdit());
    // Editing is blocked until a read succeeds, and the retry clears the error. The working copy
    // still holds its two paths, the stored rule and notes.txt, with neither added a second time.
    editor().reload();
    fixture.settle();
    EXPECT_TRUE(editor().loadError().isEmpty());
    EXPECT_TRUE(editor().canEdit());
    EXPECT_EQ(paths().size(), 2u) << "the copy was seeded once";
}

} // namespace
} // namespace sorvel
