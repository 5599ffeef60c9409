#pragma once

// The rules of the clean section's screen: which screen each clean tab shows, and
// the folder-scan screen of the projects and installers tabs: its texts per tab,
// the scan button, the filter block's three buttons and what pressing each does,
// the filter's note and empty line, and when the short list of skip reasons shows.
// The filter and the exact-files switch belong to the screen (shared by both tabs,
// new on each entry of the section); nothing here keeps state.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <app/presentation/workspace/WorkspaceSection.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel {

enum class CleanScreenRoute { smart, files, folderScan };
CleanScreenRoute cleanScreenRoute(CleanTab tab);

// What a folder tab shows of its own.
struct FolderScanTab {
    CleanupScanMode mode;
    std::string_view title;
    std::string_view rootTitle;
    std::string_view rootNote;

    bool operator==(const FolderScanTab&) const = default;
};
// The projects and installers tabs; none for the others.
std::optional<FolderScanTab> folderScanTab(CleanTab tab);
// The folder block's button: the projects' label for exactly "Папка проекта",
// the installers' for any other title.
std::string_view chooseFolderLabel(std::string_view rootTitle);

// "Проверить" (primary) before the first report, "Проверить снова" (normal) after.
struct FolderScanButton {
    std::string_view text;
    bool primary = false;

    bool operator==(const FolderScanButton&) const = default;
};
FolderScanButton folderScanButton(bool hasReport);

// The screen's two switches.
struct FolderScanFilters {
    CleanupListFilter filter = CleanupListFilter::all;
    bool exactFiles = false;

    bool operator==(const FolderScanFilters&) const = default;
};

enum class FolderFilterAction { exactFiles, manual, skipped };
struct FolderFilterButton {
    std::string text;
    FolderFilterAction action;

    bool operator==(const FolderFilterButton&) const = default;
};
// In order: exact files or categories, the manual filter, the skipped filter with
// the count of skipped items in plain digits.
std::array<FolderFilterButton, 3> folderFilterButtons(const FolderScanFilters& filters,
                                                      std::size_t skippedCount);
// A filter button pressed: the exact-files switch flips; a filter button sets its
// filter, or back to all when it is the current one.
FolderScanFilters pressed(const FolderScanFilters& filters, FolderFilterAction action);
// "Все причины пропусков".
FolderScanFilters allSkipReasons(const FolderScanFilters& filters);
// A tab's report as it is first shown (on entering the tab, or a new scan's): what
// was found, whatever filter another tab or an older report left; the exact-files
// switch stays. A report without items keeps the filters.
FolderScanFilters openedFilters(const FolderScanFilters& filters, std::size_t itemCount);
// Sections show their exact files when the switch says so or a filter is set.
bool showsExactFiles(const FolderScanFilters& filters);

// The block "Почему остальные файлы сохранены" with the three largest reasons.
bool showsReasonsBlock(CleanupListFilter filter, std::size_t skippedCount);
// The note under the filter block; none for all.
std::optional<std::string_view> filterNote(CleanupListFilter filter);
// The line shown when no report item passes the filter; none for all or when some do.
std::optional<std::string_view> emptyFilterLine(CleanupListFilter filter, std::size_t passingCount);

// The short list of skip reasons above the filters.
inline constexpr std::size_t folderScanReasonLimit = 3;

} // namespace sorvel
