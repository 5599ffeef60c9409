/*
 * Turns a disk report's items into the positions, tile widths, cards and texts that the disk
 * screen draws. Positions from folders or measuredFolders can serve as the candidates of largest,
 * so filtering and ranking copy no items; they hold only for the same unchanged item list.
 * tileWidths works on bare sizes and returns one width per size in the same order.
 */
#include <algorithm>
#include <cmath>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/system/DiskPresentation.hpp>

namespace sorvel::DiskPresentation {

namespace {

constexpr std::size_t mapTileCount = 6;

} // namespace

std::vector<std::size_t> folders(std::span<const WorkspaceFileItem> items) {
    std::vector<std::size_t> rows;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (items[index].kind == WorkspaceFileKind::folder) {
            rows.push_back(index);
        }
    }
    return rows;
}

std::vector<std::size_t> measuredFolders(std::span<const WorkspaceFileItem> items) {
    std::vector<std::size_t> rows = folders(items);
    std::erase_if(rows, [&](std::size_t index) { return !items[index].size; });
    return rows;
}

// Candidates must be valid positions in items, as they are not checked. With sizes 5, none, 9, 5
// and candidates 0 to 3 the result is 2, 0, 3, 1.
std::vector<std::size_t> largest(std::span<const WorkspaceFileItem> items,
                                 std::span<const std::size_t> candidates) {
    std::vector<std::size_t> rows(candidates.begin(), candidates.end());
    // Stability keeps equal folders from swapping tiles between calls with the same input.
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
        return items[a].size.value_or(0) > items[b].size.value_or(0);
    });
    if (rows.size() > mapTileCount) {
        rows.resize(mapTileCount);
    }
    return rows;
}

// Ranks items of every kind, because nothing is filtered here, and returns copies instead of
// positions.
std::vector<WorkspaceFileItem> largest(std::span<const WorkspaceFileItem> items) {
    std::vector<std::size_t> all(items.size());
    for (std::size_t index = 0; index < all.size(); ++index) {
        all[index] = index;
    }
    std::vector<WorkspaceFileItem> tiles;
    for (const std::size_t index : largest(items, all)) {
        tiles.push_back(items[index]);
    }
    return tiles;
}

std::vector<double> tileWidths(std::span<const std::optional<std::uint64_t>> sizes, double width) {
    const auto count = static_cast<double>(sizes.size());
    double total = 0;
    for (const auto& size : sizes) {
        total += static_cast<double>(size.value_or(0));
    }
    // Three tiles in a width of 306 share 300; sizes 200, 100 and 0 become 200, 100 and 0 wide.
    // For no sizes the loop below never runs and the result is empty.
    const double available = width - tileGap * (count - 1);
    std::vector<double> widths;
    widths.reserve(sizes.size());
    for (const auto& size : sizes) {
        const double share = total > 0 ? static_cast<double>(size.value_or(0)) / total : 1 / count;
        const double tile = share * available;
        // A strip narrower than its gaps makes the available width negative, as 4 does for three
        // tiles.
        widths.push_back(tile >= 0 ? tile : 0); // NaN fails the test too
    }
    return widths;
}

std::string rootName(const URL& root) {
    const std::string name = root.lastPathComponent();
    return name.empty() ? "/" : name;
}

std::string rootDetail(const std::optional<DiskUsageReport>& report) {
    return report ? metricSize(report->measuredSize) : "Не проверено";
}

std::vector<Card> cards(const DiskUsageReport& report) {
    return {
        {"Ёмкость диска", metricSize(report.capacity), "Объём файловой системы", false},
        {"Свободно", metricSize(report.available), "Доступное место", true},
        {"Измерено", metricSize(report.measuredSize),
         report.isComplete ? "Выбранная область" : "Часть выбранной области", false},
    };
}

std::string tileHelp(const WorkspaceFileItem& item) {
    return item.url.path() + " · " + metricSize(item.size);
}

std::string tileAccessibilityLabel(const WorkspaceFileItem& item) {
    return "Открыть " + item.name + " в файловом менеджере, " + metricSize(item.size);
}

} // namespace sorvel::DiskPresentation
