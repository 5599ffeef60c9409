/*
 * Gives RelatedFileListModel one group of generated cache files and a set of ticked ids, then
 * compares the group's mark and the selected tally with expected values. The model reads the set
 * through a callback, and the cases vary both the group's size and the number of unrelated ids.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/state/uninstaller/RelatedFileListModel.hpp>

namespace sorvel {
namespace {

std::vector<FileCandidate> cacheFiles(std::size_t count) {
    std::vector<FileCandidate> files;
    files.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::string path =
            "/home/user/.cache/org.example.tool/some/deeper/folder/file-" + std::to_string(index);
        files.push_back(FileCandidate{path, URL::fileURL(path, false), "file-" + std::to_string(index),
                                      "org.example.tool", FileCategory::cache, 10, false,
                                      CandidateEligibility::confirmed(), std::nullopt, std::nullopt});
    }
    return files;
}

// The group's mark and the command bar's tally count the same ticked files whether
// the model looks them up in the sorted set or hashes them (a large group against a
// selection of its size), and however many other ids the selection holds.
TEST(RelatedFileListModel, TheGroupsMarkAndTheTallyCountTheTickedFilesAtEverySize) {
    struct Case {
        // The tally is files divided by tickEvery, rounded up, because ticking starts at index 0:
        // 3 files with every 2nd ticked gives indexes 0 and 2, so 2.
        std::size_t files;
        std::size_t tickEvery; // 0: none
        std::size_t otherIDs;
        const char* mark;
        std::size_t tallied;
    };
    const Case cases[] = {
        {3, 0, 0, "Ничего не выбрано", 0},    {3, 2, 0, "Часть выбрана", 2},
        {3, 1, 0, "Все выбраны", 3},          {600, 0, 0, "Ничего не выбрано", 0},
        {600, 2, 0, "Часть выбрана", 300},    {600, 1, 0, "Все выбраны", 600},
        {600, 1, 500, "Все выбраны", 600},    {600, 3, 5'000, "Часть выбрана", 200},
        {300, 1, 20'000, "Все выбраны", 300},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(testing::Message() << current.files << " files, every " << current.tickEvery << ", "
                                        << current.otherIDs << " other ids");
        const auto files = std::make_shared<const std::vector<FileCandidate>>(cacheFiles(current.files));
        std::set<std::string> ticked;
        // With tickEvery at 0 the index would never advance, so the loop must not start.
        for (std::size_t index = 0; current.tickEvery != 0 && index < files->size();
             index += current.tickEvery) {
            ticked.insert((*files)[index].id);
        }
        for (std::size_t index = 0; index < current.otherIDs; ++index) {
            // These lie in another folder and match no file of the group: 300 ticked files beside
            // 20,000 such ids still count as 300.
            ticked.insert("/home/user/.cache/org.example.other/file-" + std::to_string(index));
        }
        // The callback hands out a pointer to ticked, which is declared earlier and so outlives
        // the model.
        RelatedFileListModel rows({[&] { return &ticked; }, [](auto) {},
                                   [](const URL&) {
                                   }});
        rows.setContent(std::string("entry"), files, std::vector<bool>(files->size(), false));
        // Only the group's row exists, even for 600 files, so index 0 below is the group and not a
        // file.
        ASSERT_EQ(rows.rowCount(), 1);
        EXPECT_EQ(rows.index(0, 0).data(RelatedFileListModel::markValueRole).toString().toStdString(),
                  current.mark);
        const SelectedFilesTally tally = rows.selectedTally();
        EXPECT_EQ(tally.count, current.tallied);
        // Each generated file has size 10, so 200 ticked files add up to 2,000.
        EXPECT_EQ(tally.sum, current.tallied * 10);
    }
}

} // namespace
} // namespace sorvel
