#pragma once

// The narrow interfaces between the cleanup engine and its neighbours: what the
// workspace holds of the cleanup service (scans, plans, removal, smart cleanup), what
// the file-access checker holds of it, and what the service holds of the activity
// probes. Operations block until done and are safe from any thread; implementers
// serialise them as they need.
//
// Progress handlers may be called on any thread, sometimes under a reporter's lock:
// a handler only copies and posts. The progress-taking operations fall back to the
// progress-less ones and never call the handler. Only `prepare` and
// `runSmartCleanup` throw; a scan or access preparation that is stopped returns what
// it has. A conformer that overrides one overload brings the others into scope
// with a using-declaration (`using CleanupServicing::scan;`).

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>
#include <core/progress/CleanupScanProgress.hpp>
#include <core/progress/CleanupStreamingModels.hpp>

namespace sorvel {

using CleanupScanProgressHandler = std::function<void(const CleanupScanProgress&)>;
using CleanupStreamingProgressHandler = std::function<void(const CleanupStreamingProgress&)>;

class CleanupServicing {
public:
    virtual ~CleanupServicing() = default;

    virtual CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>& applications,
                                   std::stop_token stop) = 0;
    virtual CleanupScanReport scanManual(const URL& root, ExclusionScope scope,
                                         const std::vector<ApplicationRecord>& applications,
                                         std::stop_token stop) = 0;

    virtual CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>& applications,
                                   const CleanupScanProgressHandler& /*progress*/, std::stop_token stop) {
        return scan(mode, applications, std::move(stop));
    }
    virtual CleanupScanReport scanManual(const URL& root, ExclusionScope scope,
                                         const std::vector<ApplicationRecord>& applications,
                                         const CleanupScanProgressHandler& /*progress*/,
                                         std::stop_token stop) {
        return scanManual(root, scope, applications, std::move(stop));
    }

    // Throws a typed error when no plan can be made.
    virtual CleanupRemovalPlan prepare(const CleanupScanReport& report,
                                       const std::set<std::string>& selectedIDs) = 0;
    virtual void cancel(const UUID& planID) = 0;
    virtual RemovalResult remove(const UUID& planID) = 0;

protected:
    CleanupServicing() = default;
    CleanupServicing(const CleanupServicing&) = default;
    CleanupServicing& operator=(const CleanupServicing&) = default;
};

class CleanupStreamingServicing : public CleanupServicing {
public:
    // Throws a typed error when the run cannot go on.
    virtual CleanupStreamingResult runSmartCleanup(const UUID& sessionID,
                                                   const std::vector<ApplicationRecord>& applications,
                                                   const CleanupStreamingProgressHandler& progress,
                                                   std::stop_token stop) = 0;
    virtual void stopSmartCleanup(const UUID& sessionID) = 0;
};

class CleanupAccessPreparing {
public:
    virtual ~CleanupAccessPreparing() = default;

    virtual CleanupAccessPreparation prepareAccess(std::stop_token stop) = 0;
    virtual CleanupAccessPreparation prepareAccess(const CleanupScanProgressHandler& /*progress*/,
                                                   std::stop_token stop) {
        return prepareAccess(std::move(stop));
    }

protected:
    CleanupAccessPreparing() = default;
    CleanupAccessPreparing(const CleanupAccessPreparing&) = default;
    CleanupAccessPreparing& operator=(const CleanupAccessPreparing&) = default;
};

namespace texts {
inline constexpr std::string_view cacheActivityUnavailable = "Проверка использования кэша недоступна";
inline constexpr std::string_view producerActivityUnavailable = "Проверка производителя кэша недоступна";
inline constexpr std::string_view manualActivityUnavailable = "Проверка использования недоступна";
inline constexpr std::string_view projectProvenanceUnconfirmed = "Принадлежность артефакта не подтверждена";
inline constexpr std::string_view worktreeProvenanceUnconfirmed =
    "Принадлежность артефакта рабочей копии не подтверждена";
} // namespace texts

// The activity probes. The defaults answer `unknown` (an observation: `unavailable`),
// which never counts as proof that a place is idle. As with the services above, a
// conformer that overrides one form of a probe brings the other into scope with a
// using-declaration (`using CleanupActivityChecking::openHandles;`).
class CleanupActivityChecking {
public:
    virtual ~CleanupActivityChecking() = default;

    virtual CleanupProbeState cacheActivity(const URL& /*folder*/,
                                            const std::optional<std::string>& /*bundleIdentifier*/) {
        return CleanupProbeState::unknown(std::string(texts::cacheActivityUnavailable));
    }
    virtual CleanupProbeState producerActivity(const URL& /*folder*/, CleanupCacheProducer /*producer*/) {
        return CleanupProbeState::unknown(std::string(texts::producerActivityUnavailable));
    }
    virtual CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                            const std::optional<URL>& applicationURL) = 0;
    virtual CleanupProbeState openHandles(const URL& url) = 0;
    virtual CleanupHandleObservation openHandleObservation(const URL& url) {
        const CleanupProbeState state = openHandles(url);
        switch (state.kind) {
        case CleanupProbeState::Kind::inactive:
            return CleanupHandleObservation::inactive();
        case CleanupProbeState::Kind::active:
            return CleanupHandleObservation::active();
        case CleanupProbeState::Kind::unknown:
            return CleanupHandleObservation::unavailable(state.reason);
        }
        std::unreachable();
    }
    virtual CleanupProbeState manualActivity(const URL& /*url*/, ExclusionScope /*scope*/) {
        return CleanupProbeState::unknown(std::string(texts::manualActivityUnavailable));
    }
    virtual CleanupProbeState projectProvenance(const URL& /*url*/) {
        return CleanupProbeState::unknown(std::string(texts::projectProvenanceUnconfirmed));
    }
    virtual CleanupProbeState worktreeArtifactProvenance(const URL& /*url*/) {
        return CleanupProbeState::unknown(std::string(texts::worktreeProvenanceUnconfirmed));
    }

    // The same questions, ended early through `stop`; callers that can be stopped ask
    // these. A checker that can end a probe early overrides them (then answers
    // unknown once stopped); the defaults ask the plain forms, which run to the end.
    virtual CleanupProbeState cacheActivity(const URL& folder,
                                            const std::optional<std::string>& bundleIdentifier,
                                            std::stop_token /*stop*/) {
        return cacheActivity(folder, bundleIdentifier);
    }
    virtual CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer,
                                               std::stop_token /*stop*/) {
        return producerActivity(folder, producer);
    }
    virtual CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                            const std::optional<URL>& applicationURL,
                                            std::stop_token /*stop*/) {
        return ownerActivity(bundleIdentifier, applicationURL);
    }
    virtual CleanupProbeState openHandles(const URL& url, std::stop_token /*stop*/) {
        return openHandles(url);
    }
    virtual CleanupHandleObservation openHandleObservation(const URL& url, std::stop_token /*stop*/) {
        return openHandleObservation(url);
    }
    virtual CleanupProbeState manualActivity(const URL& url, ExclusionScope scope, std::stop_token /*stop*/) {
        return manualActivity(url, scope);
    }
    virtual CleanupProbeState projectProvenance(const URL& url, std::stop_token /*stop*/) {
        return projectProvenance(url);
    }
    virtual CleanupProbeState worktreeArtifactProvenance(const URL& url, std::stop_token /*stop*/) {
        return worktreeArtifactProvenance(url);
    }

protected:
    CleanupActivityChecking() = default;
    CleanupActivityChecking(const CleanupActivityChecking&) = default;
    CleanupActivityChecking& operator=(const CleanupActivityChecking&) = default;
};

// A checker that can hand out a snapshot to ask instead of itself while one scan
// works through its items. Ask with dynamic_cast whether a checker offers one. The
// checker base is virtual, so one probe service may offer both snapshot kinds.
class CleanupScanActivitySnapshotting : public virtual CleanupActivityChecking {
public:
    virtual std::shared_ptr<CleanupActivityChecking> scanActivitySnapshot() = 0;
};

// The same for the many items of one removal operation.
class CleanupOperationActivitySnapshotting : public virtual CleanupActivityChecking {
public:
    virtual std::shared_ptr<CleanupActivityChecking> operationActivitySnapshot() = 0;
};

// The same for the items of one scan of a folder the user picked: the returned
// checker answers their open-file and manual-scope questions from evidence gathered
// once, and asks the live checker for the rest. It lives no longer than the scan.
class CleanupManualActivitySnapshotting : public virtual CleanupActivityChecking {
public:
    virtual std::shared_ptr<CleanupActivityChecking> manualActivitySnapshot(std::stop_token stop) = 0;
};

} // namespace sorvel
