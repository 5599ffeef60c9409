#pragma once

// Scanned items judged as the workspace judges them, for the tests of the cleanup
// lists' rules.

#include <cstddef>
#include <numeric>
#include <vector>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <core/stores/ExclusionRule.hpp>
#include <support/CleanupItemFixtures.hpp>

namespace sorvel::test {

inline std::vector<std::size_t> allRows(std::size_t count) {
    std::vector<std::size_t> rows(count);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    return rows;
}

// A report's items with their availability, under one exclusion rule of /home/u/excluded.
struct Judged {
    explicit Judged(std::vector<ItemSpec> specs, bool exclusionsReady = true)
        : items(makeItems(specs)), rules{ExclusionRule(UUID::random(), URL::fileURL("/home/u/excluded"),
                                                       ExclusionScope::all, true)} {
        const CleanupAvailabilityInputs inputs{false, exclusionsReady, ExclusionScope::clean, rules};
        for (const CleanupCandidate& item : items) {
            availability.push_back(cleanupAvailability(item, inputs));
        }
    }

    CleanupJudgedItems view() const { return {items, availability}; }
    std::vector<std::size_t> rows() const { return allRows(items.size()); }

    std::vector<CleanupCandidate> items;
    std::vector<ExclusionRule> rules;
    std::vector<CleanupAvailability> availability;
};

} // namespace sorvel::test
