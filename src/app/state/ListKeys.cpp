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

std::string foldedSearch(std::string_view search) {
    return unicode::composedCaseFolded(search);
}

bool containsSearch(std::string_view folded, std::string_view search) {
    return search.empty() || folded.find(search) != std::string_view::npos;
}

} // namespace sorvel
