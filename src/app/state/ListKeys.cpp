#include <app/state/ListKeys.hpp>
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
        keys.push_back({unicode::composedCaseFolded(group.name),
                        unicode::composedCaseFolded(group.bundleIdentifier), collator.sortKey(group.name)});
    }
    return keys;
}

std::vector<int> NameOrder::ordered(bool ascendingOrder) const {
    if (ascendingOrder) {
        return ascending;
    }
    std::vector<int> descending;
    descending.reserve(ascending.size());
    for (std::size_t end = ascending.size(); end > 0;) {
        std::size_t begin = end - 1;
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

KeyedApplications keyedApplications(std::vector<ApplicationRecord> applications,
                                    const LocalizedCollator& collator) {
    std::vector<ApplicationKeys> keys = applicationKeys(applications, collator);
    return keyedApplications(std::move(applications), std::move(keys));
}

KeyedApplications keyedApplications(std::vector<ApplicationRecord> applications,
                                    std::vector<ApplicationKeys> keys) {
    KeyedApplications keyed;
    keyed.records = std::make_shared<const std::vector<ApplicationRecord>>(std::move(applications));
    keyed.keys = std::move(keys);
    keyed.index.reserve(keyed.records->size());
    for (std::size_t index = 0; index < keyed.records->size(); ++index) {
        keyed.index.emplace((*keyed.records)[index].id, static_cast<int>(index));
    }
    keyed.names = nameOrderOf(keyed.keys);
    return keyed;
}

KeyedLeftovers keyedLeftovers(LeftoversReport report, const LocalizedCollator& collator) {
    KeyedLeftovers keyed{std::move(report), {}, {}};
    keyed.keys = leftoverKeys(keyed.report.groups, collator);
    keyed.names = nameOrderOf(keyed.keys);
    return keyed;
}

std::string foldedSearch(std::string_view search) {
    return unicode::composedCaseFolded(search);
}

bool containsSearch(std::string_view folded, std::string_view search) {
    return search.empty() || folded.find(search) != std::string_view::npos;
}

} // namespace sorvel
