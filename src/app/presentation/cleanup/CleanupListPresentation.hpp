#pragma once

// The rules of the manual cleanup lists: which items a filter lists, the faces of an
// item row and of a category section with its tri-state box, the category column,
// the summary's split with its cards and compact lines, the skip-reason lines and
// the footer.
//
// A list keeps one report's items in place and, by report row, each item's
// availability in the active mode, made once on a worker (CleanupJudgedItems). The
// rules here take rows of that report, so that nothing is copied and every count,
// size and text is derived again on each evaluation, as the screens want.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/cleanup/CleanupSizeTree.hpp>
#include <app/presentation/cleanup/CleanupTone.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/model/RawValue.hpp>

namespace sorvel {

enum class CleanupListFilter { all, manual, skipped };
template <>
struct EnumCases<CleanupListFilter> {
    static constexpr std::array all{CleanupListFilter::all, CleanupListFilter::manual,
                                    CleanupListFilter::skipped};
};
std::string_view rawValue(CleanupListFilter filter);

// What an item is to a list: selectable and recommended, selectable and waiting for
// the user's choice, or skipped (everything that cannot be selected).
enum class CleanupItemClass { recommended, manual, skipped };

CleanupItemClass cleanupItemClass(const CleanupCandidate& item, const CleanupAvailability& availability);
// Whether the filter lists an item of that class.
bool listed(CleanupListFilter filter, CleanupItemClass itemClass);

// One report's items with, by row, their availability in the active mode.
struct CleanupJudgedItems {
    std::span<const CleanupCandidate> items;
    std::span<const CleanupAvailability> availability;

    CleanupItemClass itemClass(std::size_t row) const {
        return cleanupItemClass(items[row], availability[row]);
    }
};

// The rows of `rows` that the filter lists, in the same order.
std::vector<std::size_t> listedRows(const CleanupJudgedItems& judged, std::span<const std::size_t> rows,
                                    CleanupListFilter filter);

// Whether any of the rows can be selected ("Выбрать доступные", the smart cleanup's
// choice card); stops at the first.
bool anySelectable(const CleanupJudgedItems& judged, std::span<const std::size_t> rows);

// The two filter buttons, in order.
struct CleanupFilterButton {
    std::string_view text;
    CleanupListFilter target;

    bool operator==(const CleanupFilterButton&) const = default;
};
std::array<CleanupFilterButton, 2> filterButtons(CleanupListFilter current);

// The categories a files report touched, in declaration order: those with a state
// entry or with an item.
std::vector<CleanupCategory> reportCategories(const CleanupScanReport& report);
// The column's symbol of a category: "lock" for the protected areas, else "folder".
std::string_view categorySymbol(CleanupCategory category);

// "N объектов показано · Выберите файлы"
std::string shownCountLine(std::size_t visibleCount);

// Over the rows whose use the system did not fully reveal (decision reason
// unverifiedRecreatable or unresolvedVnode), by class.
CleanupCoverageCounts coverageCounts(const CleanupJudgedItems& judged, std::span<const std::size_t> rows);

// A selection box: a symbol name of the icon table, its tone and whether it acts.
struct CleanupBoxFace {
    std::string_view symbol;
    CleanupTone tone = CleanupTone::accent;
    bool enabled = false;

    bool operator==(const CleanupBoxFace&) const = default;
};

// One item row. The path line is the item's full path.
struct CleanupRowFace {
    CleanupBoxFace box;
    std::string boxLabel;      // "Выбрать " and the name
    std::string_view boxValue; // "Выбрано" or "Не выбрано"
    std::string status;
    CleanupTone statusTone = CleanupTone::warning;
    std::optional<std::string> reason; // the availability's reason text, in the warning tone
    std::optional<std::string> note; // the recreation note, in the secondary tone; none when it is the reason
    bool personalData = false;       // cleanupTexts::personalData in the danger tone
    std::string size;
    std::string revealLabel; // the reveal button's accessibility label
};
CleanupRowFace cleanupRowFace(const CleanupCandidate& item, const CleanupAvailability& availability,
                              bool selected);

// The header of a category section over its visible rows.
struct CleanupSectionInputs {
    CleanupCategory category = CleanupCategory::caches;
    std::optional<CleanupCategoryState> state{};
    std::size_t visibleCount = 0;
    std::size_t eligibleCount = 0;      // visible rows that can be selected
    std::size_t selectedCount = 0;      // of those, how many are selected
    CleanupMeasuredSize eligibleSize{}; // of the eligible rows
    bool expanded = false;
    bool exactFiles = false;
};

struct CleanupSectionFace {
    CleanupBoxFace box;
    std::string boxLabel; // "Выбрать " and the title
    std::string boxValue; // "N выбрано"
    std::string title;
    std::string detail; // the state's reason, or the counts' explanation
    CleanupTone detailTone = CleanupTone::secondary;
    std::string size;
    std::string_view chevron;
    std::string expandLabel; // "Раскрыть " and the title, open or not
    bool showsRows = false;
};
CleanupSectionFace cleanupSectionFace(const CleanupSectionInputs& inputs);

// The manual list of the files tab draws a divider under every row, the last one
// included; a category section none under its last row.
enum class CleanupListForm { filesList, section };
bool rowHasDivider(CleanupListForm form, std::size_t position, std::size_t count);

// The reason text a category state shows; none for a complete or absent state.
std::optional<std::string> stateReason(const std::optional<CleanupCategoryState>& state);

// The summary's split of rows, each list in the order given.
struct CleanupSummaryRows {
    std::vector<std::size_t> recommended;
    std::vector<std::size_t> manual;
    std::vector<std::size_t> skipped;
};
CleanupSummaryRows summaryRows(const CleanupJudgedItems& judged, std::span<const std::size_t> rows);

// A WorkspaceCard: title, value, detail and the value's tone (none: the card's own).
struct CleanupCardFace {
    std::string_view title;
    std::string value;
    std::string detail;
    std::optional<CleanupTone> tone;

    bool operator==(const CleanupCardFace&) const = default;
};
// "Можно освободить", "Рекомендовано", "Требуют вашего выбора" of the full summary;
// `reportIncomplete` is isIncomplete of the active report's category states.
std::array<CleanupCardFace, 3> summaryCards(const CleanupSummaryRows& summary, const CleanupSizeTree& tree,
                                            bool reportIncomplete);

// One line of the compact summary: title, object count, size sentence.
struct CleanupSummaryLine {
    std::string_view title;
    std::string count;
    std::string size;

    bool operator==(const CleanupSummaryLine&) const = default;
};
std::array<CleanupSummaryLine, 2> compactSummaryLines(const CleanupSummaryRows& summary,
                                                      const CleanupSizeTree& tree);
// "Пропущено: N · причины в списке", also for 0.
std::string skippedLine(std::size_t skippedCount);

// The skip reasons of rows that cannot be selected, largest group first, at most
// `limit` of them.
struct CleanupReasonRows {
    std::string id;
    std::string title;
    std::vector<std::size_t> rows;
};
std::vector<CleanupReasonRows> reasonGroupRows(const CleanupJudgedItems& judged,
                                               std::span<const std::size_t> rows,
                                               std::optional<std::size_t> limit = std::nullopt);
// The right-hand text of a skip-reason line: the object count, " · " and the size.
std::string reasonGroupLine(const CleanupReasonRows& group, const CleanupSizeTree& tree);

// Why selectable rows still wait for the user's choice, as selectionReasonGroups has it.
struct CleanupSelectionReasonRows {
    CleanupSelectionReason reason;
    std::vector<std::size_t> rows;
};
std::vector<CleanupSelectionReasonRows> selectionReasonGroupRows(const CleanupJudgedItems& judged,
                                                                 std::span<const std::size_t> rows);

// The footer of every manual list. `selectedSize` is the measured size of the active
// selection; the footer tells an unmeasured part as an unknown size.
struct CleanupFooterInputs {
    CleanupMeasuredSize selectedSize{};
    std::size_t selectedCount = 0;
    bool preparing = false;
    bool removing = false;
    bool maintenanceRunning = false;
};

struct CleanupFooterFace {
    std::string size;  // the formatted size, " + неизвестный размер" when part is unmeasured
    std::string count; // "N объектов выбрано"
    bool showsProgress = false;
    bool preparing = false; // cleanupTexts::preparing and the cancel button in place of the delete button
    bool deleteEnabled = false;
    // Beside the progress: cleanupTexts::preparing, or cleanupTexts::removing from the
    // moment a deletion is confirmed until its result is known; empty otherwise.
    std::string_view status;

    bool operator==(const CleanupFooterFace&) const = default;
};
CleanupFooterFace cleanupFooterFace(const CleanupFooterInputs& inputs);

namespace cleanupTexts {
inline constexpr std::string_view filterNote = "Фильтр не меняет выбранные файлы и план удаления.";
inline constexpr std::string_view nothingFound = "Доступные объекты не найдены";
inline constexpr std::string_view notChecked = "Области ещё не проверены";
inline constexpr std::string_view checkedAt = "Проверено "; // and the time of the scan
inline constexpr std::string_view categoriesHeading = "Категории";
inline constexpr std::string_view firstScan = "Проверить файлы";
inline constexpr std::string_view nextScan = "Проверить снова";
inline constexpr std::string_view stopScan = "Остановить";
inline constexpr std::string_view selectListed = "Выбрать доступные";
inline constexpr std::string_view filesSubtitle =
    "Проверьте каждый файл. Личные данные и непроверенные объекты защищены.";
inline constexpr std::string_view filesClosingNote = "Сеансы, документы и неподтверждённые каталоги не "
                                                     "выбираются вместе с кэшами. Исключения можно изменить "
                                                     "отдельно.";
inline constexpr std::string_view personalData = "Личные данные";
inline constexpr std::string_view revealSymbol = "arrow.up.forward.square";
inline constexpr std::string_view revealTooltip = "Показать в файловом менеджере";
inline constexpr std::string_view footerWarning = "Выбранные файлы будут удалены безвозвратно.";
inline constexpr std::string_view preparing = "Подготовка списка…";
inline constexpr std::string_view removing = "Проверка и удаление…";
inline constexpr std::string_view cancelPreparation = "Отменить";
inline constexpr std::string_view deleteForever = "Удалить навсегда";
inline constexpr std::string_view selectionReasonsHeading = "Почему требуется ваш выбор";
} // namespace cleanupTexts

} // namespace sorvel
