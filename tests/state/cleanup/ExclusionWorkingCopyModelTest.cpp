/*
 * Checks the editable list of exclusion rules as a view sees it and as the rules come out again. A
 * test seeds the model and only then attaches its recorder or signal handler, so that the counts
 * cover edits and not the seeding. Chosen paths, row edits and removals then go in, and the
 * outcome is read through the roles, through rules() and through the number of signals. The last
 * test puts a condition in front of the edits and turns it over halfway.
 */
#include <gtest/gtest.h>
#include <state/common/ModelChangeRecorder.hpp>

#include <app/state/cleanup/ExclusionWorkingCopyModel.hpp>

namespace sorvel {
namespace {

// The last group needs twelve digits and the literal supplies ten, so 10 + number must have two:
// number stays within 0 to 89. The parse result is dereferenced unchecked.
UUID id(int number) {
    return *UUID::parse("00000000-0000-4000-8000-0000000000" + std::to_string(10 + number));
}

ExclusionRule rule(int number, const std::string& path, ExclusionScope scope = ExclusionScope::all,
                   bool enabled = true) {
    return {id(number), URL::fileURL(path, false), scope, enabled};
}

// New ids in order, so that the rules appended can be named.
struct IDs {
    int next = 50;
    // The first call gives id(50), the next id(51). Tests pass the object by std::ref so that the
    // count runs on across calls.
    UUID operator()() { return id(next++); }
};

QVariant at(const ExclusionWorkingCopyModel& model, int row, int role) {
    return model.data(model.index(row), role);
}

TEST(ExclusionWorkingCopyModel, ChosenPathsJoinOnceAtTheEndEnabledForAllScopes) {
    ExclusionWorkingCopyModel model;
    model.seed({rule(1, "/home/me/Проекты", ExclusionScope::projects, false)});
    test::ModelChangeRecorder changes(model);
    IDs ids;
    const std::vector<URL> chosen{
        URL::fileURL("/home/me/Проекты", true), // the rule's own path, as a folder
        URL::fileURL("/home/me/a.log", false),  URL::fileURL("/home/me/./b/", true),
        URL::fileURL("/home/me/a.log", false), // twice in one choice
        URL::fileURL("/home/me/b", true),      // the same folder written otherwise
    };
    // Five paths go in and two join: the first is already row 0 although that rule was made as a
    // file, the fourth repeats a.log, and the fifth is "/home/me/./b/" once its dot and slash are
    // gone.
    EXPECT_EQ(model.add(chosen, std::ref(ids)), 2U);
    // Both new rows arrive in one insertion that starts at row 1, behind the seeded row.
    EXPECT_EQ(changes.insertions, 1);
    EXPECT_EQ(changes.insertedAt, std::vector<int>{1});
    ASSERT_EQ(model.count(), 3);
    EXPECT_EQ(at(model, 1, ExclusionWorkingCopyModel::pathRole), "/home/me/a.log");
    EXPECT_EQ(at(model, 2, ExclusionWorkingCopyModel::pathRole), "/home/me/b");
    EXPECT_EQ(at(model, 2, ExclusionWorkingCopyModel::scopeTitleRole), "Все разделы");
    EXPECT_EQ(at(model, 2, ExclusionWorkingCopyModel::scopeIndexRole), 0);
    EXPECT_EQ(at(model, 2, ExclusionWorkingCopyModel::enabledRole), true);
    // The second id handed out belongs to b, the third path chosen: the path already known used
    // none up.
    EXPECT_EQ(at(model, 2, ExclusionWorkingCopyModel::idRole), QString::fromStdString(id(51).string()));
    EXPECT_EQ(at(model, 0, ExclusionWorkingCopyModel::scopeTitleRole), "Проекты");
    EXPECT_EQ(at(model, 0, ExclusionWorkingCopyModel::enabledRole), false);
    EXPECT_EQ(at(model, 1, ExclusionWorkingCopyModel::enableLabelRole), "Исключить a.log");
    EXPECT_EQ(at(model, 1, ExclusionWorkingCopyModel::removeLabelRole), "Удалить исключение a.log");

    EXPECT_EQ(model.add(chosen, std::ref(ids)), 0U) << "all known now";
    EXPECT_EQ(changes.insertions, 1);
}

TEST(ExclusionWorkingCopyModel, EditsChangeOnlyTheirRowAndTheLastRemovalEmptiesTheCopy) {
    ExclusionWorkingCopyModel model;
    model.seed({rule(1, "/srv/a"), rule(2, "/srv/b")});
    int rowChanges = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last, const QList<int>&) {
                         EXPECT_EQ(first.row(), 1);
                         EXPECT_EQ(last.row(), 1);
                         ++rowChanges;
                     });
    model.setEnabled(1, false);
    model.setEnabled(1, false);
    model.setScopeIndex(1, 4);
    model.setScopeIndex(1, 5);
    model.setScopeIndex(1, -1);
    model.setEnabled(7, true);
    // Six calls, two signals: the first setEnabled and scope 4 change the row. The repeat changes
    // nothing, 5 and -1 lie outside the five scopes 0 to 4, and row 7 does not exist.
    EXPECT_EQ(rowChanges, 2);
    EXPECT_EQ(model.rules()[1], rule(2, "/srv/b", ExclusionScope::disk, false));
    EXPECT_EQ(model.rules()[0], rule(1, "/srv/a"));
    EXPECT_EQ(at(model, 1, ExclusionWorkingCopyModel::scopeTitleRole), "Диск");
    EXPECT_EQ(ExclusionWorkingCopyModel::scopeTitles(),
              (QStringList{"Все разделы", "Очистка", "Проекты", "Установщики", "Диск"}));

    model.remove(0);
    // One row is left by now, so row 3 is out of range and the call does nothing.
    model.remove(3);
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(model.rules()[0].id(), id(2));
    model.remove(0);
    EXPECT_EQ(model.count(), 0);
}

TEST(ExclusionWorkingCopyModel, ARepeatedIdGoesWithItsRow) {
    ExclusionWorkingCopyModel model;
    model.seed({rule(1, "/srv/a"), rule(2, "/srv/b"), rule(1, "/srv/c")});
    test::ModelChangeRecorder changes(model);
    // Row 2 shares its id with row 0, so both go and only the middle rule stays. The recorder's
    // removed counts rows, not signals.
    model.remove(2);
    EXPECT_EQ(changes.removed, 2);
    ASSERT_EQ(model.count(), 1);
    EXPECT_EQ(model.rules()[0].id(), id(2));
}

TEST(ExclusionWorkingCopyModel, NothingChangesWhileTheEditorForbidsEditing) {
    bool editable = false;
    // The condition reads the flag by reference, so turning it over later takes effect on the same
    // model.
    ExclusionWorkingCopyModel model([&] { return editable; });
    // Seeding is the editor's own step and not an edit.
    model.seed({rule(1, "/srv/a")});
    int changes = 0;
    QObject::connect(&model, &ExclusionWorkingCopyModel::rulesChanged, [&] { ++changes; });
    const std::vector<URL> chosen{URL::fileURL("/srv/new", false)};
    EXPECT_EQ(model.add(chosen), 0U);
    model.setEnabled(0, false);
    model.setScopeIndex(0, 2);
    model.remove(0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model.rules(), (std::vector<ExclusionRule>{rule(1, "/srv/a")}));

    editable = true;
    EXPECT_EQ(model.add(chosen), 1U);
    model.setScopeIndex(0, 2);
    // One for the add and one for the scope; the four refused calls before had sent none.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace sorvel
