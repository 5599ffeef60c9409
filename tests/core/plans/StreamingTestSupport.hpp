#pragma once

// What the smart-cleanup tests share: a progress handler that keeps every value it
// is given (and may act on each, as a screen's handler would post), the books of a
// scan made of real folders with their real snapshots, and readings of the values:
// phases in order, and the batch sizes the forced `removing` values mark.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <core/CleanupServiceTesting.hpp>
#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/plans/PlanTestSupport.hpp>
#include <core/progress/CleanupStreamingReporter.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::test {

// Makes the test folder's "home"; a member initialiser, so that the rigs built after
// it find the folder.
inline bool madeHome(const TemporaryFolder& folder) {
    makeFolder(folder / "home");
    return true;
}

class ProgressLog {
public:
    // Called with every value before it is kept, inside the reporter's lock.
    void onValue(std::function<void(const CleanupStreamingProgress&)> hook) {
        const std::lock_guard lock(m_mutex);
        m_onValue = std::move(hook);
    }
    CleanupStreamingReporter::Handler handler() {
        return [this](const CleanupStreamingProgress& value) {
            std::function<void(const CleanupStreamingProgress&)> hook;
            {
                const std::lock_guard lock(m_mutex);
                hook = m_onValue;
            }
            if (hook) {
                hook(value);
            }
            const std::lock_guard lock(m_mutex);
            m_values.push_back(value);
        };
    }
    std::vector<CleanupStreamingProgress> values() const {
        const std::lock_guard lock(m_mutex);
        return m_values;
    }
    // "scanning", "removing" or "finalizing" per value, in order.
    std::vector<std::string> phases() const {
        std::vector<std::string> names;
        for (const CleanupStreamingProgress& value : values()) {
            names.push_back(phaseName(value.phase));
        }
        return names;
    }
    // The items each batch handled: the outcomes counted between one forced
    // `removing` value and the next, the last batch's up to the latest value.
    std::vector<std::int64_t> batchSizes() const {
        std::vector<std::int64_t> sizes;
        std::int64_t before = 0;
        bool open = false;
        std::int64_t latest = 0;
        for (const CleanupStreamingProgress& value : values()) {
            latest = outcomes(value);
            if (value.phase == CleanupStreamingPhase::removing) {
                if (open) {
                    sizes.push_back(latest - before);
                }
                before = latest;
                open = true;
            }
        }
        if (open) {
            sizes.push_back(latest - before);
        }
        return sizes;
    }

    static std::int64_t outcomes(const CleanupStreamingProgress& value) {
        return value.removedItemCount + value.skippedItemCount + value.failedItemCount;
    }
    static const char* phaseName(CleanupStreamingPhase phase) {
        switch (phase) {
        case CleanupStreamingPhase::scanning:
            return "scanning";
        case CleanupStreamingPhase::removing:
            return "removing";
        case CleanupStreamingPhase::finalizing:
            return "finalizing";
        }
        return "?";
    }

private:
    mutable std::mutex m_mutex;
    // guarded by m_mutex
    std::vector<CleanupStreamingProgress> m_values;
    std::function<void(const CleanupStreamingProgress&)> m_onValue;
};

// "deleted <name>", "skipped <name>: <reason>" or "failed <name>: <reason>".
inline std::string describeOutcome(const URL& url, const RemovalStatus& status) {
    const std::string name = url.lastPathComponent();
    switch (status.kind) {
    case RemovalStatus::Kind::deleted:
        return "deleted " + name;
    case RemovalStatus::Kind::trashed:
        return "trashed " + name;
    case RemovalStatus::Kind::skipped:
        return "skipped " + name + ": " + status.reason;
    case RemovalStatus::Kind::failed:
        return "failed " + name + ": " + status.reason;
    }
    return "?";
}

inline std::vector<std::string> describeResults(const std::vector<RemovalItemResult>& results) {
    std::vector<std::string> texts;
    for (const RemovalItemResult& entry : results) {
        texts.push_back(describeOutcome(entry.originalURL, entry.status));
    }
    return texts;
}

inline std::vector<std::string> describeEvents(const CleanupStreamingProgress& value) {
    std::vector<std::string> texts;
    for (const CleanupStreamingEvent& event : value.recentEvents) {
        texts.push_back(describeOutcome(event.url, event.status));
    }
    return texts;
}

// Recommended cache folders `<parent>/<prefix><n>` with one file each, judged as a
// scan would book them: in order, each with its real snapshot (and `context`, when
// given, made for the folder).
class StreamingItems {
public:
    StreamingItems(PlanRig& rig, std::string parent) : m_rig(rig), m_parent(std::move(parent)) {
        makeFolder(m_parent);
    }

    CleanupCandidate add(const std::string& name, bool snapshotted = true,
                         CleanupEligibility eligibility = CleanupEligibility::recommended(),
                         std::optional<CleanupRecipeContext::HandlePolicy> context = std::nullopt,
                         std::optional<CleanupDecisionReason> reason = std::nullopt) {
        const std::string path = m_parent + "/" + name;
        makeFolder(path);
        writeFile(path + "/f", "data-" + name);
        CleanupCandidate item = candidateFor(path, true, std::move(eligibility), reason);
        books.items.push_back(item);
        std::optional<CleanupRecipeContext> itemContext;
        if (context) {
            itemContext = toolCacheOf(path, *context);
            books.contexts.emplace(item.id, *itemContext);
        }
        if (snapshotted) {
            books.snapshots.emplace(item.id, CleanupDescriptor::snapshot(
                                                 item.url, m_rig.service.configuration(),
                                                 itemContext ? &*itemContext : nullptr,
                                                 CleanupDescriptor::ContentPolicy::metadataOnly, nullptr));
        }
        return item;
    }
    std::vector<CleanupCandidate> addMany(const std::string& prefix, int count) {
        std::vector<CleanupCandidate> added;
        for (int i = 0; i < count; ++i) {
            added.push_back(add(prefix + std::to_string(i)));
        }
        return added;
    }
    std::string pathOf(const std::string& name) const { return m_parent + "/" + name; }

    CleanupServiceTesting::ScanBooks books;

private:
    PlanRig& m_rig;
    const std::string m_parent;
};

} // namespace sorvel::test
