#pragma once

// Scanned items for the tests of the cleanup lists, written as a path, a size and a
// judgement, with the rest of the record left plain.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>

namespace sorvel::test {

inline constexpr std::uint64_t MB = 1'000'000;

struct ItemSpec {
    std::string path;
    std::optional<std::uint64_t> size = 1;
    bool partial = false;
    CleanupEligibility eligibility = CleanupEligibility::recommended();
    std::optional<CleanupDecisionReason> reason{};
    CleanupCategory category = CleanupCategory::caches;
    std::string note{};
    bool personalData = false;
};

inline CleanupCandidate makeItem(const ItemSpec& spec) {
    return CleanupCandidate(URL::fileURL(spec.path), spec.category, std::nullopt, std::nullopt, spec.size,
                            spec.partial, std::nullopt, spec.note, spec.personalData, spec.eligibility,
                            spec.reason);
}

inline std::vector<CleanupCandidate> makeItems(const std::vector<ItemSpec>& specs) {
    std::vector<CleanupCandidate> items;
    items.reserve(specs.size());
    for (const ItemSpec& spec : specs) {
        items.push_back(makeItem(spec));
    }
    return items;
}

inline CleanupEligibility needsChoice(std::string reason = "Нужен выбор") {
    return CleanupEligibility::requiresSelection(std::move(reason));
}

} // namespace sorvel::test
