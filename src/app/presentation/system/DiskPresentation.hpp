#pragma once

// The disk screen's rules: which measured items the sidebar and the map show, the
// map's six largest folders and the widths of their tiles, the cards' figures and
// the texts of a tile and of the root row.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/URL.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

namespace DiskPresentation {

// The positions of the report's folders, in report order (the sidebar's rows).
std::vector<std::size_t> folders(std::span<const WorkspaceFileItem> items);
// The positions of the folders that have a size (what the map draws from).
std::vector<std::size_t> measuredFolders(std::span<const WorkspaceFileItem> items);

// The map's tiles: the positions among `candidates` (positions in `items`) of the
// six largest, largest first, a missing size counting 0, equal sizes in their
// given order.
std::vector<std::size_t> largest(std::span<const WorkspaceFileItem> items,
                                 std::span<const std::size_t> candidates);
std::vector<WorkspaceFileItem> largest(std::span<const WorkspaceFileItem> items);

// Widths of tiles in a strip `width` wide with 3-point gaps: each the share of its
// size in the total (equal shares when the total is 0) of what the gaps leave; a
// negative or not-a-number width is 0.
inline constexpr double tileGap = 3;
std::vector<double> tileWidths(std::span<const std::optional<std::uint64_t>> sizes, double width);

// The root row's title: the last path component, "/" when it is empty.
std::string rootName(const URL& root);
// Under it: "Не проверено" before a report, else the measured size.
std::string rootDetail(const std::optional<DiskUsageReport>& report);

struct Card {
    std::string_view title;
    std::string value;
    std::string_view detail;
    bool accent = false; // the free-space accent colour

    bool operator==(const Card&) const = default;
};
std::vector<Card> cards(const DiskUsageReport& report);

// "<path> · <size>" and "Открыть <name> в файловом менеджере, <size>".
std::string tileHelp(const WorkspaceFileItem& item);
std::string tileAccessibilityLabel(const WorkspaceFileItem& item);

namespace texts {
inline constexpr std::string_view title = "Анализ диска";
inline constexpr std::string_view subtitle =
    "Крупные папки и файлы. Карта помогает просмотреть данные; удаление требует отдельного выбора.";
inline constexpr std::string_view beforeScan =
    "Выберите папку и запустите анализ. Размеры и карта появятся после фактического измерения.";
inline constexpr std::string_view scanning = "Измеряем папки и проверяем файлы…";
inline constexpr std::string_view mapNote =
    "Карта показывает измеренную часть выбранной папки. Нажмите на папку, чтобы открыть её в файловом "
    "менеджере. Защищённые файлы не доступны для удаления.";
inline constexpr std::string_view noFolderSizes = "Размеры папок недоступны";
inline constexpr std::string_view noCandidates = "Подходящие файлы не найдены";
inline constexpr std::string_view sidebarSubtitle = "Выбранная область и измеренные папки";
} // namespace texts

} // namespace DiskPresentation

} // namespace sorvel
