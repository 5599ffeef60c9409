/*
 * Builds the lookups a cleanup report is read through and finds the row of an item by id or by
 * address. The constructor walks the items twice, first to size the storage and then to fill it,
 * and both lookups only read what it left.
 */
#include <functional>

#include <app/state/common/SharedList.hpp>
#include <app/state/workspace/KeyedCleanupReport.hpp>

namespace sorvel {

std::shared_ptr<const KeyedCleanupReport> KeyedCleanupReport::make(CleanupScanReport report) {
    // Five reports of 100,000 items may go at once (a deletion drops them): they are
    // freed off the GUI thread.
    return sharedObject<KeyedCleanupReport>(std::move(report));
}

KeyedCleanupReport::KeyedCleanupReport(CleanupScanReport report)
    : m_report(std::move(report)), m_sizes(m_report.items) {
    m_index.reserve(m_report.items.size());
    std::size_t bytes = 0;
    for (const CleanupCandidate& item : m_report.items) {
        // The reservation for the keys is sized from the id lengths, before any key is made.
        bytes += item.id.size() + 8;
    }
    m_keys.reserve(m_report.items.size(), bytes);
    m_firstOfID.reserve(m_report.items.size());
    for (std::size_t row = 0; row < m_report.items.size(); ++row) {
        const CleanupCandidate& item = m_report.items[row];
        // A repeated id keeps its first row: ids a, b, a map a to 0 and give the flags true, true,
        // false.
        m_firstOfID.push_back(m_index.try_emplace(std::string_view(item.id), row).second);
        m_keys.append(item.url);
    }
}

std::optional<std::size_t> KeyedCleanupReport::indexOf(std::string_view id) const {
    if (const auto found = m_index.find(id); found != m_index.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<std::size_t> KeyedCleanupReport::indexOf(const CleanupCandidate& candidate) const {
    const std::vector<CleanupCandidate>& items = m_report.items;
    // std::less orders pointers into unrelated arrays too, where < would not be defined.
    const std::less<const CleanupCandidate*> before;
    if (!items.empty() && !before(&candidate, items.data()) &&
        before(&candidate, items.data() + items.size())) {
        const auto row = static_cast<std::size_t>(&candidate - items.data());
        // A later item of a repeated id falls through to the lookup by id, which names the first
        // row.
        if (m_firstOfID[row]) {
            return row;
        }
    }
    return indexOf(candidate.id);
}

} // namespace sorvel
