#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <state/common/ModelChangeRecorder.hpp>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/system/DiskView.hpp>

namespace sorvel {
namespace {

using test::eventually;
using test::folderURL;

// What the screen shows of a measurement at one moment.
struct DiskViewMoment {
    std::string what;
    // Inside the workspace's own notification of the new measurement.
    bool inNotification = false;
    int mapRows = 0;
    int folderRows = 0;
    bool hasReport = false;

    bool operator==(const DiskViewMoment&) const = default;
};

void PrintTo(const DiskViewMoment& moment, std::ostream* out) {
    *out << "{" << moment.what << (moment.inNotification ? ", in the notification" : "") << ", map "
         << moment.mapRows << ", folders " << moment.folderRows << ", report " << moment.hasReport << "}";
}

// The disk view model over the real services of a temporary home, measuring a
// folder "Area" with two folders of known sizes.
class DiskViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        area = fixture.at("Area");
        test::makeFolders(area + "/Видео");
        test::writeFile(area + "/Видео/film.mkv", std::string(5000, 'x'));
        test::makeFolders(area + "/Документы");
        test::writeFile(area + "/Документы/a.txt", std::string(2000, 'x'));
        state = &fixture.make();
        fixture.settle();
        state->navigate(WorkspaceSection::disk);
        state->chooseDiskRoot(folderURL(area));
        // Connected before the view model, so that its handler runs inside.
        QObject::connect(state, &WorkspaceState::diskReportChanged, [this] { inNotification = true; });
        view = std::make_unique<DiskView>(*state);
        QObject::connect(state, &WorkspaceState::diskReportChanged, [this] { inNotification = false; });
    }

    DiskViewMoment moment(std::string what) const {
        return {std::move(what), inNotification, view->map().rowCount(), view->folders().rowCount(),
                view->hasReport()};
    }
    // A scan, up to the moment the whole measurement is on the view model.
    void scanned() {
        view->analyze();
        fixture.settle();
        ASSERT_TRUE(eventually([&] { return view->hasReport() && !state->diskScanning(); }));
    }
    QStringList cardValues() const {
        QStringList values;
        for (const QVariant& card : view->cards()) {
            values.append(card.toMap().value(QStringLiteral("value")).toString());
        }
        return values;
    }

    test::WorkspaceFixture fixture;
    std::string area;
    WorkspaceState* state = nullptr;
    bool inNotification = false;
    std::unique_ptr<DiskView> view;
};

TEST_F(DiskViewTest, AMeasurementReachesTheScreenMapFirstThenTheSidebarThenTheReportInTurnsOfTheirOwn) {
    std::vector<DiskViewMoment> moments;
    QObject::connect(&view->map(), &QAbstractItemModel::rowsInserted,
                     [&] { moments.push_back(moment("map")); });
    QObject::connect(&view->folders(), &QAbstractItemModel::rowsInserted,
                     [&] { moments.push_back(moment("folders")); });
    QObject::connect(view.get(), &DiskView::cardsChanged, [&] { moments.push_back(moment("cards")); });
    scanned();
    // Each turn finds the earlier ones done and the report shown only at the end.
    EXPECT_EQ(moments, (std::vector<DiskViewMoment>{{"map", true, 2, 0, false},
                                                    {"folders", false, 2, 2, false},
                                                    {"cards", false, 2, 2, true}}));
    EXPECT_EQ(view->rootDetail(), QStringLiteral("7\u00A0КБ"));
    EXPECT_EQ(cardValues().at(2), QStringLiteral("7\u00A0КБ"));
    EXPECT_EQ(view->folders().data(view->folders().index(0), DiskFolderListModel::nameRole).toString(),
              QStringLiteral("Видео"));

    // The same measurement again: the cards stay as they are, nothing is made again.
    moments.clear();
    int changes = 0;
    QObject::connect(view.get(), &DiskView::changed, [&] { ++changes; });
    scanned();
    EXPECT_TRUE(moments.empty());
    EXPECT_GT(changes, 0);
    EXPECT_EQ(cardValues().at(2), QStringLiteral("7\u00A0КБ"));
}

// What the sidebar held at each of its insertions.
struct DiskViewSidebarStep {
    int rows = 0;
    bool shown = false;
    bool hasReport = false;

    bool operator==(const DiskViewSidebarStep&) const = default;
};

void PrintTo(const DiskViewSidebarStep& step, std::ostream* out) {
    *out << "{rows " << step.rows << (step.shown ? ", shown" : ", hidden") << ", report " << step.hasReport
         << "}";
}

TEST_F(DiskViewTest, ANewSidebarListGetsItsRowsAFewPerTurnAndShowsThemOnlyWhenAllAreIn) {
    for (int index = 0; index < 18; ++index) {
        test::makeFolders(area + "/Папка " + std::to_string(index));
    }
    std::vector<DiskViewSidebarStep> steps;
    const auto step = [&] {
        steps.push_back({view->folders().rowCount(), view->foldersShown(), view->hasReport()});
    };
    QObject::connect(&view->folders(), &QAbstractItemModel::rowsInserted, step);
    QObject::connect(view.get(), &DiskView::foldersShownChanged, step);
    bool reportWhileHidden = false;
    QObject::connect(view.get(), &DiskView::cardsChanged,
                     [&] { reportWhileHidden = reportWhileHidden || !view->foldersShown(); });
    scanned();
    EXPECT_EQ(steps, (std::vector<DiskViewSidebarStep>{{0, false, false},
                                                       {6, false, false},
                                                       {12, false, false},
                                                       {18, false, false},
                                                       {20, false, false},
                                                       {20, true, false}}));
    EXPECT_FALSE(reportWhileHidden);
    EXPECT_EQ(view->folders().rowCount(), 20);

    // Measured again, the rows on screen move in place, all in one turn, never hidden.
    steps.clear();
    test::ModelChangeRecorder changes(view->folders());
    scanned();
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(changes.resets, 0);
    EXPECT_TRUE(view->foldersShown());
}

TEST_F(DiskViewTest, ANewListOfLargeFilesIsListedTwoRowsPerTurnAndCountsAsListedOnlyWhenAllAreIn) {
    for (int index = 0; index < 18; ++index) {
        test::makeFolders(area + "/Папка " + std::to_string(index));
    }
    QAbstractItemModel& listed = *view->candidateRowsObject();
    std::vector<std::pair<int, bool>> steps;
    const auto step = [&] {
        if (listed.rowCount() > 0) {
            steps.emplace_back(listed.rowCount(), view->candidatesListed());
        }
    };
    QObject::connect(&listed, &QAbstractItemModel::rowsInserted, step);
    QObject::connect(&listed, &QAbstractItemModel::modelReset, step);
    scanned();
    // The rows come from the cleanup report's own worker, which may answer after the
    // measurement's turns have ended.
    ASSERT_TRUE(eventually([&] { return view->candidates().rowCount() > 0 && !view->publishing(); }));
    // Every walked folder is a row: twenty of them, seven turns of two, then the rest.
    const int total = view->candidates().rowCount();
    ASSERT_GE(total, 20);
    EXPECT_EQ(steps, (std::vector<std::pair<int, bool>>{{2, false},
                                                        {4, false},
                                                        {6, false},
                                                        {8, false},
                                                        {10, false},
                                                        {12, false},
                                                        {14, false},
                                                        {total, false}}));
    EXPECT_TRUE(view->candidatesListed());
    EXPECT_EQ(listed.rowCount(), total);
    EXPECT_EQ(listed.data(listed.index(total - 1, 0), CleanupRowsModel::idRole),
              view->candidates().data(view->candidates().index(total - 1), CleanupRowsModel::idRole));
}

TEST_F(DiskViewTest, AMeasurementGoneBeforeItsTurnsEndedNeverShows) {
    scanned();
    // The next measurement arrives and, before its turns end, the root moves on.
    bool moved = false;
    bool cleared = false;
    QObject::connect(state, &WorkspaceState::diskReportChanged, [&] {
        if (state->diskReport() && !moved) {
            moved = true;
            QTimer::singleShot(0, [&] {
                ASSERT_TRUE(view->publishing());
                state->chooseDiskRoot(folderURL(area + "/Документы"));
                cleared = true;
            });
        }
    });
    std::vector<bool> shown;
    QObject::connect(view.get(), &DiskView::changed, [&] {
        if (cleared) {
            shown.push_back(view->hasReport());
        }
    });
    view->analyze();
    fixture.settle();
    ASSERT_TRUE(eventually([&] { return cleared; }));
    // More turns of the event loop than the measurement that went would have taken.
    bool turned = false;
    std::function<void(int)> turn = [&](int left) {
        QTimer::singleShot(std::chrono::milliseconds(1), [&, left] {
            if (left == 0) {
                turned = true;
            } else {
                turn(left - 1);
            }
        });
    };
    turn(4);
    ASSERT_TRUE(eventually([&] { return turned; }));
    EXPECT_FALSE(view->hasReport());
    EXPECT_EQ(view->rootDetail(), QStringLiteral("Не проверено"));
    EXPECT_TRUE(view->cards().isEmpty());
    EXPECT_EQ(view->folders().rowCount(), 0);
    EXPECT_EQ(view->map().rowCount(), 0);
    EXPECT_TRUE(std::ranges::none_of(shown, std::identity{})) << "the older measurement showed after all";
}

WorkspaceFileItem diskViewFolder(const std::string& name, std::uint64_t size) {
    return WorkspaceFileItem(URL::fileURL("/home/me/" + name, true), WorkspaceFileKind::folder, size,
                             std::nullopt, "", "", false);
}

QStringList diskViewColumn(const QAbstractItemModel& model, int role) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result.append(model.data(model.index(row, 0), role).toString());
    }
    return result;
}

TEST(DiskFolderListModelOfAMeasurement, RowsReadTheSharedMeasurementAndMoveToTheNextOneInPlace) {
    DiskFolderListModel sidebar(DiskFolderListModel::Layout::sidebar);
    auto first = std::make_shared<std::vector<WorkspaceFileItem>>(std::vector{
        diskViewFolder("Видео", 3'000), diskViewFolder("Загрузки", 2'000), diskViewFolder("Музыка", 1'000)});
    const std::weak_ptr<std::vector<WorkspaceFileItem>> firstMeasurement = first;
    sidebar.shareItems(std::move(first));
    // The model keeps the measurement its rows point into.
    ASSERT_FALSE(firstMeasurement.expired());
    EXPECT_EQ(diskViewColumn(sidebar, DiskFolderListModel::sizeTextRole),
              (QStringList{"3\u00A0КБ", "2\u00A0КБ", "1\u00A0КБ"}));

    // The next measurement, its own copy: one folder gone, one new, the others grown.
    // A view reading the rows between the changes sees only live folders.
    QStringList seen;
    const auto look = [&] {
        seen += diskViewColumn(sidebar, DiskFolderListModel::nameRole);
    };
    QObject::connect(&sidebar, &QAbstractItemModel::rowsRemoved, look);
    QObject::connect(&sidebar, &QAbstractItemModel::rowsInserted, look);
    test::ModelChangeRecorder changes(sidebar);
    sidebar.shareItems(std::make_shared<const std::vector<WorkspaceFileItem>>(std::vector{
        diskViewFolder("Загрузки", 5'000), diskViewFolder("Музыка", 4'000), diskViewFolder("Фото", 6'000)}));
    EXPECT_EQ(changes.resets, 0);
    EXPECT_EQ(changes.removed, 1);
    EXPECT_EQ(changes.inserted, 1);
    EXPECT_EQ(seen, (QStringList{"Загрузки", "Музыка", "Загрузки", "Музыка", "Фото"}));
    EXPECT_EQ(diskViewColumn(sidebar, DiskFolderListModel::nameRole),
              (QStringList{"Загрузки", "Музыка", "Фото"}));
    EXPECT_EQ(diskViewColumn(sidebar, DiskFolderListModel::sizeTextRole),
              (QStringList{"5\u00A0КБ", "4\u00A0КБ", "6\u00A0КБ"}));
    EXPECT_TRUE(firstMeasurement.expired()) << "the measurement before is still held";

    sidebar.shareItems(nullptr);
    EXPECT_EQ(sidebar.rowCount(), 0);
}

} // namespace
} // namespace sorvel
