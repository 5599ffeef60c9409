#include <app/state/KeyedCleanupReport.hpp>
#include <app/state/SharedList.hpp>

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
        bytes += item.id.size() + 8;
    }
    m_keys.reserve(m_report.items.size(), bytes);
    for (std::size_t row = 0; row < m_report.items.size(); ++row) {
        const CleanupCandidate& item = m_report.items[row];
        m_index.try_emplace(std::string_view(item.id), row);
        m_keys.append(item.url);
    }
}

std::optional<std::size_t> KeyedCleanupReport::indexOf(std::string_view id) const {
    if (const auto found = m_index.find(id); found != m_index.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace sorvel
