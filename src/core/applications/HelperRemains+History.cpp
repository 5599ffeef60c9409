// The user's scan cannot look inside root's private folder, so it cannot read which
// bundle the remains are of; the removal that the helper was stopped in kept, as its
// bundle's recoveryURL, "item" of the very folder the helper named when it started.

#include <algorithm>

#include <core/applications/HelperRemains.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/FilePolicy.hpp>

namespace sorvel::HelperRemains {

namespace {

// The remains' row the scan could not name.
bool isUntold(const LeftoverGroup& group) {
    return group.candidates.size() == 1 && isCandidate(group.candidates.front()) &&
           group.candidates.front().name == rowName() && group.name == rowName();
}

} // namespace

bool hasUntoldRows(const LeftoversReport& report) {
    return std::ranges::any_of(report.groups, isUntold);
}

void HistoryNames::add(const RemovalResult& result) {
    for (const RemovalItemResult& item : result.items) {
        if (!item.recoveryURL) {
            continue;
        }
        const std::string bundle = item.originalURL.lastPathComponent();
        if (bundle.empty()) {
            continue;
        }
        const auto [named, added] = m_byFolder.try_emplace(
            standardizedPath(item.recoveryURL->deletingLastPathComponent()), Named{result.date, bundle});
        if (!added && !(named->second.date > result.date)) {
            named->second = Named{result.date, bundle};
        }
    }
}

void HistoryNames::name(LeftoversReport& report) const {
    for (LeftoverGroup& group : report.groups) {
        if (!isUntold(group)) {
            continue;
        }
        const auto named = m_byFolder.find(group.candidates.front().id);
        if (named == m_byFolder.end()) {
            continue;
        }
        group.name = rowName(unicode::replacingInvalidUTF8(named->second.bundle));
        group.candidates.front().name = group.name;
    }
}

} // namespace sorvel::HelperRemains
