#pragma once

// The state of one scan of a folder the user chose, shared by the walk over its
// folders and the judgement of each listed entry. Private to the service: only its
// manual scan makes one, on the calling thread, and drops it when the report is
// filed.
//
// One budget bounds the whole scan (15 seconds, the configuration's entry allowance,
// the configuration's depth); every folder listing gets an allowance of its own that
// ends at the same instant. A limit or a cancellation ends the scan; any other
// refusal of an entry becomes a refused item and the walk goes on.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <core/service/CleanupService.hpp>

namespace sorvel {

class CleanupService::ManualScan {
public:
    ManualScan(CleanupService& service, const URL& root, ExclusionScope scope,
               const std::vector<ApplicationRecord>& applications, const CleanupScanProgressHandler& progress,
               std::stop_token stop);

    // Walks, files the report and returns it. Never throws.
    CleanupScanReport run();

private:
    struct Offer {
        CleanupCandidate item;
        CleanupDescriptor::Snapshot snapshot;
    };

    // Steps of the walk; each may throw what ends the scan.
    void checkRoot();
    void walkFolder(const URL& folder, std::int64_t depth);
    void entryFrame(const URL& folder, std::int64_t depth, const std::string& name);
    // Whether the error is an access refusal; records its place once.
    bool recordDenial(const std::exception& error, const URL& fallback);
    CleanupCategoryState failed(const std::exception& error);
    void markIncomplete();

    // The judgement of one listed entry: nothing for an entry that is no subject of
    // the scope, an offer, or a thrown refusal.
    std::optional<Offer> evaluateEntry(const URL& folder, std::int64_t depth, const URL& location);
    // Whether the entry is a subject of the scope; a refusal is thrown.
    bool classify(std::int64_t depth, const URL& location);
    CleanupDescriptor::Snapshot confirmedSnapshot(std::int64_t depth, const URL& location);
    void checkSnapshot(const URL& folder, const URL& location, const CleanupDescriptor::Snapshot& snapshot);
    // The fields every item of an entry shares, with the given judgement.
    CleanupCandidate entryItem(const URL& location, std::optional<std::uint64_t> size,
                               std::optional<Date> modifiedAt, std::string recreationNote,
                               CleanupEligibility eligibility,
                               std::optional<CleanupDecisionReason> reason) const;
    CleanupEligibility offeredEligibility() const;
    std::string recreationNote() const;
    // The scan's one activity snapshot, taken when the first item is judged; null
    // (the live checker) where the activity offers none.
    CleanupActivityChecking* activityChecker();

    CleanupService& m_service;
    const URL m_root;
    const ExclusionScope m_scope;
    const std::vector<ApplicationRecord>& m_applications;
    const std::stop_token m_stop;
    const CleanupScanMode m_mode;
    const CleanupCategory m_category;
    const std::shared_ptr<CleanupProgressReporter> m_reporter;

    // The walk budget, alive while run() walks.
    CleanupTraversalBudget* m_budget = nullptr;
    std::deque<std::pair<URL, std::int64_t>> m_queue;
    CleanupDescriptor::Metadata m_rootMetadata;
    std::optional<CleanupRecipeContext> m_context;
    std::vector<CleanupCandidate> m_items;
    std::map<std::string, CleanupDescriptor::Snapshot> m_snapshots;
    std::map<std::string, CleanupRecipeContext> m_contexts;
    std::vector<URL> m_denied;
    std::optional<std::shared_ptr<CleanupActivityChecking>> m_checker;
};

} // namespace sorvel
