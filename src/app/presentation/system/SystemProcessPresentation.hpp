#pragma once

// The process table of the status screen: its sort orders, the identity that names
// a process across samples (its id with its start time, so that a later process
// reusing the id is never taken for it), the search and the order of the rows, and
// the texts of a row and of the selected process's card.
//
// Names are searched by containment of the composed, case-folded query and sorted
// in the natural order of the user's language (case ignored, digit runs as
// numbers: worker2 before Worker10), through ICU; ties go to the smaller id.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <app/presentation/common/SearchText.hpp>
#include <core/model/LocalizedCollator.hpp>
#include <core/model/RawValue.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

enum class SystemProcessSort { cpu, memory, name };
template <>
struct EnumCases<SystemProcessSort> {
    static constexpr std::array all{SystemProcessSort::cpu, SystemProcessSort::memory,
                                    SystemProcessSort::name};
};
std::string_view rawValue(SystemProcessSort sort);
// The entry of the sort picker.
std::string_view title(SystemProcessSort sort);

struct SystemProcessIdentity {
    std::int32_t pid = 0;
    // A missing start time equals only a missing one.
    std::optional<std::uint64_t> startTime;

    bool operator==(const SystemProcessIdentity&) const = default;
};

SystemProcessIdentity identity(const WorkspaceProcessRecord& record);

// The collator of the name order: the user's language, case ignored, numbers by
// value. One is made per process, on first use.
const LocalizedCollator& processNameCollator();

namespace SystemMonitorPresentation {

// The positions in `records` of the rows, in row order: the records whose name
// contains the query or whose id's digits contain it, sorted by `sort`.
// `foldedNames` holds foldedText() of each record's name, in the records' order;
// `sortKeys`, when not empty, the collator's sortKey() of each name, so that the
// name order compares bytes instead of asking the collator.
std::vector<std::size_t> processOrder(std::span<const WorkspaceProcessRecord> records,
                                      std::span<const std::string> foldedNames, const SearchQuery& query,
                                      SystemProcessSort sort, const LocalizedCollator& collator,
                                      std::span<const std::string> sortKeys = {});

// The rows themselves, names folded on the way.
std::vector<WorkspaceProcessRecord> processes(std::span<const WorkspaceProcessRecord> records,
                                              std::string_view query, SystemProcessSort sort);

// The first record with the identity's id and start time; none without one.
std::optional<std::size_t> selectedIndex(const std::optional<SystemProcessIdentity>& selection,
                                         std::span<const WorkspaceProcessRecord> records);
std::optional<WorkspaceProcessRecord> selected(const std::optional<SystemProcessIdentity>& selection,
                                               std::span<const WorkspaceProcessRecord> records);

// The figures of a row: one fraction digit and "\u00A0%", or "Недоступно"; number and
// unit, or "Недоступно".
std::string processCPU(const WorkspaceProcessRecord& record);
std::string processMemory(const WorkspaceProcessRecord& record);

// The second line of the selected process's card:
// "PID 412  ·  CPU 3,4 %  ·  RSS 182,4 МБ".
std::string processFacts(const WorkspaceProcessRecord& record);

// The table's scroll area shows at most 8 rows of 32.5 points; 0 without rows.
double processListHeight(std::size_t rowCount);

namespace texts {
inline constexpr std::string_view processGone = "Процесс завершился или недоступен в текущем снимке";
inline constexpr std::string_view processesLoading = "Получаем список процессов…";
inline constexpr std::string_view noMatchingProcesses = "Подходящих процессов нет";
inline constexpr std::string_view processSearchPlaceholder = "Поиск по имени или PID";
} // namespace texts

} // namespace SystemMonitorPresentation

} // namespace sorvel
