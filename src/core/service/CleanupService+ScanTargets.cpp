// One catalog target of the fixed-target scan: its work stack, the books of each
// judged entry, and the split of a target that may not be cleaned as a whole into
// its entries, each judged on its own. Every entry of one catalog target draws from
// the same budget, and the depth below the catalog target is bounded.

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <core/service/CleanupService+RecipeScan.hpp>

namespace sorvel {

namespace {

using Kind = CleanupRecipeContext::Kind;
using Reason = CleanupDecisionReason;

// Verdicts that concern something inside a target rather than the target itself.
constexpr std::array splittingReasons{Reason::sensitiveData, Reason::excluded, Reason::tooRecent};

bool isOneOf(const std::optional<Reason>& reason, const auto& reasons) {
    return reason && std::ranges::find(reasons, *reason) != reasons.end();
}

// Kinds whose protected descendant inside the target is reason enough to split it.
bool descendantKind(Kind kind) {
    return kind == Kind::derivedData || kind == Kind::xcodeCache;
}

// Kinds whose entries are listed under the context's recipe and sibling rules.
bool listedKind(Kind kind) {
    return kind == Kind::browserCache || kind == Kind::derivedData || kind == Kind::xcodeCache;
}

bool liesInside(const URL& descendant, const URL& folder) {
    return descendant.path().starts_with(folder.path() + "/");
}

// Whether a check passes; any failure means "no".
template <class Check>
bool passes(Check&& check) {
    try {
        return check();
    } catch (const std::exception&) {
        // The check's refusal is its answer: the target is not split, nothing recorded.
        return false;
    }
}

} // namespace

void CleanupService::RecipeScan::scanCatalogTarget(const CleanupRecipeTarget& catalogTarget) {
    const std::int64_t maxDepth = m_service.m_configuration.maxDepth();
    CleanupTraversalBudget budget = m_service.progressBudget(m_reporter, std::nullopt, m_stop);
    std::vector<Pending> stack{{catalogTarget, 0}};
    try {
        while (!stack.empty()) {
            // The service mutex is free here: a stop request or a busy answer gets in.
            std::this_thread::yield();
            if (m_service.streamingStopped()) {
                break;
            }
            if (m_stop.stop_requested()) {
                throw CancellationError();
            }
            const auto [current, depth] = std::move(stack.back());
            stack.pop_back();
            if (m_service.streamingSeen(current.url)) {
                continue;
            }
            if (depth == 0) {
                budget.consume(depth, maxDepth);
            } else {
                budget.checkpoint(depth, maxDepth);
            }
            m_reporter->update(CleanupScanProgress::Phase::checkingFiles, current.url, current.category,
                               false, false, m_stop);
            const TargetOutcome outcome =
                m_service.scanTarget(current, m_applications, *m_checker, m_rules, m_reporter, m_stop);
            if (m_stop.stop_requested()) {
                throw CancellationError();
            }
            book(outcome, current);
            split(current, outcome, depth, stack, budget);
            const CleanupCandidate& item = m_books.items.back();
            m_reporter->replace(item, m_stop);
            m_service.streamingHandOver(item, m_books, m_applications, m_stop);
        }
    } catch (const std::exception& error) {
        // Booked under the catalog target, whichever of its entries was at hand.
        recordFailure(catalogTarget.category, catalogTarget.url, error);
        if (dynamic_cast<const CancellationError*>(&error)) {
            throw;
        }
    }
}

void CleanupService::RecipeScan::book(const TargetOutcome& outcome, const CleanupRecipeTarget& current) {
    const CleanupCandidate& item = m_books.items.emplace_back(outcome.item);
    if (outcome.snapshot && current.context) {
        m_books.snapshots.insert_or_assign(item.id, *outcome.snapshot);
        m_books.contexts.insert_or_assign(item.id, *current.context);
    }
    if (outcome.denied) {
        recordDenied(*outcome.denied);
    }
    if (outcome.partial) {
        m_states.insert_or_assign(current.category,
                                  CleanupCategoryState::partial(std::string(texts::partlyExamined)));
    } else {
        m_states.try_emplace(current.category, CleanupCategoryState::complete());
    }
    if (item.decisionReason == Reason::enumerationLimit &&
        item.eligibility.kind == CleanupEligibility::Kind::protected_) {
        m_warnings.push_back(ScanWarning{current.url, item.eligibility.reason});
    }
}

bool CleanupService::RecipeScan::splits(const CleanupRecipeTarget& current, const TargetOutcome& outcome) {
    if (current.measurementPolicy != CleanupRecipeTarget::MeasurementPolicy::measure || !current.context ||
        current.eligibilityOverride) {
        return false;
    }
    const CleanupRecipeContext& context = *current.context;
    if (context.kind == Kind::projectArtifact) {
        return false;
    }
    const bool protectedInside = descendantKind(context.kind) && outcome.protectedDescendantURL &&
                                 liesInside(*outcome.protectedDescendantURL, current.url);
    if (!isOneOf(outcome.item.decisionReason, splittingReasons) && !protectedInside) {
        return false;
    }
    const CleanupConfiguration& configuration = m_service.m_configuration;
    // A protected path never comes this far: no root on one is listed, and the
    // sibling test below refuses it too.
    return passes([&] {
               CleanupDenoProtection::validate(current.url, std::nullopt, configuration,
                                               context.genericCache());
               return true;
           }) &&
           !context.sensitivePath(current.url) && passes([&] {
               // The rules are read afresh: one may have been saved while the target was judged.
               m_service.exclusionGuard(current.url, ExclusionScope::clean, true, std::nullopt, m_rules);
               return true;
           }) &&
           passes([&] {
               const CleanupDescriptor::Metadata metadata = CleanupDescriptor::entryMetadata(current.url);
               if (!metadata.isDirectory()) {
                   return false;
               }
               context.validateSiblingDiscovery(current.url, metadata, configuration);
               return true;
           });
}

void CleanupService::RecipeScan::split(const CleanupRecipeTarget& current, const TargetOutcome& outcome,
                                       std::int64_t depth, std::vector<Pending>& stack,
                                       CleanupTraversalBudget& budget) {
    if (!splits(current, outcome)) {
        return;
    }
    const CleanupRecipeContext& context = *current.context;
    const CleanupConfiguration& configuration = m_service.m_configuration;
    // A failure of the listing is the catalog target's failure.
    const std::vector<std::string> names =
        listedKind(context.kind)
            ? CleanupDescriptor::contextEnumerationRoot(current.url, context, configuration, &budget, m_stop)
            : CleanupDescriptor::manualRoot(current.url, configuration, &budget, m_stop);

    const std::size_t before = stack.size();
    // Pushed last to first, so that the entries come off the stack next, in listing order.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        // A name that is not text could be neither shown nor reported: passed over
        // like a sensitive one.
        if (!unicode::isValidUTF8(*name)) {
            continue;
        }
        const URL child = current.url.appendingPathComponent(*name);
        if (CleanupDescriptor::sensitive(*name) && !context.permitsKnownSensitive(child)) {
            continue;
        }
        stack.push_back(
            {CleanupRecipeTarget{child, current.category, current.owner, current.context, current.minimumAge,
                                 current.ownerName, current.recreationNote, std::nullopt, std::nullopt,
                                 CleanupRecipeTarget::MeasurementPolicy::measure,
                                 CleanupRecipeTarget::AccessIntent::candidate},
             depth + 1});
    }

    const CleanupCandidate& judged = outcome.item;
    if (stack.size() > before) {
        // The entries carry the bytes now; the parent keeps its verdict without a size,
        // so nothing is counted twice.
        m_books.items.back() =
            candidate(current, std::nullopt, std::nullopt, judged.eligibility, judged.decisionReason);
        return;
    }
    const CleanupInventory::Measurement measurement = m_service.measure(current.url, m_reporter, m_stop);
    m_books.items.back() =
        candidate(current, measurement, std::nullopt, judged.eligibility, judged.decisionReason);
    if (measurement.isPartial) {
        m_states.insert_or_assign(current.category,
                                  CleanupCategoryState::partial(std::string(texts::partlyExamined)));
    }
}

} // namespace sorvel
