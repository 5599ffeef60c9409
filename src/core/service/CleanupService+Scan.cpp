// The scan of the fixed cleanup targets: the gate, the start (progress, the folder
// modes this scan does not walk, the scan snapshot) and the loop over the catalog's
// roots. A root that fails is booked and the next one is scanned.

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CleanupScanScope.hpp>
#include <core/policy/LocalFiles.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/service/CleanupService+RecipeScan.hpp>
#include <platform/OtherWriters.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

// Texts of this step only; internal, so that no other file's text of the same name
// can take their place.
constexpr std::string_view chooseFolder = "Выберите папку для ручного сканирования";

} // namespace

CleanupScanReport CleanupService::scan(CleanupScanMode mode,
                                       const std::vector<ApplicationRecord>& applications,
                                       std::stop_token stop) {
    return scan(
        mode, applications, [](const CleanupScanProgress&) {}, std::move(stop));
}

CleanupScanReport CleanupService::scan(CleanupScanMode mode,
                                       const std::vector<ApplicationRecord>& applications,
                                       const CleanupScanProgressHandler& progress, std::stop_token stop) {
    const std::optional<OperationTicket> ticket = beginOperation();
    if (!ticket) {
        return busyReport(mode, exclusionScopeOf(mode));
    }
    // One reading of the account database serves every entry the scan judges.
    platform::AccountTableScope accounts;
    // The gate opens only once the report is filed.
    return scanStored(mode, applications, progress, std::move(stop));
}

CleanupScanReport CleanupService::scanStored(CleanupScanMode mode,
                                             const std::vector<ApplicationRecord>& applications,
                                             const CleanupScanProgressHandler& progress,
                                             std::stop_token stop) {
    RecipeScan scan(*this, mode, applications, progress, std::move(stop));
    return scan.run();
}

CleanupService::RecipeScan::RecipeScan(CleanupService& service, CleanupScanMode mode,
                                       const std::vector<ApplicationRecord>& applications,
                                       const CleanupScanProgressHandler& progress, std::stop_token stop)
    : m_service(service), m_mode(mode), m_applications(applications), m_stop(std::move(stop)),
      m_reporter(
          std::make_shared<CleanupProgressReporter>(CleanupScanProgress::Phase::discovering, progress)),
      m_rules(service.operationExclusions()) {
}

CleanupScanReport CleanupService::RecipeScan::run() {
    // Changes nothing but shows the caller at once that the scan has begun.
    m_reporter->update(std::nullopt, std::nullopt, std::nullopt, false, true, m_stop);
    const ExclusionScope scope = exclusionScopeOf(m_mode);
    if (scope != ExclusionScope::clean) {
        return folderModeReport(scope);
    }

    m_reporter->update(CleanupScanProgress::Phase::checkingActivity, std::nullopt, std::nullopt, false, true,
                       m_stop);
    // One snapshot answers every evaluation of the scan instead of asking the system
    // once per item.
    m_checker = m_service.m_activity;
    if (auto* snapshotting = dynamic_cast<CleanupScanActivitySnapshotting*>(m_service.m_activity.get())) {
        if (auto snapshot = snapshotting->scanActivitySnapshot()) {
            m_checker = std::move(snapshot);
            m_service.streamingScanActivity(m_checker);
        }
    }

    m_roots = CleanupRecipeCatalog::roots(m_service.m_configuration);
    for (const CleanupRecipeRoot& root : m_roots) {
        if (m_stop.stop_requested() || m_service.streamingStopped()) {
            break;
        }
        scanRoot(root);
    }
    return finish();
}

CleanupScanReport CleanupService::RecipeScan::folderModeReport(ExclusionScope scope) {
    m_reporter->finish({}, false, m_stop);
    CleanupScanReport report{UUID::random(),
                             std::chrono::system_clock::now(),
                             m_mode,
                             scope,
                             {},
                             {},
                             {},
                             {ScanWarning{std::nullopt, std::string(chooseFolder)}},
                             {}};
    return m_service.store(std::move(report), {}, m_applications, {});
}

std::optional<URL> CleanupService::shownPlace(const URL& root) {
    try {
        return LocalFiles::statusIfPresent(root.path()) ? std::optional(root) : std::nullopt;
    } catch (const platform::SystemCallError&) {
        return root;
    }
}

void CleanupService::RecipeScan::scanRoot(const CleanupRecipeRoot& root) {
    m_reporter->enter(CleanupScanProgress::Phase::discovering, shownPlace(root.url), root.category, m_stop);
    try {
        if (m_stop.stop_requested()) {
            throw CancellationError();
        }
        CleanupTraversalBudget budget = m_service.progressBudget(m_reporter, std::nullopt, m_stop);
        const std::vector<CleanupRecipeTarget> targets =
            m_service.recipeTargets(root, m_applications, m_rules, &budget, m_stop);
        for (const CleanupRecipeTarget& target : targets) {
            if (m_stop.stop_requested()) {
                throw CancellationError();
            }
            scanCatalogTarget(target);
        }
        // A root with no targets (one that does not exist, say) was looked at in full.
        m_states.try_emplace(root.category, CleanupCategoryState::complete());
        m_service.streamingFlushAfterRoot(m_books, m_applications, m_stop);
    } catch (const std::exception& error) {
        if (const std::optional<URL> denied = CleanupAccessError::path(error, root.url)) {
            recordDenied(*denied);
        }
        recordFailure(root.category, root.url, error);
    }
}

void CleanupService::RecipeScan::recordDenied(const URL& url) {
    // By path: one folder may reach here spelled as a file URL and as a folder URL.
    for (const URL& known : m_denied) {
        if (known.path() == url.path()) {
            return;
        }
    }
    m_denied.push_back(url);
}

void CleanupService::RecipeScan::recordFailure(CleanupCategory category, const URL& url,
                                               const std::exception& error) {
    m_states.insert_or_assign(category, CleanupCategoryState::partial(error.what()));
    m_warnings.push_back(ScanWarning{url, error.what()});
}

} // namespace sorvel
