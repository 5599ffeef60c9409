#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>
#include <state/WorkspaceStateFixture.hpp>

#include <app/state/DiskView.hpp>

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
    EXPECT_EQ(view->rootDetail(), QStringLiteral("7 КБ"));
    EXPECT_EQ(cardValues().at(2), QStringLiteral("7 КБ"));
    EXPECT_EQ(view->folders().data(view->folders().index(0), DiskFolderListModel::nameRole).toString(),
              QStringLiteral("Видео"));

    // The same measurement again: the cards stay as they are, nothing is made again.
    moments.clear();
    int changes = 0;
    QObject::connect(view.get(), &DiskView::changed, [&] { ++changes; });
    scanned();
    EXPECT_TRUE(moments.empty());
    EXPECT_GT(changes, 0);
    EXPECT_EQ(cardValues().at(2), QStringLiteral("7 КБ"));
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

} // namespace
} // namespace sorvel
