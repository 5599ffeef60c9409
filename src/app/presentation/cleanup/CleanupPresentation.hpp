#pragma once

// The words every cleanup screen uses about scanned items: whether an item may be
// selected and why not, how large a set of items is when some lie inside others or
// were not measured, why an item needs the user's choice, and the category names.
// Pure functions, evaluated again on every view evaluation; nothing is cached.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/RawValue.hpp>
#include <core/stores/ExclusionRule.hpp>

namespace sorvel {

struct CleanupMeasuredSize {
    std::uint64_t bytes = 0; // saturates at the largest 64-bit value
    int measuredCount = 0;
    int unmeasuredCount = 0; // unmeasured paths that no counted measurement covers
    bool isPartial = false;  // a counted measurement is a lower bound

    bool operator==(const CleanupMeasuredSize&) const = default;
};

struct CleanupAvailability {
    bool canSelect = false;
    std::optional<CleanupDecisionReason> reason;
    std::optional<std::string> message; // absent for recommended items

    bool operator==(const CleanupAvailability&) const = default;
};

struct CleanupReasonGroup {
    std::string id; // the reason's raw value, or "other"
    std::string title;
    int count = 0;
    std::vector<CleanupCandidate> files;
};

enum class CleanupSelectionReason { handlesUnknown, boundedHandles, empty, fresh, other };
template <>
struct EnumCases<CleanupSelectionReason> {
    static constexpr std::array all{CleanupSelectionReason::handlesUnknown,
                                    CleanupSelectionReason::boundedHandles, CleanupSelectionReason::empty,
                                    CleanupSelectionReason::fresh, CleanupSelectionReason::other};
};
std::string_view rawValue(CleanupSelectionReason reason);

struct CleanupSelectionReasonGroup {
    CleanupSelectionReason reason;
    std::vector<CleanupCandidate> files;
};

struct CleanupVisibleCounts {
    int visibleCount = 0;
    int availableCount = 0;

    // "N показано · M доступны · K пропущено"
    std::string explanation() const;
};

// Counts over the items whose use the system did not fully reveal.
struct CleanupCoverageCounts {
    int recommendedCount = 0;
    int requiresSelectionCount = 0;
    int skippedCount = 0;

    std::optional<std::string> note() const;
};

namespace CleanupPresentation {

CleanupMeasuredSize measuredSize(const std::vector<CleanupCandidate>& items);
std::string cardValue(const CleanupMeasuredSize& size);
std::string primaryValue(const CleanupMeasuredSize& size, bool hasAvailable, bool isIncomplete);
std::string cardDetail(const CleanupMeasuredSize& size, long long count, std::string_view explanation);
bool isIncomplete(const std::map<CleanupCategory, CleanupCategoryState>& states);
std::string fileSize(std::optional<std::uint64_t> size, bool isPartial);
std::string statusTitle(const CleanupCandidate& item, const CleanupAvailability& availability);
std::string reasonTitle(std::optional<CleanupDecisionReason> reason);
std::vector<CleanupReasonGroup>
reasonGroups(const std::vector<CleanupCandidate>& items,
             const std::function<CleanupAvailability(const CleanupCandidate&)>& availability);
std::vector<CleanupSelectionReasonGroup>
selectionReasonGroups(const std::vector<CleanupCandidate>& items,
                      const std::function<bool(const CleanupCandidate&)>& canSelect);
std::optional<std::string> freshSelectionNote(const std::vector<CleanupCandidate>& items);
std::optional<std::string> unverifiedHandleSelectionNote(const std::vector<CleanupCandidate>& items,
                                                         const std::set<std::string>& unverifiedIDs);

} // namespace CleanupPresentation

// The one-line size sentence of a list of `itemCount` items whose measured size is
// `size`: "Нет доступных объектов", "Размер не измерен", or "Измерено" (with
// "не менее" for a lower bound), the size and the count of unmeasured paths.
std::string measuredCleanup(const CleanupMeasuredSize& size, std::size_t itemCount);
std::string measuredCleanup(const std::vector<CleanupCandidate>& items);

// The Russian name of a category.
std::string_view title(CleanupCategory category);

// Whether an enabled rule of scope `all` or of `scope` covers the URL, or lies
// inside it (a folder holding an excluded file is not offered either).
bool excluded(const URL& url, ExclusionScope scope, std::span<const ExclusionRule> rules);

// What the workspace knows when it asks whether an item may be selected.
struct CleanupAvailabilityInputs {
    bool exclusionsSaving = false;
    bool exclusionsReady = false;
    ExclusionScope scope = ExclusionScope::clean; // of the active mode's report; clean without one
    std::span<const ExclusionRule> rules;
};

// The one decision whether an item may be selected in the active scan mode.
CleanupAvailability cleanupAvailability(const CleanupCandidate& item,
                                        const CleanupAvailabilityInputs& inputs);
// The same decision when the caller already knows whether the rules cover the item
// for this scope (kept with the report, say): the rules are not asked again.
CleanupAvailability cleanupAvailability(const CleanupCandidate& item, const CleanupAvailabilityInputs& inputs,
                                        bool excluded);
// The same answer for every item of a report, in item order, for a worker: each
// rule's path and each item's path are made once, not once per pair.
std::vector<CleanupAvailability> cleanupAvailabilities(std::span<const CleanupCandidate> items,
                                                       const CleanupAvailabilityInputs& inputs);

} // namespace sorvel
