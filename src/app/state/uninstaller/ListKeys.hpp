#pragma once

// What the lists search and sort by, made once per name off the GUI thread: the
// name composed and case folded for the search (a search is a containment test on
// these, so a keystroke folds only the typed text), and the collation key for the
// name order (sorting 10,000 keys takes about a twentieth of the time of sorting
// 10,000 names through the collator).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The name order of a list: its indices sorted by collation key (the index as the
// last key), and per index the rank of its key (equal keys share one).
struct NameOrder {
    std::vector<int> ascending;
    std::vector<int> rank;

    // Descending: the runs of equal names in reverse, each run in index order, which
    // is what a stable sort by the reversed comparison gives.
    std::vector<int> ordered(bool ascending) const;
};

template <class Keys>
NameOrder nameOrderOf(const std::vector<Keys>& keys);

// Indices by a value each may lack: present ones by the direction, missing ones
// last, equal ones by index, which is what a stable sort by optionalCompare gives.
// The values are keys whose unsigned order is the values' order (orderKey); sorting
// them flat takes a fraction of the time of comparing the entries themselves.
std::vector<int> valueOrder(const std::vector<std::optional<std::uint64_t>>& values, bool ascending);
inline std::uint64_t orderKey(std::uint64_t value) {
    return value;
}
inline std::uint64_t orderKey(std::int64_t value) {
    return static_cast<std::uint64_t>(value) ^ (std::uint64_t{1} << 63);
}

// Applications with everything the lists need of them. The records never change
// once made (a change makes a new list), so the id index can view their ids and a
// job can keep the list it began with.
struct KeyedApplications {
    std::shared_ptr<const std::vector<ApplicationRecord>> records =
        std::make_shared<const std::vector<ApplicationRecord>>();
    std::vector<ApplicationKeys> keys;
    std::unordered_map<std::string_view, int> index;
    NameOrder names;
};

KeyedApplications keyedApplications(std::vector<ApplicationRecord> applications,
                                    const LocalizedCollator& collator);
// With the keys already made, one per application.
KeyedApplications keyedApplications(std::vector<ApplicationRecord> applications,
                                    std::vector<ApplicationKeys> keys);

// An inventory as the scan's worker hands it over.
struct KeyedInventory {
    KeyedApplications applications;
    std::vector<ScanWarning> warnings;
    bool isComplete = false;
};

// Leftover groups with their keys, name order and totals. Shown, cached and
// handed to jobs as one shared list (sharedList), never copied.
struct KeyedLeftovers {
    LeftoversReport report;
    std::vector<LeftoverKeys> keys;
    NameOrder names;
    std::vector<std::optional<std::uint64_t>> totals;
    // Group id to index (the first group of an id), viewing the groups' own ids.
    std::unordered_map<std::string_view, int> index;
};

KeyedLeftovers keyedLeftovers(LeftoversReport report, const LocalizedCollator& collator);
// With the keys already made, one per group.
KeyedLeftovers keyedLeftovers(LeftoversReport report, std::vector<LeftoverKeys> keys);

template <class Keys>
NameOrder nameOrderOf(const std::vector<Keys>& keys) {
    NameOrder names;
    names.ascending.resize(keys.size());
    std::iota(names.ascending.begin(), names.ascending.end(), 0);
    std::ranges::sort(names.ascending, [&](int a, int b) {
        const int order =
            keys[static_cast<std::size_t>(a)].sortKey.compare(keys[static_cast<std::size_t>(b)].sortKey);
        return order != 0 ? order < 0 : a < b;
    });
    names.rank.assign(keys.size(), 0);
    int rank = 0;
    for (std::size_t position = 0; position < names.ascending.size(); ++position) {
        const auto index = static_cast<std::size_t>(names.ascending[position]);
        if (position > 0 &&
            keys[index].sortKey != keys[static_cast<std::size_t>(names.ascending[position - 1])].sortKey) {
            ++rank;
        }
        names.rank[index] = rank;
    }
    return names;
}

} // namespace sorvel
