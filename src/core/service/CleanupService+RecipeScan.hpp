#pragma once

// The state of one scan of the fixed cleanup targets, shared by the loop over the
// catalog's roots, the work stack of each catalog target and the books kept until the
// report is filed. Private to the service: only `scanStored` makes one, on the
// calling thread, and drops it when the report is filed.
//
// The scan judges nothing itself: every target goes to the target evaluation, and
// whatever could not be examined becomes a category state, a warning or a refused
// place. Nothing here throws out of `run`.
//
// The service mutex is never held here: every step that reads the session (the stop
// checks and the hand-off) takes it for that read only, so a stop request or a busy
// answer gets through between any two entries.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

#include <core/service/CleanupService.hpp>

namespace sorvel {

class CleanupService::RecipeScan {
public:
    RecipeScan(CleanupService& service, CleanupScanMode mode,
               const std::vector<ApplicationRecord>& applications, const CleanupScanProgressHandler& progress,
               std::stop_token stop);

    // Scans, files the report and returns it. Never throws.
    CleanupScanReport run();

private:
    // A target waiting on a catalog target's stack and its depth below that target.
    using Pending = std::pair<CleanupRecipeTarget, std::int64_t>;

    // The filed report of a folder mode, which this scan does not walk.
    CleanupScanReport folderModeReport(ExclusionScope scope);
    // One root; a failure is booked for the root and the scan goes on.
    void scanRoot(const CleanupRecipeRoot& root);
    // One catalog target with its entries; a cancellation is booked and passed on,
    // any other failure is booked and ends only this target.
    void scanCatalogTarget(const CleanupRecipeTarget& catalogTarget);
    void book(const TargetOutcome& outcome, const CleanupRecipeTarget& current);
    // Replaces a target that may not go whole by its entries; the last item loses its
    // size when entries were pushed, or is measured when none were.
    void split(const CleanupRecipeTarget& current, const TargetOutcome& outcome, std::int64_t depth,
               std::vector<Pending>& stack, CleanupTraversalBudget& budget);
    bool splits(const CleanupRecipeTarget& current, const TargetOutcome& outcome);

    // After the roots: the final check, cancellation, a stopped session, the usage
    // summary, the note of remains, the report.
    CleanupScanReport finish();
    void applyCancellation();
    void summariseUsage();
    // One note for every remains of a stopped deletion the report offers.
    void noteRemains();

    void recordDenied(const URL& url);
    void recordFailure(CleanupCategory category, const URL& url, const std::exception& error);

    CleanupService& m_service;
    const CleanupScanMode m_mode;
    const std::vector<ApplicationRecord>& m_applications;
    const std::stop_token m_stop;
    const std::shared_ptr<CleanupProgressReporter> m_reporter;

    // The checker every evaluation asks: the scan snapshot, or the service's activity.
    std::shared_ptr<CleanupActivityChecking> m_checker;
    std::vector<CleanupRecipeRoot> m_roots;
    ScanBooks m_books;
    std::map<CleanupCategory, CleanupCategoryState> m_states;
    std::vector<ScanWarning> m_warnings;
    std::vector<URL> m_denied;
    // The scan's own reader of the rules, for every target, root and final check: it
    // may hold the data folder until the scan is dropped, each read still proving it
    // as a fresh read would.
    const ExclusionLoader m_rules;
};

} // namespace sorvel
