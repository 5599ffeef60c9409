#pragma once

// A cleanup report as the workspace keeps it: the report itself, never copied
// again, with what the screens and the selection ask of it many times: the index of
// every item by its id, the preview keys of the items' paths and the path tree that
// measures any subset of the items with nested paths counted once. Made on the worker
// that produced the report and shared read-only from then on, so that a list model
// reads the items in place.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <app/presentation/cleanup/CleanupSizeTree.hpp>
#include <app/state/common/PathKeys.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel {

class KeyedCleanupReport {
public:
    static std::shared_ptr<const KeyedCleanupReport> make(CleanupScanReport report);

    explicit KeyedCleanupReport(CleanupScanReport report);
    KeyedCleanupReport(const KeyedCleanupReport&) = delete;
    KeyedCleanupReport& operator=(const KeyedCleanupReport&) = delete;

    const CleanupScanReport& report() const noexcept { return m_report; }
    const std::vector<CleanupCandidate>& items() const noexcept { return m_report.items; }
    // The row of the first item with this id.
    std::optional<std::size_t> indexOf(std::string_view id) const;
    // indexOf(candidate.id), found without hashing the id when the candidate is one of
    // this report's own items: screens and selections hand the items they were given
    // back, up to 100,000 at a time.
    std::optional<std::size_t> indexOf(const CleanupCandidate& candidate) const;
    // One key per item, in item order.
    const PathKeys& keys() const noexcept { return m_keys; }
    // The measured size of any rows of the report.
    const CleanupSizeTree& sizes() const noexcept { return m_sizes; }

private:
    const CleanupScanReport m_report;
    // Views of the ids of m_report, which never moves.
    std::unordered_map<std::string_view, std::size_t> m_index;
    // Per row: whether it is the first row of its id, the one indexOf names.
    std::vector<bool> m_firstOfID;
    PathKeys m_keys;
    CleanupSizeTree m_sizes;
};

using SharedCleanupReport = std::shared_ptr<const KeyedCleanupReport>;

} // namespace sorvel
