/*
 * Prepares lists of applications and leftover groups for searching, sorting and lookup by id, so
 * that this work is done once per list. Each builder either derives the keys from the records or
 * takes ready ones, then adds the name order and the id index. Everything is tied together by
 * position: a key, a total or an index entry refers to a place in the record list, so reordering
 * that list alone would break the rest. Searches compare folded text only.
 */
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <app/state/common/SharedList.hpp>
#include <app/state/uninstaller/ListKeys.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel {

ApplicationKeys applicationKeys(const ApplicationRecord& application, const LocalizedCollator& collator) {
    return {unicode::composedCaseFolded(application.name), collator.sortKey(application.name)};
}

std::vector<ApplicationKeys> applicationKeys(const std::vector<ApplicationRecord>& applications,
                                             const LocalizedCollator& collator) {
    std::vector<ApplicationKeys> keys;
    keys.reserve(applications.size());
    for (const ApplicationRecord& application : applications) {
        keys.push_back(applicationKeys(application, collator));
    }
    return keys;
}

std::vector<LeftoverKeys> leftoverKeys(const std::vector<LeftoverGroup>& groups,
                                       const LocalizedCollator& collator) {
    std::vector<LeftoverKeys> keys;
    keys.reserve(groups.size());
    for (const LeftoverGroup& group : groups) {
        // Both the name and the bundle identifier are folded for searching, but only the name gets
        // a sort key.
        keys.push_back({unicode::composedCaseFolded(group.name),
                        unicode::composedCaseFolded(group.bundleIdentifier), collator.sortKey(group.name)});
    }
    return keys;
}

// Reverses the order of the ranks but not the order within a rank, so equal names keep their
// sequence in both directions. With ascending {2, 0, 1} and ranks 1, 1, 0 for items 0, 1, 2, the
// run {0, 1} is copied first and then {2}, giving {0, 1, 2}.
std::vector<int> NameOrder::ordered(bool ascendingOrder) const {
    if (ascendingOrder) {
        return ascending;
    }
    std::vector<int> descending;
    descending.reserve(ascending.size());
    for (std::size_t end = ascending.size(); end > 0;) {
        std::size_t begin = end - 1;
        // rank is indexed by the item's number, not by its place in the ascending list.
        const int runRank = rank[static_cast<std::size_t>(ascending[begin])];
        while (begin > 0 && rank[static_cast<std::size_t>(ascending[begin - 1])] == runRank) {
            --begin;
        }
        descending.insert(descending.end(), ascending.begin() + static_cast<std::ptrdiff_t>(begin),
                          ascending.begin() + static_cast<std::ptrdiff_t>(end));
        end = begin;
    }
    return descending;
}

// Returns item positions sorted by value, with items lacking a value last in either direction. For
// {5, none, 9, 5}, ascending gives {0, 3, 2, 1} and descending gives {2, 0, 3, 1}.
std::vector<int> valueOrder(const std::vector<std::optional<std::uint64_t>>& values, bool ascending) {
    std::vector<std::pair<std::uint64_t, int>> present;
    std::vector<int> missing;
    present.reserve(values.size());
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (values[index]) {
            // Inverting the bits reverses the order of unsigned values without overflow, so one
            // ascending sort serves both directions. Ties then fall to the second member, the
            // position, and stay in list order.
            present.emplace_back(ascending ? *values[index] : ~*values[index], static_cast<int>(index));
        } else {
            missing.push_back(static_cast<int>(index));
        }
    }
    std::ranges::sort(present);
    std::vector<int> order;
    order.reserve(values.size());
    for (const auto& [key, index] : present) {
        order.push_back(index);
    }
    order.insert(order.end(), missing.begin(), missing.end());
    return order;
}

KeyedApplications keyedApplications(std::vector<ApplicationRecord> applications,
                                    const LocalizedCollator& collator) {
    // The keys must be made before the call below, which moves the records away.
    std::vector<ApplicationKeys> keys = applicationKeys(applications, collator);
    return keyedApplications(std::move(applications), std::move(keys));
}

// The keys must match the records one to one and in the same order; this is not checked here.
KeyedApplications keyedApplications(std::vector<ApplicationRecord> applications,
                                    std::vector<ApplicationKeys> keys) {
    KeyedApplications keyed;
    keyed.records = sharedList(std::move(applications));
    keyed.keys = std::move(keys);
    keyed.index.reserve(keyed.records->size());
    for (std::size_t index = 0; index < keyed.records->size(); ++index) {
        keyed.index.emplace((*keyed.records)[index].id, static_cast<int>(index));
    }
    keyed.names = nameOrderOf(keyed.keys);
    return keyed;
}

KeyedLeftovers keyedLeftovers(LeftoversReport report, const LocalizedCollator& collator) {
    std::vector<LeftoverKeys> keys = leftoverKeys(report.groups, collator);
    return keyedLeftovers(std::move(report), std::move(keys));
}

KeyedLeftovers keyedLeftovers(LeftoversReport report, std::vector<LeftoverKeys> keys) {
    // From here on the groups are read through keyed.report, since the parameter has been moved
    // from.
    KeyedLeftovers keyed{std::move(report), std::move(keys), {}, {}, {}};
    keyed.names = nameOrderOf(keyed.keys);
    keyed.totals.reserve(keyed.report.groups.size());
    keyed.index.reserve(keyed.report.groups.size());
    for (std::size_t index = 0; index < keyed.report.groups.size(); ++index) {
        const LeftoverGroup& group = keyed.report.groups[index];
        keyed.totals.push_back(total(group.candidates));
        // try_emplace keeps the first position when an id occurs twice, while both groups keep
        // their own total.
        keyed.index.try_emplace(group.id, static_cast<int>(index));
    }
    return keyed;
}

// The query needs the same folding as the stored keys, because containsSearch compares the
// characters exactly.
std::string foldedSearch(std::string_view search) {
    return unicode::composedCaseFolded(search);
}

bool containsSearch(std::string_view folded, std::string_view search) {
    // An empty search matches every entry, so the unfiltered list needs no special case.
    return search.empty() || folded.find(search) != std::string_view::npos;
}

} // namespace sorvel
