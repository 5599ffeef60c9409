// The scan's last word on the items it recommends. They were judged against the
// activity snapshot taken when the scan began; an owner or a tool may have started
// since, so each is climbed up the probe ladder once more against a fresh snapshot
// before the report is filed. A failure takes the item out of every plan; doubt the
// recipe tolerates hands the item to the user; a stop leaves what is not reached.

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <core/model/CleanupDecisionError.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <core/service/CleanupService.hpp>

namespace sorvel {

namespace {

constexpr std::string_view finalUnresolvedHandlesSelection =
    "Системная проверка открытых файлов имеет ограничение. Требуется ваш выбор для пересоздаваемого кэша.";
constexpr std::string_view finalLimitedHandlesSelection =
    "Не удалось полностью проверить использование файлов. Требуется ваш выбор. ";

using Eligibility = CleanupEligibility;
using Reason = CleanupDecisionReason;
using Observation = CleanupService::ProbeObservation;
using HandlePolicy = CleanupRecipeContext::HandlePolicy;

// The same item with a new verdict. Built through the initializer, so its id still
// follows from its URL; every other field is kept, the name it is shown by too.
CleanupCandidate rejudged(const CleanupCandidate& item, Eligibility eligibility,
                          std::optional<Reason> reason) {
    CleanupCandidate judged(item.url, item.category, item.ownerBundleIdentifier, item.ownerName, item.size,
                            item.sizeIsPartial, item.modifiedAt, item.recreationNote,
                            item.containsPersonalData, std::move(eligibility), reason);
    judged.name = item.name;
    return judged;
}

// The item after a ladder that let it through; absent when it stays as it was.
std::optional<CleanupCandidate> observed(const CleanupCandidate& item, const Observation& observation,
                                         const std::optional<CleanupRecipeContext>& context) {
    switch (observation.kind) {
    case Observation::Kind::verified:
        return std::nullopt;
    case Observation::Kind::unresolvedVnode: {
        // The scan already left this item to doubt about its handles; nothing new is learnt.
        if (item.decisionReason == Reason::handlesUnknown) {
            return std::nullopt;
        }
        // Without a context neither policy applies.
        const auto policyIs = [&context](HandlePolicy policy) {
            return context && context->handlePolicy == policy;
        };
        Eligibility eligibility =
            policyIs(HandlePolicy::manualSelectionForUnverified)
                ? Eligibility::requiresSelection(std::string(finalUnresolvedHandlesSelection))
                : item.eligibility;
        const Reason reason = policyIs(HandlePolicy::recreatableWithUnresolvedVnode)
                                  ? Reason::unverifiedRecreatable
                                  : Reason::unresolvedVnode;
        return rejudged(item, std::move(eligibility), reason);
    }
    case Observation::Kind::limited:
        return rejudged(
            item,
            Eligibility::requiresSelection(std::string(finalLimitedHandlesSelection) + observation.reason),
            Reason::handlesUnknown);
    }
    std::unreachable();
}

// The item refused by the ladder or the Deno guard.
CleanupCandidate refused(const CleanupCandidate& item, const std::exception& error) {
    const auto* decision = dynamic_cast<const CleanupDecisionError*>(&error);
    return rejudged(item, Eligibility::protected_(error.what()),
                    decision ? decision->reason() : Reason::unsafeFilesystem);
}

} // namespace

void CleanupService::finalActivityCheck(ScanBooks& books, CleanupScanActivitySnapshotting& activity,
                                        const std::vector<ApplicationRecord>& applications,
                                        const ExclusionLoader& rules,
                                        const std::shared_ptr<CleanupProgressReporter>& reporter,
                                        std::stop_token stop) {
    reporter->update(CleanupScanProgress::Phase::checkingActivity, std::nullopt, std::nullopt, false, true,
                     stop);

    // With nothing recommended left (a smart cleanup deletes what it recommends as
    // it goes) there is nothing to check, and no collection is taken for it.
    if (std::ranges::none_of(books.items, [](const CleanupCandidate& item) {
            return item.eligibility.kind == Eligibility::Kind::recommended;
        })) {
        return;
    }
    // Without a fresh snapshot no recommended item can be shown idle now: each one
    // reached fails as its ladder would, with the snapshot's own error.
    std::shared_ptr<CleanupActivityChecking> finalChecker;
    std::exception_ptr snapshotFailure;
    try {
        finalChecker = activity.scanActivitySnapshot();
    } catch (const std::exception&) {
        snapshotFailure = std::current_exception();
    }

    const std::size_t count = books.items.size();
    for (std::size_t position = 0; position < count; ++position) {
        if (books.items[position].eligibility.kind != Eligibility::Kind::recommended) {
            continue;
        }
        // No lock of the service is held here, so a stop request is served between items.
        std::this_thread::yield();
        if (stop.stop_requested() || streamingStopped()) {
            return;
        }

        const CleanupCandidate& item = books.items[position];
        reporter->update(std::nullopt, item.url, item.category, false, false, stop);
        std::optional<CleanupRecipeContext> context;
        if (const auto found = books.contexts.find(item.id); found != books.contexts.end()) {
            context = found->second;
        }
        const bool genericCache = context && context->genericCache();

        std::optional<CleanupCandidate> changed;
        try {
            if (snapshotFailure) {
                std::rethrow_exception(snapshotFailure);
            }
            CleanupTraversalBudget budget = progressBudget(reporter, std::nullopt, stop);
            // A null snapshot leaves the ladder to ask the service's activity live.
            const ProbeObservation observation =
                probes(item, ExclusionScope::clean, applications, context, &budget, finalChecker.get(),
                       HandlePermission::scan, std::nullopt, rules, stop);
            CleanupDenoProtection::validate(item.url, std::nullopt, m_configuration, genericCache);
            changed = observed(item, observation, context);
        } catch (const std::exception& error) {
            // A cancelled check says nothing about the item, and a checker stopped
            // early answers with doubt: neither may demote it. The scan then marks
            // every item as cancelled anyway.
            if (stop.stop_requested() || dynamic_cast<const CancellationError*>(&error) != nullptr) {
                return;
            }
            books.snapshots.erase(item.id);
            books.contexts.erase(item.id);
            changed = refused(item, error);
        }
        if (changed) {
            books.items[position] = std::move(*changed);
        }
        reporter->replace(books.items[position], stop);
    }
}

} // namespace sorvel
