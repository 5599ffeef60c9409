#pragma once

// What the overview's four cards and its recent rows say, derived afresh from the
// view models' values on every change; nothing here is stored.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/Models.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

namespace overviewTexts {
inline constexpr const char* title = "Обзор компьютера";
inline constexpr const char* subtitle = "Приложения, свободное место и состояние системы в одном месте.";
inline constexpr const char* notChecked = "Не проверено";
inline constexpr const char* checking = "Проверка…";
inline constexpr const char* unavailable = "Недоступно";
inline constexpr const char* emptyHistory =
    "Здесь появятся результаты удаления и обслуживания. Проверки ничего не удаляют.";
} // namespace overviewTexts

// The free space of the disk report when it has one, else of the status sample;
// "Недоступно" with neither.
std::string overviewDiskValue(const std::optional<DiskUsageReport>& disk,
                              const std::optional<SystemStatusReport>& status);

// The smart cleanup's recommended items of complete categories that no rule
// excludes (`excluded` is asked by row), in report order.
std::vector<CleanupCandidate> overviewReadyItems(const CleanupScanReport& report,
                                                 const std::function<bool(std::size_t row)>& excluded);
// "Не проверено" without a report, else the measured size of its ready items.
std::string overviewCleanupValue(const CleanupScanReport* report,
                                 const std::function<bool(std::size_t row)>& excluded);

// "Проверка…" while the first scan runs and nothing is known, else the count.
std::string overviewApplicationsValue(bool loading, std::size_t count);

// The processor load as "12 %"; "Недоступно" without a sample, without a reading,
// or with a reading that is not a finite number.
std::string overviewSystemValue(const std::optional<SystemStatusReport>& status);

// "Удалено навсегда: 3 · 5 объектов в плане", with ", частично: 1" after the 3 when
// items were deleted in part.
std::string overviewRecentDetail(const RemovalResult& result);

// The rows of the most recent removals: at most three, newest first as the
// history is kept.
std::size_t overviewRecentCount(std::size_t historyCount);

} // namespace sorvel
