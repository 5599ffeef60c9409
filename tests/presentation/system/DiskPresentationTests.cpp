/*
 * Checks how a disk usage report becomes a folder sidebar, a strip of tiles for the largest
 * folders, and summary cards. Folder selection works on positions: one step keeps folders, another
 * keeps those with a size, and ranking then picks at most six of the rows it is handed. Tile
 * widths are computed separately from sizes and the strip's width. The names helpers turn items or
 * positions back into readable names for comparison.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/system/DiskPresentation.hpp>

namespace sorvel {
namespace {

// The name goes nowhere but into the URL, so the item name that the helpers below read has to be
// derived from the path.
WorkspaceFileItem entry(std::string name, std::optional<std::uint64_t> size,
                        WorkspaceFileKind kind = WorkspaceFileKind::folder) {
    return WorkspaceFileItem(URL::fileURL("/home/me/" + name, kind == WorkspaceFileKind::folder), kind, size,
                             std::nullopt, "", "", false);
}

std::vector<std::string> names(const std::vector<WorkspaceFileItem>& items) {
    std::vector<std::string> result;
    for (const WorkspaceFileItem& item : items) {
        result.push_back(item.name);
    }
    return result;
}

// The rows are positions in this very list; passing another vector would name the wrong items or
// read past its end.
std::vector<std::string> names(const std::vector<WorkspaceFileItem>& items,
                               const std::vector<std::size_t>& rows) {
    std::vector<std::string> result;
    for (const std::size_t row : rows) {
        result.push_back(items[row].name);
    }
    return result;
}

TEST(DiskMap, LargestSixFoldersOfTheReport) {
    struct Case {
        const char* name;
        std::vector<WorkspaceFileItem> report;
        std::vector<std::string> sidebar;
        std::vector<std::string> map;
    };
    // Seven measured folders lose only the 10-byte g, as the map holds six. With sizes 5, 9, 5 the
    // order is big, first, second, so the ranking has to be stable for ties.
    const Case cases[] = {
        {"seven folders: the smallest is left out",
         {entry("e", 30), entry("a", 70), entry("g", 10), entry("c", 50), entry("b", 60), entry("f", 20),
          entry("d", 40)},
         {"e", "a", "g", "c", "b", "f", "d"},
         {"a", "b", "c", "d", "e", "f"}},
        {"equal sizes keep the report's order",
         {entry("first", 5), entry("big", 9), entry("second", 5)},
         {"first", "big", "second"},
         {"big", "first", "second"}},
        {"a folder without a size is in the sidebar only; files and projects in neither",
         {entry("unmeasured", std::nullopt), entry("measured", 1),
          entry("file", 100, WorkspaceFileKind::file), entry("project", 100, WorkspaceFileKind::project)},
         {"unmeasured", "measured"},
         {"measured"}},
        {"nothing measured", {entry("a", std::nullopt)}, {"a"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(c.report, DiskPresentation::folders(c.report)), c.sidebar) << c.name;
        // Ranking takes the rows already filtered, which is what keeps unmeasured folders, files
        // and projects off the map.
        const std::vector<std::size_t> measured = DiskPresentation::measuredFolders(c.report);
        EXPECT_EQ(names(c.report, DiskPresentation::largest(c.report, measured)), c.map) << c.name;
    }
    // Over plain items a missing size counts as 0.
    const std::vector<WorkspaceFileItem> plain = {entry("none", std::nullopt), entry("zero", 0),
                                                  entry("one", 1)};
    // This overload filters nothing: none counts as 0, ties with zero and stays ahead of it by
    // input order.
    EXPECT_EQ(names(DiskPresentation::largest(std::span<const WorkspaceFileItem>(plain))),
              (std::vector<std::string>{"one", "none", "zero"}));
}

TEST(DiskMap, TileWidthsFillTheStrip) {
    using Sizes = std::vector<std::optional<std::uint64_t>>;
    struct Case {
        const char* name;
        Sizes sizes;
        double width;
        std::vector<double> expected;
    };
    // Neighbouring tiles are 3 apart, and the gaps come off before sharing: 403 - 3 = 400 splits
    // 30 to 10 into 300 and 100, and 615 - 5 * 3 = 600 gives six tiles of 100. A total of 0 cannot
    // be divided by, so the tiles are then equal. Two gaps need 6, more than a strip of 5, hence
    // the widths of 0.
    const Case cases[] = {
        {"one folder takes the whole strip", {42}, 300, {300}},
        {"shares of the total", {30, 10}, 403, {300, 100}},
        {"six folders of 0 bytes are equally wide", Sizes(6, 0), 615, std::vector<double>(6, 100)},
        {"a missing size counts 0", {std::nullopt, 1}, 103, {0, 100}},
        {"a strip narrower than the gaps gives 0, never less", {1, 1, 1}, 5, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiskPresentation::tileWidths(c.sizes, c.width), c.expected) << c.name;
    }
}

TEST(DiskPresentation, RootCardsAndTileTexts) {
    EXPECT_EQ(DiskPresentation::rootName(URL::fileURL("/", true)), "/");
    EXPECT_EQ(DiskPresentation::rootName(URL::fileURL("/home/me/Проекты", true)), "Проекты");
    EXPECT_EQ(DiskPresentation::rootDetail(std::nullopt), "Не проверено");

    // The capacity is missing, 2,000,000,000 bytes are free and 1,500 are measured. Kilobytes are
    // shown without decimals, so 1,500 reads 2 КБ.
    DiskUsageReport report{URL::fileURL("/home/me", true), std::nullopt, 2'000'000'000, 1'500, {},
                           {"Часть недоступна"},           false};
    EXPECT_EQ(DiskPresentation::rootDetail(report), "2\u00A0КБ");
    EXPECT_EQ(
        DiskPresentation::cards(report),
        (std::vector<DiskPresentation::Card>{{"Ёмкость диска", "Недоступно", "Объём файловой системы", false},
                                             {"Свободно", "2\u00A0ГБ", "Доступное место", true},
                                             {"Измерено", "2\u00A0КБ", "Часть выбранной области", false}}));
    // Completeness changes the detail of the measured card from a part of the area to the whole
    // area.
    report.isComplete = true;
    EXPECT_EQ(DiskPresentation::cards(report)[2].detail, "Выбранная область");

    const WorkspaceFileItem folder = entry("Видео", 3'000'000'000);
    EXPECT_EQ(DiskPresentation::tileHelp(folder), "/home/me/Видео · 3\u00A0ГБ");
    EXPECT_EQ(DiskPresentation::tileAccessibilityLabel(folder),
              "Открыть Видео в файловом менеджере, 3\u00A0ГБ");
}

} // namespace
} // namespace sorvel
