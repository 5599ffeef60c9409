#pragma once

// What the lists search and sort by, made once per name off the GUI thread: the
// name composed and case folded for the search (a search is a containment test on
// these, so a keystroke folds only the typed text), and the collation key for the
// name order (sorting 10,000 keys takes about a twentieth of the time of sorting
// 10,000 names through the collator).

#include <string>
#include <string_view>
#include <vector>

#include <core/model/LocalizedCollator.hpp>
#include <core/model/Models.hpp>

namespace sorvel {

struct ApplicationKeys {
    std::string foldedName;
    std::string sortKey;
};

struct LeftoverKeys {
    std::string foldedName;
    std::string foldedIdentifier;
    std::string sortKey;
};

ApplicationKeys applicationKeys(const ApplicationRecord& application, const LocalizedCollator& collator);
std::vector<ApplicationKeys> applicationKeys(const std::vector<ApplicationRecord>& applications,
                                             const LocalizedCollator& collator);
std::vector<LeftoverKeys> leftoverKeys(const std::vector<LeftoverGroup>& groups,
                                       const LocalizedCollator& collator);

// The search text as the lists compare it: exactly as typed (spaces count), composed
// and case folded.
std::string foldedSearch(std::string_view search);

// Whether a folded text contains the folded search; an empty search matches all.
bool containsSearch(std::string_view folded, std::string_view search);

// An inventory or a leftovers report with the keys of its entries, in their order.
struct KeyedInventory {
    ApplicationInventory inventory;
    std::vector<ApplicationKeys> keys;
};

struct KeyedLeftovers {
    LeftoversReport report;
    std::vector<LeftoverKeys> keys;
};

} // namespace sorvel
