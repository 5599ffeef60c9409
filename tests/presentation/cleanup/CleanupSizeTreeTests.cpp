/*
 * Compares the totals of CleanupSizeTree with a slow model that builds a fresh path tree for each
 * list of rows, then with small hand-worked tables. Agreement on random subsets shows that one
 * tree built from the whole report can measure a selection as if only the selected items existed.
 * The rule under test is that a completely measured folder already contains what lies below it, so
 * nothing inside is added again. The tables also carry the totals on to the sentences and the
 * footer built from them.
 */
#include <map>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <app/presentation/cleanup/CleanupSizeTree.hpp>
#include <support/CleanupItemFixtures.hpp>

namespace sorvel {
namespace {

using test::ItemSpec;
using test::makeItems;
using test::MB;

// The measurement as the rule is written: one tree per list, each item recorded on
// its path's node, each node totalled over its children. Independent of the
// pre-order walk under test.
struct OracleNode {
    std::map<std::string, std::unique_ptr<OracleNode>> children;
    // Stays empty until a measured item lands on this exact path. A node with neither a size nor
    // the unknown flag is just a step on the way to deeper items and adds nothing of its own.
    std::optional<std::uint64_t> size;
    // Marks size as a lower bound, which lets the children raise the total.
    bool partial = false;
    // Set by an item without a size. As a flag and not a counter, it makes several unmeasured
    // items on one path count once, and total() ignores it when the node has a size as well.
    bool unknown = false;

    // Works bottom-up with three outcomes: a complete size ends the descent, a node without a size
    // passes on the sum of its children, and a lower bound is merged with that sum.
    CleanupMeasuredSize total() const {
        if (size && !partial) {
            return {*size, 1, 0, false};
        }
        CleanupMeasuredSize below;
        for (const auto& [name, child] : children) {
            const CleanupMeasuredSize part = child->total();
            // The room left is tested before adding, because unsigned addition would wrap to a
            // small number; the sum stops at UINT64_MAX instead.
            below.bytes = below.bytes > UINT64_MAX - part.bytes ? UINT64_MAX : below.bytes + part.bytes;
            below.measuredCount += part.measuredCount;
            below.unmeasuredCount += part.unmeasuredCount;
            below.isPartial = below.isPartial || part.isPartial;
        }
        if (!size) {
            below.unmeasuredCount += unknown ? 1 : 0;
            return below;
        }
        // The larger of the own bound and the children's sum wins, and the node counts as one
        // measured item however many lie below. A folder of at least 2 MB holding a 3 MB file and
        // an unmeasured one gives 3 MB, 1 measured, 1 unmeasured, partial.
        return {std::max(*size, below.bytes), 1, below.unmeasuredCount, true};
    }
};

// Each row must be a valid index into items, as it is used unchecked. The order of rows and
// repeated rows do not change the result, since the merging below keeps the best record for each
// path.
CleanupMeasuredSize oracle(const std::vector<CleanupCandidate>& items, const std::vector<std::size_t>& rows) {
    OracleNode root;
    for (const std::size_t row : rows) {
        const CleanupCandidate& item = items[row];
        OracleNode* node = &root;
        for (const std::string& component : item.url.pathComponents()) {
            auto& child = node->children[component];
            // Indexing the map inserts a null pointer for a new name, so the node has to be
            // created before the walk steps into it.
            if (!child) {
                child = std::make_unique<OracleNode>();
            }
            node = child.get();
        }
        // Records on one path are ranked: a complete size beats a lower bound, and between two of
        // the same kind the larger wins.
        if (!item.size) {
            node->unknown = true;
        } else if (!node->size) {
            node->size = item.size;
            node->partial = item.sizeIsPartial;
        } else if (node->partial && item.sizeIsPartial) {
            node->size = std::max(*node->size, *item.size);
        } else if (node->partial) {
            // A complete size replaces a bound even when it is smaller: 9 MB partial followed by 4
            // MB complete leaves 4 MB. In the reverse order no branch applies and the bound is
            // dropped, so both orders agree.
            node->size = item.size;
            node->partial = false;
        } else if (!item.sizeIsPartial) {
            node->size = std::max(*node->size, *item.size);
        }
    }
    return root.total();
}

TEST(CleanupSizeTree, SubsetsMeasureAsTheirOwnListWould) {
    // Nested folders, repeated paths, lower bounds and unmeasured items, drawn from
    // a small name set so that paths often contain one another.
    std::mt19937 random(47);
    // "a" and "A" differ only in case and must stay separate folders; "c.d" and "é" bring in a dot
    // and a non-ASCII letter.
    const std::vector<std::string> names{"a", "b", "A", "c.d", "é"};
    std::vector<ItemSpec> specs;
    for (int index = 0; index < 400; ++index) {
        std::string path = random() % 8 == 0 ? "/tmp" : "/home/u";
        // Depth runs from 0 to 3, so an item may sit on the base folder itself. That allows 2 * (1
        // + 5 + 25 + 125) = 312 paths apart from trailing slashes, fewer than the 400 items, so
        // repeats are certain.
        const int depth = static_cast<int>(random() % 4);
        for (int level = 0; level < depth; ++level) {
            path += "/" + names[random() % names.size()];
        }
        if (random() % 5 == 0) {
            path += "/";
        }
        // Kind 0 gives no size, kind 1 a lower bound and the other four a complete size, which can
        // also be 0.
        const unsigned kind = random() % 6;
        specs.push_back({path, kind == 0 ? std::optional<std::uint64_t>() : (random() % 50) * MB, kind == 1});
    }
    const auto items = makeItems(specs);
    const CleanupSizeTree tree(items);
    ASSERT_EQ(tree.rowCount(), items.size());

    std::vector<std::size_t> all(items.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    EXPECT_EQ(tree.measuredSize(), oracle(items, all));
    EXPECT_EQ(CleanupPresentation::measuredSize(items), oracle(items, all));
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::size_t> rows;
        // A share of 1 takes every row, while 4 takes about a quarter, so both dense and sparse
        // selections are tried.
        const unsigned share = 1 + random() % 4;
        for (std::size_t row = 0; row < items.size(); ++row) {
            if (random() % share == 0) {
                rows.push_back(row);
            }
        }
        // A selection may arrive in any order, and the total must not depend on it.
        std::shuffle(rows.begin(), rows.end(), random);
        EXPECT_EQ(tree.measuredSize(rows), oracle(items, rows)) << "trial " << trial;
    }
}

TEST(CleanupSizeTree, SelectionOfAFolderAndAFileInItCountsTheFolderOnce) {
    const auto items = makeItems({
        {"/home/u/.cache/app/", 10 * MB},
        {"/home/u/.cache/app/blob", 2 * MB},
        {"/home/u/.cache/other", 3 * MB},
        {"/home/u/.cache/app/unmeasured", std::nullopt},
    });
    const CleanupSizeTree tree(items);
    struct Case {
        const char* name;
        std::vector<std::size_t> rows;
        CleanupMeasuredSize expected;
        const char* sentence;
    };
    // Row 3 has no size and lies inside the folder of row 0. With row 0 chosen it vanishes into
    // the folder's 10 MB, but with row 2 it stays outside any measured folder and is reported as
    // unmeasured. Rows 4 and 99 lie past the four items and are ignored.
    const Case cases[] = {
        {"folder and the file in it", {0, 1}, {10 * MB, 1, 0, false}, "Измерено 10\u00A0МБ"},
        {"the file in it first", {1, 0}, {10 * MB, 1, 0, false}, "Измерено 10\u00A0МБ"},
        {"the file alone", {1}, {2 * MB, 1, 0, false}, "Измерено 2\u00A0МБ"},
        {"beside another", {0, 1, 2}, {13 * MB, 2, 0, false}, "Измерено 13\u00A0МБ"},
        {"unmeasured inside a measured folder", {0, 3}, {10 * MB, 1, 0, false}, "Измерено 10\u00A0МБ"},
        {"unmeasured alone", {3}, {0, 0, 1, false}, "Размер не измерен"},
        {"unmeasured beside a measured one",
         {2, 3},
         {3 * MB, 1, 1, false},
         "Измерено 3\u00A0МБ · не измерено: 1"},
        {"a row twice", {2, 2}, {3 * MB, 1, 0, false}, "Измерено 3\u00A0МБ"},
        {"rows outside the report", {2, 4, 99}, {3 * MB, 1, 0, false}, "Измерено 3\u00A0МБ"},
        {"none", {}, {0, 0, 0, false}, "Нет доступных объектов"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tree.measuredSize(c.rows), c.expected) << c.name;
        EXPECT_EQ(CleanupPresentation::measuredSize(tree, c.rows), c.expected) << c.name;
        EXPECT_EQ(measuredCleanup(tree, c.rows), c.sentence) << c.name;
    }
    // The footer shows the size once, beside the count of both ticked rows.
    const CleanupFooterFace footer =
        cleanupFooterFace({tree.measuredSize(std::vector<std::size_t>{0, 1}), 2});
    // The count of 2 is passed in separately from the size, whose own measured count is 1 because
    // the file lies inside the folder.
    EXPECT_EQ(footer.size, "10\u00A0МБ");
    EXPECT_EQ(footer.count, "2 объекта выбрано");
    const CleanupFooterFace unknown =
        cleanupFooterFace({tree.measuredSize(std::vector<std::size_t>{2, 3}), 2});
    EXPECT_EQ(unknown.size, "3\u00A0МБ + неизвестный размер");
}

TEST(CleanupSizeTree, EmptyTreesAndEmptyPaths) {
    const CleanupSizeTree none;
    EXPECT_EQ(none.measuredSize(), (CleanupMeasuredSize{0, 0, 0, false}));
    // A default tree has no rows, so both indices are out of range and add nothing.
    EXPECT_EQ(none.measuredSize(std::vector<std::size_t>{0, 1}), (CleanupMeasuredSize{0, 0, 0, false}));

    // The root of every path, measured completely, holds everything.
    const auto items = makeItems({{"/", 40 * MB}, {"/a", 5 * MB}, {"/a/b", std::nullopt}});
    const CleanupSizeTree tree(items);
    EXPECT_EQ(tree.measuredSize(), (CleanupMeasuredSize{40 * MB, 1, 0, false}));
    // The item for "/" is in the tree but not in the selection, so its 40 MB must not leak in.
    // "/a" becomes the topmost chosen folder and covers the unmeasured "/a/b".
    EXPECT_EQ(tree.measuredSize(std::vector<std::size_t>{1, 2}), (CleanupMeasuredSize{5 * MB, 1, 0, false}));
}

TEST(CleanupMeasuredCleanup, SentencesOfLists) {
    struct Case {
        const char* name;
        std::vector<ItemSpec> specs;
        const char* expected;
    };
    const Case cases[] = {
        {"no items", {}, "Нет доступных объектов"},
        {"all unmeasured", {{"/a", std::nullopt}, {"/b", std::nullopt}}, "Размер не измерен"},
        {"partially measured", {{"/a", 2 * MB, true}}, "Измерено не менее 2\u00A0МБ"},
        {"one measured, two unmeasured",
         {{"/a", 2 * MB}, {"/b", std::nullopt}, {"/c", std::nullopt}},
         "Измерено 2\u00A0МБ · не измерено: 2"},
        {"lower bound and unmeasured",
         {{"/a", 2 * MB, true}, {"/b", std::nullopt}},
         "Измерено не менее 2\u00A0МБ · не измерено: 1"},
    };
    for (const Case& c : cases) {
        // This overload takes the items themselves instead of a tree and row numbers.
        EXPECT_EQ(measuredCleanup(makeItems(c.specs)), c.expected) << c.name;
    }
}

} // namespace
} // namespace sorvel
