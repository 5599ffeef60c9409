#pragma once

// The related-file groups and rows of the uninstaller: the Russian category names,
// the categories an entry shows, the tri-state selection mark of a group or a file,
// and the reason a file cannot be selected.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/Models.hpp>

namespace sorvel {

std::string_view title(FileCategory category);

// The categories that at least one candidate has, in declaration order.
std::vector<FileCategory> visibleCategories(const std::vector<FileCandidate>& candidates);

// The box of a group or a file, from how many of its files may be selected and how
// many of those are.
struct SelectionMarkState {
    enum class Tone { accent, warning };

    std::string_view symbol; // a symbol name of the icon table
    Tone tone = Tone::accent;
    bool enabled = false;
    std::string_view value; // what the box says to accessibility

    bool operator==(const SelectionMarkState&) const = default;
};

SelectionMarkState selectionMarkState(std::size_t selectableCount, std::size_t selectedCount);

// "Выбрать " and the category of the first file, "файлы" without files.
std::string selectionMarkLabel(std::optional<FileCategory> firstCategory);
// "Раскрыть " and the title, whether the group is open or not.
std::string expandLabel(FileCategory category);

namespace texts {
inline constexpr std::string_view pathExcludedEverywhere = "Путь добавлен в исключения для всех проверок.";
inline constexpr std::string_view personalData = "Локальные данные";
} // namespace texts

// Why a file cannot be selected: an exclusion first, else the reason its
// eligibility carries; none for a confirmed file that is not excluded.
std::optional<std::string> candidateReason(const CandidateEligibility& eligibility, bool excluded);

} // namespace sorvel
