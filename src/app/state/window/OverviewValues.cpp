/*
 * Turns the view models' reports and counts into the short texts of the overview's cards and
 * recent rows. Each function works only from its arguments and keeps no state, so a caller may ask
 * again after any change. Missing readings become fixed texts instead of numbers, and the cleanup
 * card measures just the items that pass the same filter callers can use on its own.
 */
#include <cmath>
#include <cstdio>

#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <app/state/window/OverviewValues.hpp>
#include <core/model/PercentText.hpp>

namespace sorvel {

std::string overviewDiskValue(const std::optional<DiskUsageReport>& disk,
                              const std::optional<SystemStatusReport>& status) {
    std::optional<std::uint64_t> available;
    // A disk report without a free-space figure falls through to the status sample. The test is
    // for presence, not size: a full disk with 0 bytes free is still shown as a size.
    if (disk && disk->available) {
        available = disk->available;
    } else if (status) {
        available = status->diskAvailable;
    }
    return available ? metricSize(available) : std::string(overviewTexts::unavailable);
}

std::vector<CleanupCandidate> overviewReadyItems(const CleanupScanReport& report,
                                                 const std::function<bool(std::size_t row)>& excluded) {
    std::vector<CleanupCandidate> ready;
    for (std::size_t row = 0; row < report.items.size(); ++row) {
        const CleanupCandidate& item = report.items[row];
        if (item.eligibility.kind != CleanupEligibility::Kind::recommended) {
            continue;
        }
        // A category missing from the map counts as not complete, so its items stay out even when
        // recommended.
        const auto state = report.categoryStates.find(item.category);
        if (state == report.categoryStates.end() ||
            state->second.kind != CleanupCategoryState::Kind::complete) {
            continue;
        }
        // The callback gets the item's index in `report.items`, not its place in `ready`, and must
        // be callable: an empty std::function throws here.
        if (!excluded(row)) {
            ready.push_back(item);
        }
    }
    return ready;
}

std::string overviewCleanupValue(const CleanupScanReport* report,
                                 const std::function<bool(std::size_t row)>& excluded) {
    if (report == nullptr) {
        return overviewTexts::notChecked;
    }
    return measuredCleanup(overviewReadyItems(*report, excluded));
}

std::string overviewApplicationsValue(bool loading, std::size_t count) {
    // Applications already known win over the running scan: loading with 5 gives "5", and a
    // finished scan with none gives "0".
    if (loading && count == 0) {
        return overviewTexts::checking;
    }
    return std::to_string(count);
}

std::string overviewSystemValue(const std::optional<SystemStatusReport>& status) {
    // A reading that is no number would print as "nan %".
    if (!status || !status->cpuPercent || !std::isfinite(*status->cpuPercent)) {
        return overviewTexts::unavailable;
    }
    // Rounds to a whole number, so 12.6 prints as "13" before the suffix.
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", *status->cpuPercent);
    return std::string(text) + std::string(percentSuffix);
}

std::string overviewRecentDetail(const RemovalResult& result) {
    return "Удалено навсегда: " + std::to_string(permanentlyDeletedCount(result)) +
           partlyDeletedCount(result) + " · " + objectCount(static_cast<long long>(result.items.size())) +
           " в плане";
}

std::size_t overviewRecentCount(std::size_t historyCount) {
    // A history of 5 gives 3 rows, one of 2 gives 2, an empty one 0.
    return std::min<std::size_t>(historyCount, 3);
}

} // namespace sorvel
