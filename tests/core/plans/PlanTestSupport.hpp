#pragma once

// What the plan tests share: a service over a fixture home whose hooks a test may set
// after construction, a checker whose operation snapshots are handed out from a list
// (so that the first and the second collection of one preparation answer
// differently), and the filing of a report made of real folders with their real
// snapshots.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <core/CleanupFakeClock.hpp>
#include <core/CleanupServiceTesting.hpp>
#include <core/CleanupTreeFixtures.hpp>
#include <core/ScriptedActivityChecker.hpp>
#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/service/CleanupService.hpp>

namespace sorvel::test {

// A live checker whose operation snapshots are the given checkers in turn, the last
// one repeated until rewound; every hand-out is counted.
class SequencedSnapshots final : public ScriptedActivityChecker, public CleanupOperationActivitySnapshotting {
public:
    explicit SequencedSnapshots(std::vector<std::shared_ptr<ScriptedActivityChecker>> snapshots)
        : m_snapshots(std::move(snapshots)) {}

    std::shared_ptr<CleanupActivityChecking> operationActivitySnapshot() override {
        const std::lock_guard lock(m_snapshotMutex);
        const std::size_t index = std::min<std::size_t>(m_position++, m_snapshots.size() - 1);
        ++m_handedOut;
        if (m_onSnapshot) {
            m_onSnapshot(m_handedOut);
        }
        return m_snapshots[index];
    }
    int handedOut() const {
        const std::lock_guard lock(m_snapshotMutex);
        return static_cast<int>(m_handedOut);
    }
    // The next hand-out is the first checker again; the count goes on.
    void rewind() {
        const std::lock_guard lock(m_snapshotMutex);
        m_position = 0;
    }
    // Called with the running count on every hand-out.
    void onSnapshot(std::function<void(std::size_t)> hook) {
        const std::lock_guard lock(m_snapshotMutex);
        m_onSnapshot = std::move(hook);
    }

private:
    mutable std::mutex m_snapshotMutex;
    const std::vector<std::shared_ptr<ScriptedActivityChecker>> m_snapshots;
    // guarded by m_snapshotMutex
    std::size_t m_handedOut = 0;
    std::size_t m_position = 0;
    std::function<void(std::size_t)> m_onSnapshot;
};

// A service over the home at `home` whose hooks are the rig's fields, read on every
// call, so that a test sets them when it needs them. By default the live checker
// offers operation snapshots: `first` answers the first collection, `second` every
// later one; `rewind()` starts the sequence again, for the next preparation.
struct PlanRig {
    explicit PlanRig(const std::string& home, bool offersSnapshots = true)
        : first(std::make_shared<ScriptedActivityChecker>()),
          second(std::make_shared<ScriptedActivityChecker>()),
          sequenced(offersSnapshots
                        ? std::make_shared<SequencedSnapshots>(
                              std::vector<std::shared_ptr<ScriptedActivityChecker>>{first, second})
                        : nullptr),
          plain(offersSnapshots ? nullptr : std::make_shared<ScriptedActivityChecker>()),
          service(
              treeConfiguration(home),
              sequenced ? std::static_pointer_cast<CleanupActivityChecking>(sequenced)
                        : std::static_pointer_cast<CleanupActivityChecking>(plain),
              rules.loader(),
              [this](const URL& url) {
                  if (snapshotHook) {
                      snapshotHook(url);
                  }
              },
              clock.clock(), {},
              [this](const CleanupDescriptor::RemovalBoundary& boundary) {
                  if (removalHook) {
                      removalHook(boundary);
                  }
              },
              [this](const URL& url) {
                  if (beforeDeletion) {
                      beforeDeletion(url);
                  }
              }) {}

    // The checker asked live: the snapshotting one, or the plain one.
    ScriptedActivityChecker& live() {
        return sequenced ? static_cast<ScriptedActivityChecker&>(*sequenced) : *plain;
    }
    int snapshots() const { return sequenced ? sequenced->handedOut() : 0; }
    void rewind() {
        if (sequenced) {
            sequenced->rewind();
        }
    }

    FakeCleanupClock clock;
    ScriptedRules rules;
    std::function<void(const URL&)> snapshotHook;
    CleanupDescriptor::RemovalBoundaryHook removalHook;
    std::function<void(const URL&)> beforeDeletion;
    std::shared_ptr<ScriptedActivityChecker> first;
    std::shared_ptr<ScriptedActivityChecker> second;
    std::shared_ptr<SequencedSnapshots> sequenced;
    std::shared_ptr<ScriptedActivityChecker> plain;
    CleanupService service;
};

// One item of a report about to be filed, with what the scan knew of it.
struct ReportItem {
    ReportItem(CleanupCandidate item, std::optional<CleanupRecipeContext> itemContext = std::nullopt,
               bool snapshotted = true)
        : candidate(std::move(item)), context(std::move(itemContext)), snapshot(snapshotted) {}

    CleanupCandidate candidate;
    std::optional<CleanupRecipeContext> context;
    bool snapshot;
};

inline CleanupCandidate candidateFor(const std::string& path, bool folder,
                                     CleanupEligibility eligibility = CleanupEligibility::recommended(),
                                     std::optional<CleanupDecisionReason> reason = std::nullopt,
                                     std::optional<std::uint64_t> size = 1) {
    return CleanupCandidate(URL::fileURL(path, folder), CleanupCategory::caches, std::nullopt, std::nullopt,
                            size, false, std::nullopt, "", false, std::move(eligibility), reason);
}

// A tool cache rooted at the item itself: its producer and open-handle questions
// are asked of the item, and `policy` decides what an incomplete open-handle check
// may still allow.
inline CleanupRecipeContext
toolCacheOf(const std::string& path,
            CleanupRecipeContext::HandlePolicy policy = CleanupRecipeContext::HandlePolicy::strict) {
    CleanupRecipeContext context = toolCacheContext(path);
    context.handlePolicy = policy;
    return context;
}

// Snapshots each item as the scan of its scope does and files the report.
inline CleanupScanReport fileReport(PlanRig& rig, ExclusionScope scope,
                                    const std::vector<ReportItem>& items) {
    CleanupScanReport report{UUID::random(),
                             Date{},
                             scope == ExclusionScope::clean ? CleanupScanMode::files : CleanupScanMode::disk,
                             scope,
                             {},
                             {},
                             {},
                             {},
                             {}};
    std::map<std::string, CleanupDescriptor::Snapshot> snapshots;
    std::map<std::string, CleanupRecipeContext> contexts;
    const auto policy = scope == ExclusionScope::clean ? CleanupDescriptor::ContentPolicy::metadataOnly
                                                       : CleanupDescriptor::ContentPolicy::hashContents;
    for (const ReportItem& item : items) {
        report.items.push_back(item.candidate);
        if (item.context) {
            contexts.emplace(item.candidate.id, *item.context);
        }
        if (item.snapshot) {
            snapshots.emplace(item.candidate.id,
                              CleanupDescriptor::snapshot(item.candidate.url, rig.service.configuration(),
                                                          item.context ? &*item.context : nullptr, policy,
                                                          nullptr));
        }
    }
    return CleanupServiceTesting::store(rig.service, report, std::move(snapshots), {}, std::move(contexts));
}

inline std::set<std::string> idsOf(const CleanupScanReport& report) {
    std::set<std::string> ids;
    for (const CleanupCandidate& item : report.items) {
        ids.insert(item.id);
    }
    return ids;
}

} // namespace sorvel::test
