#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/descriptor/CleanupInventory.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/progress/CleanupProgressHook.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <core/recipes/CleanupExclusionTest.hpp>
#include <core/service/CleanupService.hpp>
#include <platform/OtherWriters.hpp>

namespace sorvel {

namespace {

using Operation = CleanupAccessIssue::Operation;

// The walk of one candidate target in access mode: refusals inside it become issues
// and the walk goes on; the Deno store, a sensitive target and a target in an
// immutable or append-only folder are passed over without a trace.
CleanupInventory::WalkResult accessWalk(const CleanupRecipeTarget& target,
                                        const CleanupConfiguration& configuration,
                                        CleanupTraversalBudget& budget, const CleanupExclusionTest& excluded,
                                        const CleanupInventory::Boundary& boundary) {
    const std::optional<CleanupRecipeContext>& context = target.context;
    const bool genericCache = context && context->genericCache();
    const auto protection = [&](const URL& url) {
        if (context) {
            context->validateRecipe(configuration);
        }
        CleanupDenoProtection::validate(url, std::nullopt, configuration, genericCache);
    };
    const auto sensitivity = [&](const URL& url) {
        if (context) {
            return context->sensitivePath(url);
        }
        return std::ranges::any_of(
            url.pathComponents(), [](const std::string& name) { return CleanupDescriptor::sensitive(name); });
    };
    return CleanupInventory::walk(target.url, configuration, true, context ? &*context : nullptr, &budget,
                                  excluded, boundary, protection, sensitivity);
}

} // namespace

CleanupAccessPreparation CleanupService::prepareAccess(std::stop_token stop) {
    return prepareAccess([](const CleanupScanProgress&) {}, std::move(stop));
}

CleanupAccessPreparation CleanupService::prepareAccess(const CleanupScanProgressHandler& progress,
                                                       std::stop_token stop) {
    return prepareAccess(CleanupInventory::Boundary{}, progress, std::move(stop));
}

CleanupAccessPreparation CleanupService::prepareAccess(const CleanupInventory::Boundary& boundary,
                                                       const CleanupScanProgressHandler& progress,
                                                       std::stop_token stop) {
    platform::AccountTableScope accounts;
    const auto reporter =
        std::make_shared<CleanupProgressReporter>(CleanupScanProgress::Phase::preparingAccess, progress);
    reporter->update(std::nullopt, std::nullopt, std::nullopt, false, true, stop);
    const auto finish = [&](CleanupAccessPreparation answer) {
        reporter->finish({}, false, stop);
        return answer;
    };

    // Every budget ends at this one instant: a child budget made from the time left
    // would start its count at a later clock read and end a little later each time.
    const CleanupInstant deadline = m_now() + accessPreparationDuration;
    const auto budget = [&](std::int64_t limit) {
        return CleanupTraversalBudget(limit, deadline, m_now, std::string(texts::accessPreparationTimedOut),
                                      progressHook(reporter, stop), stop);
    };
    // The overall budget only keeps time: every listing and walk counts against its own.
    CleanupTraversalBudget overall = budget(std::numeric_limits<std::int64_t>::max());

    // One reader of the rules for the whole preparation, its first read made here, not
    // through loadExclusionRules(): a failure must not become the error of a smart
    // cleanup that happens to run.
    const ExclusionLoader loader = operationExclusions();
    std::vector<ExclusionRule> rules;
    try {
        rules = loader();
    } catch (const std::exception& error) {
        return finish(CleanupAccessPreparation::incomplete(error.what()));
    }
    const CleanupExclusionTest excluded = cleanupExclusionTest(std::move(rules));

    std::vector<CleanupAccessIssue> issues;
    std::optional<std::string> reason;
    for (const CleanupRecipeRoot& root : CleanupRecipeCatalog::roots(m_configuration)) {
        if (stop.stop_requested()) {
            return finish(
                CleanupAccessPreparation::incomplete(std::string(texts::accessPreparationCancelled)));
        }
        reporter->enter(std::nullopt, shownPlace(root.url), root.category, stop);
        try {
            overall.checkpoint();
            std::vector<CleanupRecipeTarget> targets;
            {
                CleanupTraversalBudget listing = budget(m_configuration.maxEnumerationCount());
                targets = recipeTargets(root, {}, loader, &listing, stop);
            }
            for (const CleanupRecipeTarget& target : targets) {
                if (target.accessIntent != CleanupRecipeTarget::AccessIntent::candidate) {
                    continue;
                }
                reporter->update(std::nullopt, target.url, target.category, false, false, stop);
                overall.checkpoint();
                CleanupTraversalBudget walking = budget(m_configuration.maxEnumerationCount());
                CleanupInventory::WalkResult walked =
                    accessWalk(target, m_configuration, walking, excluded, boundary);
                issues.insert(issues.end(), walked.issues.begin(), walked.issues.end());
                if (!reason && walked.incomplete) {
                    reason = std::move(walked.incomplete);
                }
            }
        } catch (const CleanupAccessError& error) {
            issues.push_back(CleanupAccessIssue{error.url(), Operation::metadata, error.code()});
        } catch (const std::exception& error) {
            // A root that is not the user's own, is writable by others or is excluded is
            // none of the preparation's business.
            const auto* decision = dynamic_cast<const CleanupDecisionError*>(&error);
            const bool passedOver =
                decision != nullptr && (decision->reason() == CleanupDecisionReason::excluded ||
                                        decision->reason() == CleanupDecisionReason::unsafeFilesystem);
            if (!passedOver && !reason) {
                reason = std::string(error.what()) + " [discovery: " + root.url.path() + "]";
            }
        }
    }

    // A stop or the deadline wins over whatever was found: the list would be partial.
    try {
        overall.checkpoint();
    } catch (const std::exception& error) {
        return finish(CleanupAccessPreparation::incomplete(error.what()));
    }
    if (!issues.empty()) {
        return finish(CleanupAccessPreparation::blocked(std::move(issues)));
    }
    if (reason) {
        return finish(CleanupAccessPreparation::incomplete(std::move(*reason)));
    }
    return finish(CleanupAccessPreparation::ready());
}

} // namespace sorvel
