/*
 * Feeds whole samples of running processes to a list model and checks the sorted, filtered rows it
 * shows and where the selection ends up. Each test builds its own model, passes records through
 * setSample, and reads the result through data with a role or through the model's own getters. A
 * sample replaces the one before it, so a process missing from it counts as gone. The selection is
 * an identity of pid and start time, not a row, which is why the tests move, drop and return
 * processes after selecting one.
 */
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <state/common/ModelChangeRecorder.hpp>

#include <app/state/system/SystemProcessListModel.hpp>

namespace sorvel {
namespace {

using Model = SystemProcessListModel;

WorkspaceProcessRecord process(std::int32_t id, std::string name, double cpu, std::uint64_t startTime,
                               std::optional<std::uint64_t> memory = 100'000'000) {
    // The record wants memory before startTime, while the helper takes memory last so that it can
    // have a default; the braces put them back in field order.
    return {id, std::move(name), cpu, memory, startTime};
}

QStringList names(const Model& model) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result.append(model.data(model.index(row), Model::nameRole).toString());
    }
    return result;
}

int selectedRow(const Model& model) {
    int found = -1;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row), Model::selectedRole).toBool()) {
            // A second selected row fails the test but does not stop the scan, so the last
            // selected row is returned; -1 means none.
            EXPECT_EQ(found, -1) << "two selected rows";
            found = row;
        }
    }
    return found;
}

TEST(SystemProcessListModel, BeforeTheFirstSampleAndWithoutMatches) {
    Model model;
    EXPECT_TRUE(model.loading());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.emptyText(), "Получаем список процессов…");
    EXPECT_EQ(model.sortTitles(), (QStringList{"CPU", "Память", "Имя"}));
    EXPECT_EQ(model.listHeight(), 0);
    model.setSample(std::vector<WorkspaceProcessRecord>{process(1, "init", 0.5, 1)});
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(model.listHeight(), 32.5);
    // The sample still holds "init", so the list is empty only because of the query, and the empty
    // text differs from the loading one.
    model.setQuery("zzz");
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.emptyText(), "Подходящих процессов нет");
}

TEST(SystemProcessListModel, ASampleMovesTheRowsInPlaceAndTheSelectionFollowsItsProcess) {
    Model model;
    model.setSample(
        std::vector<WorkspaceProcessRecord>{process(10, "alpha", 30, 1), process(20, "beta", 20, 2),
                                            process(30, "gamma", 10, 3), process(40, "delta", 5, 4)});
    ASSERT_EQ(names(model), (QStringList{"alpha", "beta", "gamma", "delta"}));
    model.select(2);
    ASSERT_TRUE(model.selection());
    EXPECT_EQ(*model.selection(), (SystemProcessIdentity{30, 3}));
    // Qt keeps a persistent index pointing at its item only if the model reports moves properly; a
    // reset would invalidate it and row() would give -1.
    const QPersistentModelIndex followed = model.index(2); // a view's selection by index
    EXPECT_EQ(model.selectedName(), "gamma");
    EXPECT_EQ(model.selectedFacts(), "PID 30  ·  CPU 10,0\u00A0%  ·  RSS 100\u00A0МБ");

    // beta exited, epsilon started, gamma is now the busiest.
    {
        test::ModelChangeRecorder changes(model);
        model.setSample(
            std::vector<WorkspaceProcessRecord>{process(10, "alpha", 3, 1), process(30, "gamma", 90, 3),
                                                process(40, "delta", 5, 4), process(50, "epsilon", 1, 5)});
        // Dropping beta and adding epsilon leaves CPU values 3, 90, 5 and 1 for alpha, gamma,
        // delta and epsilon, so a single layout change has to bring gamma to the top.
        EXPECT_EQ(changes.resets, 0);
        EXPECT_EQ(changes.removed, 1);
        EXPECT_EQ(changes.inserted, 1);
        EXPECT_EQ(changes.layouts, 1);
        EXPECT_TRUE(changes.sortHint);
    }
    EXPECT_EQ(names(model), (QStringList{"gamma", "delta", "alpha", "epsilon"}));
    EXPECT_EQ(followed.row(), 0);
    EXPECT_EQ(selectedRow(model), 0);
    EXPECT_EQ(model.selectedFacts(), "PID 30  ·  CPU 90,0\u00A0%  ·  RSS 100\u00A0МБ");

    // The same order with new figures only repaints.
    {
        test::ModelChangeRecorder changes(model);
        model.setSample(
            std::vector<WorkspaceProcessRecord>{process(10, "alpha", 3, 1), process(30, "gamma", 80, 3),
                                                process(40, "delta", 5, 4), process(50, "epsilon", 1, 5)});
        // Gamma falls from 90 to 80 but stays above delta's 5. None of the counts can be negative,
        // so a zero sum means that no structural change was reported.
        EXPECT_EQ(changes.resets + changes.removals + changes.insertions + changes.layouts, 0);
    }
    EXPECT_EQ(model.data(model.index(0), Model::cpuTextRole).toString(), "80,0\u00A0%");
}

TEST(SystemProcessListModel, AnExitedProcessStaysSelectedAndAReusedPidIsAnotherProcess) {
    Model model;
    model.setSample(
        std::vector<WorkspaceProcessRecord>{process(10, "editor", 5, 100), process(11, "shell", 1, 7)});
    model.select(0);
    ASSERT_EQ(model.selectedName(), "editor");

    model.setSample(std::vector<WorkspaceProcessRecord>{process(11, "shell", 1, 7)});
    // Having a selection and finding it in the sample are separate answers: the identity is kept
    // although no row carries it.
    EXPECT_TRUE(model.hasSelection());
    EXPECT_FALSE(model.selectionFound()); // "Процесс завершился или недоступен в текущем снимке"
    EXPECT_EQ(selectedRow(model), -1);

    // A new process with the old id but another start time is not the selected one.
    model.setSample(
        std::vector<WorkspaceProcessRecord>{process(10, "editor", 5, 200), process(11, "shell", 1, 7)});
    EXPECT_FALSE(model.selectionFound());
    EXPECT_EQ(selectedRow(model), -1);

    // The old process is back in a later sample (as the sampler may report it again).
    model.setSample(std::vector<WorkspaceProcessRecord>{process(10, "editor", 5, 100)});
    // Pid 10 with start time 100 matches the kept identity again, without another call to select.
    EXPECT_TRUE(model.selectionFound());
    EXPECT_EQ(selectedRow(model), 0);

    // The search hides the selected row; the card still reads the whole sample.
    model.setQuery("nothing");
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.selectionFound());
}

TEST(SystemProcessListModel, SearchAndSortRebuildTheRows) {
    Model model;
    model.setSample(std::vector<WorkspaceProcessRecord>{
        process(412, "Finder", 1, 1, 300), process(41, "launchd", 2, 2, 100),
        process(1410, "FinderSync", 3, 3, 200), process(7, "kernel", 4, 4, std::nullopt)});
    // The query also matches digits inside the pid: 412, 41 and 1410 contain "41", 7 does not. The
    // rows come by falling CPU: 3, 2, 1.
    model.setQuery("41");
    EXPECT_EQ(names(model), (QStringList{"FinderSync", "launchd", "Finder"}));
    model.setSort(SystemProcessSort::memory);
    // The query "41" still applies after the sort changes, so kernel stays out and the rest go by
    // falling memory: 300, 200, 100.
    EXPECT_EQ(names(model), (QStringList{"Finder", "FinderSync", "launchd"}));
    // Spaces around the query and letter case are ignored, and the memory order stays.
    model.setQuery(" FINDER ");
    EXPECT_EQ(names(model), (QStringList{"Finder", "FinderSync"}));
    model.setQuery("");
    model.setSort(SystemProcessSort::name);
    EXPECT_EQ(names(model), (QStringList{"Finder", "FinderSync", "kernel", "launchd"}));
    EXPECT_EQ(model.data(model.index(2), Model::memoryTextRole).toString(), "Недоступно");
}

} // namespace
} // namespace sorvel
