#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>
#include <state/common/ModelChangeRecorder.hpp>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/cleanup/CleanupScreenFooter.hpp>
#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/smart/SmartCleanupDetailPage.hpp>

namespace sorvel::test {

// How often a signal fired since the spy was made.
class SignalCount {
public:
    template <class Sender, class Signal>
    SignalCount(Sender* sender, Signal signal) {
        QObject::connect(sender, signal, [this] { ++m_count; });
    }
    int count() const noexcept { return m_count; }

private:
    int m_count = 0;
};

// The entries as a view that follows the model's signals holds them: an entry's
// roles read when it is inserted, only the roles a change names read again when it
// is changed, dropped when it is removed; every repaint is logged.
class FollowedEntries {
public:
    explicit FollowedEntries(const QAbstractItemModel& model) : m_model(model) {
        entries = current();
        m_connections = {
            QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                             [this](const QModelIndex&, int first, int last) {
                                 for (int row = first; row <= last; ++row) {
                                     entries.insert(entries.begin() + row, read(row));
                                 }
                             }),
            QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                             [this](const QModelIndex&, int first, int last) {
                                 entries.erase(entries.begin() + first, entries.begin() + last + 1);
                             }),
            QObject::connect(
                &model, &QAbstractItemModel::dataChanged,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                        repaints.emplace_back(row, roles);
                        const QList<int> named = roles.isEmpty() ? m_model.roleNames().keys() : roles;
                        for (const int role : named) {
                            entries[static_cast<std::size_t>(row)][roleAt(role)] =
                                m_model.data(m_model.index(row, 0), role).toString();
                        }
                    }
                }),
            QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { entries = current(); }),
        };
    }
    ~FollowedEntries() {
        for (const QMetaObject::Connection& connection : m_connections) {
            QObject::disconnect(connection);
        }
    }
    FollowedEntries(const FollowedEntries&) = delete;
    FollowedEntries& operator=(const FollowedEntries&) = delete;

    // An entry's roles as texts, in the order of the roles' values.
    using Entry = QStringList;
    // Every entry of the model as it is now.
    std::vector<Entry> current() const {
        std::vector<Entry> result;
        for (int row = 0; row < m_model.rowCount(); ++row) {
            result.push_back(read(row));
        }
        return result;
    }

    std::vector<Entry> entries;
    std::vector<std::pair<int, QList<int>>> repaints;

private:
    QList<int> roles() const {
        QList<int> all = m_model.roleNames().keys();
        std::ranges::sort(all);
        return all;
    }
    qsizetype roleAt(int role) const { return roles().indexOf(role); }
    Entry read(int row) const {
        Entry entry;
        for (const int role : roles()) {
            entry.append(m_model.data(m_model.index(row, 0), role).toString());
        }
        return entry;
    }

    const QAbstractItemModel& m_model;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace sorvel::test

namespace sorvel {
namespace {

using Mode = CleanupScanMode;
using Kind = CleanupEligibility::Kind;
using Filter = CleanupListFilter;
using Category = CleanupCategory;

constexpr std::uint64_t megabyte = 1'000'000;

struct Item {
    std::string path;
    Category category;
    Kind eligibility;
    std::optional<std::uint64_t> size;
};

CleanupEligibility eligibilityOf(Kind kind) {
    switch (kind) {
    case Kind::requiresSelection:
        return CleanupEligibility::requiresSelection("Нужен выбор");
    case Kind::protected_:
        return CleanupEligibility::protected_("Защищено");
    case Kind::unavailable:
        return CleanupEligibility::unavailable("Недоступно");
    case Kind::recommended:
        return CleanupEligibility::recommended();
    }
    return CleanupEligibility::recommended();
}

CleanupScanReport reportOf(const std::vector<Item>& items, Mode mode = Mode::files) {
    CleanupScanReport report{UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
    for (const Item& item : items) {
        report.items.emplace_back(URL::fileURL(item.path), item.category, std::nullopt, std::nullopt,
                                  item.size, false, std::nullopt, "", false, eligibilityOf(item.eligibility),
                                  std::nullopt);
    }
    return report;
}

// A folder of caches with a file inside it, a choice, a protected item, a log and a
// cache a rule covers; the logs category is also partial, with a warning.
const std::vector<Item> items = {
    {"/w/cache", Category::caches, Kind::recommended, 10 * megabyte},
    {"/w/cache/inner.bin", Category::caches, Kind::recommended, 2 * megabyte},
    {"/w/choice", Category::caches, Kind::requiresSelection, 3 * megabyte},
    {"/w/protected", Category::caches, Kind::protected_, 1 * megabyte},
    {"/w/ruled", Category::caches, Kind::recommended, 1 * megabyte},
    {"/w/app.log", Category::logs, Kind::recommended, std::nullopt},
};

class CleanupRowsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.app.make();
        fixture.app.exclusions->save(
            {ExclusionRule(UUID::random(), URL::fileURL("/w/ruled"), ExclusionScope::all, true)});
        WorkspaceState& state = fixture.make(service);
        fixture.settle();
        ASSERT_TRUE(state.exclusionsReady());
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
    }

    WorkspaceState& state() { return *fixture.state; }

    // Scans `report` in the files mode through the scripted service.
    void publish(CleanupScanReport report, Mode mode = Mode::files) {
        state().startScan(mode, {});
        ASSERT_TRUE(service->waitForCalls(++calls));
        service->answer(calls - 1, std::move(report));
        fixture.settle();
    }
    void publishItems() {
        CleanupScanReport report = reportOf(items);
        report.categoryStates.emplace(Category::logs,
                                      CleanupCategoryState::partial("Журналы проверены не все"));
        report.warnings.push_back(ScanWarning{URL::fileURL("/w/odd"), "Папка недоступна"});
        publish(std::move(report));
    }

    static QVariant role(const CleanupRowsModel& model, int row, int role) {
        return model.data(model.index(row), role);
    }
    // The kind and the main text of every entry, as a delegate reads them.
    static std::vector<std::string> shown(const CleanupRowsModel& model) {
        std::vector<std::string> lines;
        for (int row = 0; row < model.count(); ++row) {
            const std::string kind = role(model, row, CleanupRowsModel::kindRole).toString().toStdString();
            const int text = kind == "row"      ? CleanupRowsModel::pathRole
                             : kind == "header" ? CleanupRowsModel::titleRole
                                                : CleanupRowsModel::textRole;
            lines.push_back(kind + " " + role(model, row, text).toString().toStdString());
        }
        return lines;
    }
    std::set<std::string> selected() { return state().activeCleanupSelection(); }

    test::WorkspaceFixture fixture;
    std::shared_ptr<test::ScriptedCleanup> service = std::make_shared<test::ScriptedCleanup>();
    std::size_t calls = 0;
};

TEST_F(CleanupRowsModelTest, TheFilesTabListsOneCategoryUnderItsFilterWithTextsFromTheRules) {
    CleanupScreenState screen(state());
    CleanupRowsModel& rows = *screen.rows();
    EXPECT_FALSE(rows.hasReport());
    EXPECT_EQ(screen.checkedLine(), "Области ещё не проверены");
    EXPECT_EQ(screen.scanButtonText(), "Проверить файлы");
    EXPECT_TRUE(screen.categories().isEmpty());

    publishItems();
    ASSERT_TRUE(screen.settle(test::hungBound));
    ASSERT_TRUE(rows.hasReport());
    EXPECT_EQ(screen.scanButtonText(), "Проверить снова");
    EXPECT_TRUE(screen.checkedLine().startsWith("Проверено "));
    EXPECT_EQ(screen.title(), "Кэши");
    ASSERT_EQ(screen.categories().size(), 2);
    const QVariantMap caches = screen.categories()[0].toMap();
    EXPECT_EQ(caches["title"].toString(), "Кэши");
    EXPECT_EQ(caches["symbol"].toString(), "folder");
    EXPECT_TRUE(caches["selected"].toBool());
    // What can be selected: the folder holds the file inside it; the choice is added.
    EXPECT_EQ(caches["size"].toString().toStdString(),
              measuredCleanup(CleanupMeasuredSize{13 * megabyte, 3, 0, false}, 3));

    const std::vector<std::string> all = {
        "row /w/cache",     "row /w/cache/inner.bin", "row /w/choice",
        "row /w/protected", "row /w/ruled",           "warning Папка недоступна",
    };
    EXPECT_EQ(shown(rows), all);
    EXPECT_EQ(screen.shownCountLine(), "5 объектов показано · Выберите файлы");
    EXPECT_TRUE(screen.selectListedEnabled());
    EXPECT_EQ(screen.skippedLine(), "Пропущено: 2 · причины в списке");
    EXPECT_EQ(role(rows, 5, CleanupRowsModel::warningPathRole).toString(), "/w/odd");
    // Every row of the files tab has its divider, the last one too.
    EXPECT_TRUE(role(rows, 4, CleanupRowsModel::dividerRole).toBool());
    // The ruled item is locked with the rules' reason; the protected one with its own.
    EXPECT_EQ(role(rows, 4, CleanupRowsModel::boxEnabledRole).toBool(), false);
    EXPECT_EQ(role(rows, 3, CleanupRowsModel::reasonRole).toString(), "Защищено");
    EXPECT_EQ(role(rows, 0, CleanupRowsModel::boxValueRole).toString(), "Не выбрано");

    // Filters list a subset and say so; the selection is left alone. Only the filter
    // line is made again: the column and the category's summary stay as they were.
    state().toggleCleanup(QString("/w/cache"));
    test::SignalCount columns(&screen, &CleanupScreenState::columnChanged);
    test::SignalCount panes(&screen, &CleanupScreenState::paneChanged);
    test::SignalCount filterLines(&screen, &CleanupScreenState::listFacesChanged);
    screen.setFilterValue(static_cast<int>(Filter::manual));
    EXPECT_EQ(filterLines.count(), 1);
    screen.setFilterValue(static_cast<int>(Filter::manual));
    EXPECT_EQ(filterLines.count(), 1) << "the same filter again moves no text";
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"row /w/choice", "warning Папка недоступна"}));
    EXPECT_EQ(screen.filterButtons()[0].toMap()["text"].toString(), "Все объекты");
    EXPECT_EQ(selected(), std::set<std::string>{"/w/cache"});
    screen.setFilterValue(static_cast<int>(Filter::skipped));
    EXPECT_EQ(shown(rows),
              (std::vector<std::string>{"row /w/protected", "row /w/ruled", "warning Папка недоступна"}));
    EXPECT_EQ(screen.skipReasons().size(), 2);
    EXPECT_FALSE(screen.selectListedEnabled()) << "nothing listed can be selected";
    EXPECT_EQ(columns.count(), 0);
    EXPECT_EQ(panes.count(), 0);

    // Another category: its rows, its state's reason, the warning again.
    screen.setFilterValue(static_cast<int>(Filter::all));
    screen.setCategoryValue(static_cast<int>(Category::logs));
    EXPECT_EQ(columns.count(), 1) << "the chosen category moved";
    EXPECT_EQ(panes.count(), 1);
    EXPECT_EQ(screen.title(), "Журналы");
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"row /w/app.log", "stateReason Журналы проверены не все",
                                                     "warning Папка недоступна"}));
    EXPECT_EQ(role(rows, 0, CleanupRowsModel::sizeRole).toString().toStdString(),
              CleanupPresentation::fileSize(std::nullopt, false));
    // A category without any item says so.
    screen.setCategoryValue(static_cast<int>(Category::browsers));
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"nothingFound Доступные объекты не найдены",
                                                     "warning Папка недоступна"}));
    EXPECT_FALSE(screen.selectListedEnabled());
}

// The column keeps one row per category for the screen to make its buttons once: a
// category switch or a new report repaints the rows whose values moved, never
// lays the column out again.
TEST_F(CleanupRowsModelTest, TheCategoryColumnRepaintsOnlyTheRowsThatMoved) {
    CleanupScreenState screen(state());
    CleanupColumnRows& column = *screen.categoryRows();
    const auto row = [](Category category) {
        return static_cast<int>(category);
    };
    ASSERT_EQ(column.rowCount(), 10);
    EXPECT_EQ(column.shownCount(), 0);
    EXPECT_EQ(column.data(column.index(row(Category::logs)), CleanupColumnRows::titleRole).toString(),
              "Журналы");
    EXPECT_EQ(
        column.data(column.index(row(Category::protectedAreas)), CleanupColumnRows::symbolRole).toString(),
        "lock");
    test::SignalCount layouts(&column, &QAbstractItemModel::modelReset);
    test::SignalCount inserts(&column, &QAbstractItemModel::rowsInserted);
    std::vector<std::pair<int, QList<int>>> repaints;
    QObject::connect(&column, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                         EXPECT_EQ(first, last);
                         repaints.emplace_back(first.row(), roles);
                     });
    using Repaints = std::vector<std::pair<int, QList<int>>>;
    using Role = CleanupColumnRows::Role;

    publishItems();
    ASSERT_TRUE(screen.settle(test::hungBound));
    EXPECT_EQ(column.shownCount(), 2);
    EXPECT_EQ(repaints,
              (Repaints{{row(Category::caches), {Role::shownRole, Role::sizeRole, Role::selectedRole}},
                        {row(Category::logs), {Role::shownRole, Role::sizeRole}}}));
    EXPECT_EQ(screen.categories().size(), 2);

    repaints.clear();
    screen.setCategoryValue(row(Category::logs));
    EXPECT_EQ(repaints, (Repaints{{row(Category::caches), {Role::selectedRole}},
                                  {row(Category::logs), {Role::selectedRole}}}));
    EXPECT_TRUE(column.data(column.index(row(Category::logs)), CleanupColumnRows::selectedRole).toBool());

    // The rules read again: while they are read nothing can be selected, and both
    // rows say so; then the cache the rule covered can be selected, and the caches'
    // row says so (another category open meanwhile). The read is held until the rows
    // have shown the first: a read that ends first leaves only the second to show.
    repaints.clear();
    fixture.app.exclusions->save({});
    fixture.rules->latch.arm();
    state().reloadExclusions();
    ASSERT_TRUE(fixture.rules->latch.waitUntilHeld());
    ASSERT_TRUE(screen.settle(test::hungBound));
    EXPECT_EQ(repaints,
              (Repaints{{row(Category::caches), {Role::sizeRole}}, {row(Category::logs), {Role::sizeRole}}}));
    for (const Category category : {Category::caches, Category::logs}) {
        EXPECT_EQ(column.data(column.index(row(category)), CleanupColumnRows::sizeRole).toString(),
                  QStringLiteral("Нет доступных объектов"));
    }
    repaints.clear();
    fixture.rules->latch.release();
    fixture.settle();
    ASSERT_TRUE(screen.settle(test::hungBound));
    EXPECT_EQ(repaints,
              (Repaints{{row(Category::caches), {Role::sizeRole}}, {row(Category::logs), {Role::sizeRole}}}));
    EXPECT_EQ(column.data(column.index(row(Category::caches)), CleanupColumnRows::sizeRole)
                  .toString()
                  .toStdString(),
              measuredCleanup(CleanupMeasuredSize{14 * megabyte, 4, 0, false}, 4));

    // A report of the logs alone: the scan takes the old report away, so the column
    // empties, and the logs come back in their own row.
    repaints.clear();
    publish(reportOf({items.back()}));
    ASSERT_TRUE(screen.settle(test::hungBound));
    const QList<int> all = {Role::shownRole, Role::sizeRole, Role::selectedRole};
    EXPECT_EQ(repaints, (Repaints{{row(Category::caches), {Role::shownRole, Role::sizeRole}},
                                  {row(Category::logs), all},
                                  {row(Category::logs), all}}));
    EXPECT_TRUE(column.data(column.index(row(Category::logs)), CleanupColumnRows::selectedRole).toBool());
    EXPECT_EQ(column.shownCount(), 1);
    ASSERT_EQ(screen.categories().size(), 1);
    EXPECT_EQ(screen.categories()[0].toMap()["title"].toString(), "Журналы");
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
}

TEST_F(CleanupRowsModelTest, BoxesToggleThroughTheViewModelAndRepaintInPlace) {
    CleanupScreenState screen(state());
    CleanupRowsModel& rows = *screen.rows();
    publishItems();
    ASSERT_TRUE(rows.settle(test::hungBound));
    test::SignalCount resets(&rows, &QAbstractItemModel::modelReset);
    test::SignalCount repaints(&rows, &QAbstractItemModel::dataChanged);

    rows.toggleCleanup("/w/choice");
    EXPECT_EQ(selected(), std::set<std::string>{"/w/choice"});
    EXPECT_EQ(
        role(rows, 2, CleanupRowsModel::boxSymbolRole).toString().toStdString(),
        cleanupRowFace(state().report(Mode::files)->items()[2], {true, std::nullopt, std::nullopt}, true)
            .box.symbol);
    EXPECT_EQ(role(rows, 2, CleanupRowsModel::boxValueRole).toString(), "Выбрано");
    // A locked row stays out, whoever asks.
    rows.toggleCleanup("/w/ruled");
    EXPECT_EQ(selected(), std::set<std::string>{"/w/choice"});

    // "Выбрать доступные": every selectable listed row, then none of them.
    rows.toggleVisibleCleanup();
    EXPECT_EQ(selected(), (std::set<std::string>{"/w/cache", "/w/cache/inner.bin", "/w/choice"}));
    screen.setFilterValue(static_cast<int>(Filter::manual));
    rows.toggleVisibleCleanup();
    EXPECT_EQ(selected(), (std::set<std::string>{"/w/cache", "/w/cache/inner.bin"}))
        << "under manual only the listed choice goes";
    EXPECT_EQ(resets.count(), 0) << "the filter took rows out in place; toggles only repaint";
    EXPECT_GE(repaints.count(), 3);

    // Another tab is another mode: the files rows do not act on its selection.
    state().selectCleanTab(CleanTab::projects);
    rows.toggleVisibleCleanup();
    state().selectCleanTab(CleanTab::files);
    EXPECT_EQ(selected(), (std::set<std::string>{"/w/cache", "/w/cache/inner.bin"}));
}

// A view keeps the delegates it made: the list moves to each new layout by the
// entries that went and came, and repaints a kept entry only in the roles whose
// values moved, so that a view following the signals shows what the model shows.
TEST_F(CleanupRowsModelTest, EveryNewLayoutMovesTheListInPlace) {
    CleanupRowsModel rows(state(), Mode::files, CleanupRowsForm::filesTab);
    CleanupRowsModel sections(state(), Mode::files, CleanupRowsForm::folderSections);
    const test::FollowedEntries followed(rows);
    const test::FollowedEntries followedSections(sections);
    const test::ModelChangeRecorder changes(rows);
    const test::ModelChangeRecorder sectionChanges(sections);
    using Repaints = std::vector<std::pair<int, QList<int>>>;
    struct Step {
        const char* what;
        std::function<void()> move;
        std::vector<std::string> shown;
        int removals;
        int insertions;
        Repaints repaints;
    };
    using Rows = CleanupRowsModel;
    const std::string warning = "warning Папка недоступна";
    const std::vector<Step> steps = {
        {"the first report",
         [&] {
             publishItems();
             ASSERT_TRUE(rows.settle(test::hungBound));
         },
         {"row /w/cache", "row /w/cache/inner.bin", "row /w/choice", "row /w/protected", "row /w/ruled",
          warning},
         0,
         1,
         {}},
        {"a filter takes rows out",
         [&] { rows.setFilter(Filter::manual); },
         {"row /w/choice", warning},
         2,
         0,
         {}},
        {"and brings them back",
         [&] { rows.setFilter(Filter::all); },
         {"row /w/cache", "row /w/cache/inner.bin", "row /w/choice", "row /w/protected", "row /w/ruled",
          warning},
         0,
         2,
         {}},
        // Only the row the rule locked moves: its status, reason and box. (The view
        // model's selection, asked again with the rules, repaints every box apart.)
        {"the rules read again",
         [&] {
             fixture.app.exclusions->save({});
             state().reloadExclusions();
             fixture.settle();
             ASSERT_TRUE(rows.settle(test::hungBound));
         },
         {"row /w/cache", "row /w/cache/inner.bin", "row /w/choice", "row /w/protected", "row /w/ruled",
          warning},
         0,
         0,
         {{4,
           {Rows::statusRole, Rows::statusToneRole, Rows::reasonRole, Rows::boxSymbolRole, Rows::boxToneRole,
            Rows::boxEnabledRole}}}},
        {"another category",
         [&] { rows.setCategory(Category::logs); },
         {"row /w/app.log", "stateReason Журналы проверены не все", warning},
         1,
         1,
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int removals = changes.removals;
        const int insertions = changes.insertions;
        test::FollowedEntries repainted(rows);
        step.move();
        EXPECT_EQ(shown(rows), step.shown);
        EXPECT_EQ(changes.removals - removals, step.removals);
        EXPECT_EQ(changes.insertions - insertions, step.insertions);
        const QList<int> selectionRoles = {Rows::boxSymbolRole, Rows::boxToneRole, Rows::boxEnabledRole,
                                           Rows::boxValueRole,  Rows::detailRole,  Rows::sizeRole};
        Repaints moved = repainted.repaints;
        std::erase_if(moved, [&](const auto& repaint) { return repaint.second == selectionRoles; });
        EXPECT_EQ(moved, step.repaints);
        EXPECT_EQ(followed.entries, followed.current());
        EXPECT_EQ(followedSections.entries, followedSections.current());
    }
    EXPECT_EQ(changes.resets, 0);

    // A section opened: its rows come under its header, whose chevron turns.
    ASSERT_TRUE(sections.settle(test::hungBound));
    const std::size_t removals = static_cast<std::size_t>(sectionChanges.removals);
    test::FollowedEntries repainted(sections);
    sections.toggleExpanded(static_cast<int>(Category::caches));
    EXPECT_EQ(shown(sections), (std::vector<std::string>{
                                   "header Кэши", "row /w/cache", "row /w/cache/inner.bin", "row /w/choice",
                                   "row /w/protected", "row /w/ruled", "header Журналы", warning}));
    ASSERT_EQ(repainted.repaints.size(), 1u);
    EXPECT_EQ(repainted.repaints[0].first, 0);
    EXPECT_TRUE(repainted.repaints[0].second.contains(Rows::chevronRole));
    sections.toggleExpanded(static_cast<int>(Category::caches));
    EXPECT_EQ(static_cast<std::size_t>(sectionChanges.removals), removals + 1);
    EXPECT_EQ(followedSections.entries, followedSections.current());
    EXPECT_EQ(sectionChanges.resets, 0);
}

TEST_F(CleanupRowsModelTest, SectionsShowATriStateBoxOverTheirListedRowsAndOpenOnDemand) {
    CleanupRowsModel rows(state(), Mode::files, CleanupRowsForm::folderSections);
    publishItems();
    ASSERT_TRUE(rows.settle(test::hungBound));
    EXPECT_EQ(shown(rows),
              (std::vector<std::string>{"header Кэши", "header Журналы", "warning Папка недоступна"}));
    EXPECT_EQ(role(rows, 0, CleanupRowsModel::chevronRole).toString(), "chevron.down");
    const QString unticked = role(rows, 0, CleanupRowsModel::boxSymbolRole).toString();

    rows.toggleExpanded(static_cast<int>(Category::caches));
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"header Кэши", "row /w/cache", "row /w/cache/inner.bin",
                                                     "row /w/choice", "row /w/protected", "row /w/ruled",
                                                     "header Журналы", "warning Папка недоступна"}));
    EXPECT_FALSE(role(rows, 5, CleanupRowsModel::dividerRole).toBool()) << "no divider under the last row";
    EXPECT_TRUE(role(rows, 4, CleanupRowsModel::dividerRole).toBool());

    rows.toggleCleanup("/w/choice");
    const QString partly = role(rows, 0, CleanupRowsModel::boxSymbolRole).toString();
    EXPECT_NE(partly, unticked);
    EXPECT_EQ(role(rows, 0, CleanupRowsModel::boxValueRole).toString(), "1 выбрано");
    rows.toggleSection(static_cast<int>(Category::caches));
    EXPECT_EQ(selected(), (std::set<std::string>{"/w/cache", "/w/cache/inner.bin", "/w/choice"}));
    EXPECT_EQ(role(rows, 0, CleanupRowsModel::boxValueRole).toString(), "3 выбрано");
    const QString full = role(rows, 0, CleanupRowsModel::boxSymbolRole).toString();
    EXPECT_NE(full, partly);
    rows.toggleSection(static_cast<int>(Category::caches));
    EXPECT_TRUE(selected().empty());
    // The section's size: the eligible rows, the inner file counted once with its folder.
    EXPECT_EQ(role(rows, 0, CleanupRowsModel::sizeRole).toString().toStdString(),
              measuredCleanup(CleanupMeasuredSize{13 * megabyte, 3, 0, false}, 3));
}

TEST_F(CleanupRowsModelTest, AJudgementAskedBeforeANewerOneIsDropped) {
    publishItems();
    // The model asks its worker when made and once more before the first answer is
    // delivered: only the newer answer is shown.
    CleanupRowsModel rows(state(), Mode::files, CleanupRowsForm::filesTab);
    test::SignalCount swaps(&rows, &CleanupRowsModel::judgedChanged);
    rows.judge();
    ASSERT_EQ(rows.askedGeneration(), 2u);
    ASSERT_TRUE(rows.settle(test::hungBound));
    EXPECT_EQ(swaps.count(), 1);
    EXPECT_EQ(rows.shownGeneration(), 2u);
    ASSERT_TRUE(rows.judgedReport());
    EXPECT_EQ(rows.judgedReport()->report, state().report(Mode::files));

    // The rule removed: the row it locked is free once the rules are read again.
    fixture.app.exclusions->save({});
    state().reloadExclusions();
    fixture.settle();
    ASSERT_TRUE(rows.settle(test::hungBound));
    EXPECT_TRUE(rows.judgedReport()->availability[4].canSelect);
    EXPECT_TRUE(role(rows, 4, CleanupRowsModel::boxEnabledRole).toBool());

    // A report taken away empties the list at once, without the worker.
    state().startScan(Mode::files, {});
    EXPECT_FALSE(rows.hasReport());
    EXPECT_EQ(rows.count(), 0);
    state().stopScan(Mode::files);
    fixture.settle();
}

// A list that shows nothing gets a long layout a few entries per turn, shown only
// once all are in, and a list being listed that moves on meanwhile (a filter, a
// category, the report taken away, a newer report) lists the newer layout only:
// no turn of the older listing adds an entry after it.
TEST_F(CleanupRowsModelTest, AListThatShowsNothingIsListedInTurnsAndOnlyItsNewestLayoutComesIn) {
    // Forty caches, every third one left to the user's choice, and a log.
    std::vector<Item> many;
    for (int index = 0; index < 40; ++index) {
        many.push_back({"/w/c" + std::to_string(index), Category::caches,
                        index % 3 == 0 ? Kind::requiresSelection : Kind::recommended, megabyte});
    }
    many.push_back({"/w/app.log", Category::logs, Kind::recommended, megabyte});
    const auto rowsOf = [](const std::string& prefix, int count, int step = 1) {
        std::vector<std::string> rows;
        for (int index = 0; index < count; index += step) {
            rows.push_back("row " + prefix + std::to_string(index));
        }
        return rows;
    };
    struct Case {
        const char* what;
        // Run between two turns, after this many insertions; none without.
        int after;
        std::function<void(CleanupRowsModel&)> move;
        std::vector<std::string> shown;
        // The paths of what may come in once the list moved on.
        std::string newer;
    };
    const std::vector<Case> cases = {
        {"nothing moves", 0, nullptr, rowsOf("/w/c", 40), "/w/c"},
        {"a filter", 2, [](CleanupRowsModel& rows) { rows.setFilter(Filter::manual); }, rowsOf("/w/c", 40, 3),
         "/w/c"},
        {"another category",
         1,
         [](CleanupRowsModel& rows) { rows.setCategory(Category::logs); },
         {"row /w/app.log"},
         "/w/app.log"},
        {"the report taken away",
         3,
         [&](CleanupRowsModel&) {
             state().startScan(Mode::files, {});
             ASSERT_TRUE(service->waitForCalls(++calls));
         },
         {},
         "-"},
        {"a newer report", 2,
         [&](CleanupRowsModel&) {
             std::vector<Item> newer;
             for (int index = 0; index < 10; ++index) {
                 newer.push_back(
                     {"/n/c" + std::to_string(index), Category::caches, Kind::recommended, megabyte});
             }
             publish(reportOf(newer));
         },
         rowsOf("/n/c", 10), "/n/c"},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.what);
        publish(reportOf(many));
        CleanupRowsModel rows(state(), Mode::files, CleanupRowsForm::filesTab);
        rows.setListsInTurns(true);
        const test::FollowedEntries followed(rows);
        // The size of each insertion, whether the list was listed after it, and the
        // paths inserted once the list moved on.
        std::vector<std::pair<int, bool>> insertions;
        std::vector<std::string> later;
        bool moved = false;
        QObject::connect(
            &rows, &QAbstractItemModel::rowsInserted, &rows, [&](const QModelIndex&, int first, int last) {
                insertions.emplace_back(last - first + 1, rows.listed());
                for (int row = first; moved && row <= last; ++row) {
                    later.push_back(role(rows, row, CleanupRowsModel::pathRole).toString().toStdString());
                }
            });
        // The step that swaps the report in lays out the first turn's entries only.
        std::optional<std::pair<int, bool>> swapped;
        QObject::connect(&rows, &CleanupRowsModel::judgedChanged, &rows, [&] {
            if (!swapped) {
                swapped.emplace(rows.count(), rows.listed());
            }
        });
        // One pass of the event loop at a time, so that the list moves on between
        // two of its turns.
        const QDeadlineTimer deadline(std::chrono::seconds(20));
        while (moved != (step.move != nullptr) || !rows.settle(0)) {
            ASSERT_FALSE(deadline.hasExpired());
            if (!moved && step.move && static_cast<int>(insertions.size()) >= step.after) {
                EXPECT_FALSE(rows.listed()) << "the list moves on while it is being listed";
                moved = true;
                step.move(rows);
            }
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        ASSERT_TRUE(swapped);
        EXPECT_EQ(*swapped, std::pair(static_cast<int>(CleanupRowsModel::entriesPerTurn), false));
        EXPECT_TRUE(rows.listed());
        EXPECT_EQ(shown(rows), step.shown);
        EXPECT_EQ(followed.entries, followed.current());
        for (const std::string& path : later) {
            EXPECT_TRUE(path.starts_with(step.newer)) << path << " came in after the list moved on";
        }
        if (!step.move) {
            // Four at once, four per turn for five turns, then the sixteen left.
            const int turn = static_cast<int>(CleanupRowsModel::entriesPerTurn);
            EXPECT_EQ(insertions, (std::vector<std::pair<int, bool>>{{turn, false},
                                                                     {turn, false},
                                                                     {turn, false},
                                                                     {turn, false},
                                                                     {turn, false},
                                                                     {turn, false},
                                                                     {16, true}}));
        }
        if (rows.count() == 0) {
            state().stopScan(Mode::files);
            fixture.settle();
        }
    }
}

// The files tab shows a new list only together with every row of its first turns
// and the texts of the same report: between two passes of the event loop (where a
// frame may come) the shown list is never a part of its layout nor under another
// list's counts. Judging the same report again moves the list in place, shown.
TEST_F(CleanupRowsModelTest, TheFilesTabShowsANewListOnlyWithAllItsRowsAndItsTexts) {
    std::vector<Item> many;
    for (int index = 0; index < 30; ++index) {
        many.push_back({"/w/c" + std::to_string(index), Category::caches, Kind::recommended, megabyte});
    }
    many.push_back({"/w/app.log", Category::logs, Kind::recommended, megabyte});
    CleanupScreenState screen(state());
    CleanupRowsModel& rows = *screen.rows();
    std::vector<bool> shownAt;
    QObject::connect(&screen, &CleanupScreenState::listShownChanged, &screen,
                     [&] { shownAt.push_back(screen.listShown()); });
    // What a frame would show now: when the list is shown, all of it, with its texts.
    const auto consistent = [&] {
        if (!screen.listShown()) {
            return;
        }
        EXPECT_TRUE(rows.listed());
        EXPECT_EQ(screen.hasReport(), rows.hasReport());
        EXPECT_FALSE(state().report(Mode::files) && !rows.hasReport()) << "a report waits for its rows";
        if (rows.hasReport()) {
            const std::size_t listed = rows.listedRows(rows.category()).size();
            EXPECT_EQ(static_cast<std::size_t>(rows.count()), std::max<std::size_t>(listed, 1));
            EXPECT_EQ(screen.shownCountLine().toStdString(), shownCountLine(listed));
            EXPECT_EQ(screen.title().toStdString(), title(rows.category()));
        }
    };
    const auto follow = [&](const std::function<void()>& move) {
        shownAt.clear();
        move();
        const QDeadlineTimer deadline(std::chrono::seconds(20));
        do {
            ASSERT_FALSE(deadline.hasExpired());
            consistent();
            QCoreApplication::processEvents();
            QThread::msleep(1);
        } while (!state().settleJobs(0) || !screen.settle(0));
        consistent();
    };

    follow([&] {
        state().startScan(Mode::files, {});
        ASSERT_TRUE(service->waitForCalls(++calls));
        service->answer(calls - 1, reportOf(many));
    });
    EXPECT_EQ(shownAt, (std::vector<bool>{false, true}));
    ASSERT_TRUE(screen.listShown());
    EXPECT_EQ(rows.count(), 30);

    // A category of one row moves in place; the caches again are listed anew.
    follow([&] { screen.setCategoryValue(static_cast<int>(Category::logs)); });
    EXPECT_TRUE(shownAt.empty());
    EXPECT_EQ(shown(rows), std::vector<std::string>{"row /w/app.log"});
    follow([&] { screen.setCategoryValue(static_cast<int>(Category::caches)); });
    EXPECT_EQ(shownAt, (std::vector<bool>{false, true}));
    EXPECT_EQ(rows.count(), 30);

    // A short report into the emptied list: all its rows at once, shown with its texts.
    // The new scan takes the report away at once: the emptied list stays shown, and
    // already under no report's texts, before any pass of the event loop.
    follow([&] {
        state().startScan(Mode::files, {});
        EXPECT_TRUE(screen.listShown());
        EXPECT_FALSE(rows.hasReport());
        consistent();
        ASSERT_TRUE(service->waitForCalls(++calls));
        service->answer(calls - 1, reportOf({many.front(), many.back()}));
    });
    EXPECT_EQ(shownAt, (std::vector<bool>{false, true}));
    EXPECT_EQ(shown(rows), std::vector<std::string>{"row /w/c0"});

    // The rules read again: the same report judged again stays shown.
    follow([&] {
        fixture.app.exclusions->save({});
        state().reloadExclusions();
    });
    EXPECT_TRUE(shownAt.empty());
    EXPECT_TRUE(screen.listShown());
}

TEST_F(CleanupRowsModelTest, TheFooterCountsAFolderAndAnItemInsideItOnce) {
    CleanupScreenFooter footer(state());
    EXPECT_FALSE(footer.deleteEnabled());
    publishItems();
    state().toggleCleanup(QString("/w/cache"));
    state().toggleCleanup(QString("/w/cache/inner.bin"));
    EXPECT_EQ(state().cleanupMeasuredBytes(), 10 * megabyte);
    EXPECT_EQ(footer.size(), "10\u00A0МБ");
    EXPECT_EQ(footer.count(), "2 объекта выбрано");
    EXPECT_EQ(footer.warning(), "Выбранные файлы будут удалены безвозвратно.");
    EXPECT_TRUE(footer.deleteEnabled());
    // An unmeasured item outside every selected folder is an unknown size.
    state().selectCleanTab(CleanTab::files);
    CleanupScreenState screen(state());
    screen.setCategoryValue(static_cast<int>(Category::logs));
    screen.rows()->settle(test::hungBound);
    screen.rows()->toggleVisibleCleanup();
    EXPECT_TRUE(state().cleanupHasUnknownSizes());
    EXPECT_EQ(footer.size(), "10\u00A0МБ + неизвестный размер");
}

TEST_F(CleanupRowsModelTest, NothingIsPreparedOrDeletedWhileMaintenanceRuns) {
    CleanupScreenFooter footer(state());
    publishItems();
    state().toggleCleanup(QString("/w/cache"));
    ASSERT_TRUE(footer.deleteEnabled());

    state().setSelectedMaintenance({MaintenanceTask::dns});
    state().prepareMaintenance();
    fixture.workspace->maintenanceLatch.arm();
    state().executeMaintenance();
    ASSERT_TRUE(fixture.workspace->maintenanceLatch.waitUntilHeld());
    ASSERT_TRUE(state().maintenanceRunning());
    EXPECT_FALSE(footer.deleteEnabled());
    footer.prepare();
    state().prepareActiveSelection();
    EXPECT_FALSE(state().cleanupPreparing());
    EXPECT_FALSE(state().cleanupPlan());
    fixture.workspace->maintenanceLatch.release();
    fixture.settle();
    ASSERT_FALSE(state().maintenanceRunning());
    EXPECT_TRUE(footer.deleteEnabled());

    // A plan prepared before a run starts is not deleted while it runs.
    footer.prepare();
    fixture.settle();
    ASSERT_TRUE(state().cleanupPlan());
    state().prepareMaintenance();
    fixture.workspace->maintenanceLatch.arm();
    state().executeMaintenance();
    ASSERT_TRUE(fixture.workspace->maintenanceLatch.waitUntilHeld());
    state().executeCleanup();
    EXPECT_FALSE(state().cleanupRemoving());
    EXPECT_TRUE(state().cleanupPlan());
    fixture.workspace->maintenanceLatch.release();
    fixture.settle();
}

TEST_F(CleanupRowsModelTest, TheSmartDetailPageMovesOnlyOnChanges) {
    // A report already there when the page is made does not close or open anything.
    publish(reportOf(items, Mode::smart), Mode::smart);
    SmartCleanupDetailPage page(state());
    EXPECT_EQ(page.detail(), SmartCleanupDetail::summary);
    page.showManual();
    EXPECT_EQ(page.detail(), SmartCleanupDetail::manual);
    // The same state and the same report announced again move nothing.
    emit state().smartCleanupStateChanged();
    emit state().reportChanged(Mode::smart);
    EXPECT_EQ(page.detail(), SmartCleanupDetail::manual);
    EXPECT_EQ(page.layout().page, SmartCleanupPage::manual);
    // The report going away closes the page.
    state().startScan(Mode::smart, {});
    EXPECT_EQ(page.detail(), SmartCleanupDetail::summary);
    state().stopScan(Mode::smart);
    fixture.settle();
}

} // namespace
} // namespace sorvel
