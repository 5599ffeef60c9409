#pragma once

// The uninstaller's rules of presentation: its modules and sort orders with their
// titles, the order and the texts of the application and leftover lists, the size
// of what can be removed, and the numbers the history and the result banner show.
// Pure functions; the view model evaluates them again on every change.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/Date.hpp>
#include <core/model/Models.hpp>
#include <core/model/RawValue.hpp>

namespace sorvel {

class AbbreviatedDateFormatter;

// The raw value is the tab title.
enum class Module { applications, leftovers, startup, extensions, history };
template <>
struct EnumCases<Module> {
    static constexpr std::array all{Module::applications, Module::leftovers, Module::startup,
                                    Module::extensions, Module::history};
};
std::string_view rawValue(Module module);

// The raw value is the title of the sort menu's entry.
enum class SortOrder { name, size, lastUse, added };
template <>
struct EnumCases<SortOrder> {
    static constexpr std::array all{SortOrder::name, SortOrder::size, SortOrder::lastUse, SortOrder::added};
};
std::string_view rawValue(SortOrder order);

// The entries of the sort menu: all four for applications, name and size for
// leftovers (the dates say nothing about a removed application's files).
std::span<const SortOrder> sortOptions(Module module);

// The label of the button that flips the direction.
std::string_view directionTitle(SortOrder sort, bool ascending);

// Whether lhs comes first: a missing value never does, a present one comes before a
// missing one, two present ones by the direction.
template <class T>
bool optionalCompare(const std::optional<T>& lhs, const std::optional<T>& rhs, bool ascending) {
    if (!lhs) {
        return false;
    }
    if (!rhs) {
        return true;
    }
    return ascending ? *lhs < *rhs : *rhs < *lhs;
}

// The size of what can be removed: the sum of the confirmed candidates' sizes; none
// when no candidate is confirmed, a confirmed one has no size, or the sum does not
// fit in 64 bits.
std::optional<std::uint64_t> total(std::span<const FileCandidate> candidates);
// The same of the candidates at `positions` of `candidates`.
std::optional<std::uint64_t> total(std::span<const FileCandidate> candidates,
                                   std::span<const std::size_t> positions);

// The second line of an application row. `report` is the application's
// related-files report, null while it is being measured.
std::string applicationSubtitle(SortOrder sort, const ApplicationRecord& application,
                                const RelatedFilesReport* report, const AbbreviatedDateFormatter& dates);

namespace texts {
inline constexpr std::string_view dateUnknown = "Дата неизвестна";
inline constexpr std::string_view measuring = "Подсчёт…";
} // namespace texts

// The number in the list's header: the whole list of the module, never the
// filtered one.
int listHeaderCount(Module module, std::size_t applicationCount, std::size_t leftoverCount);

// "Ничего не найдено" under the list: not while loading; in the applications module
// when the filtered list is empty, in the leftovers module only when there are no
// leftovers at all (a search that hides every group leaves the area empty).
bool showsEmptyListNote(Module module, bool loading, std::size_t filteredApplicationCount,
                        std::size_t leftoverCount);

// The line a scan warning is shown as: its message, and under it the path it
// concerns when there is one.
std::string warningLine(const ScanWarning& warning);

// Each result once (the first occurrence of an id stays), newest first; equal dates
// keep their order.
std::vector<RemovalResult> newestFirst(std::vector<RemovalResult> results);
// The same order over shared results, which are moved, never copied.
std::vector<std::shared_ptr<const RemovalResult>>
newestFirst(std::vector<std::shared_ptr<const RemovalResult>> results);

// Items removed for good; those moved to the Trash do not count.
int permanentlyDeletedCount(const RemovalResult& result);

// Whether any item was moved to the Trash. This program deletes permanently, so only
// entries of the former product's history can say so.
bool containsTrashHistory(const std::vector<RemovalResult>& history);

} // namespace sorvel
