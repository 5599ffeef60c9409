// The judgement of one fixed cleanup target. The cheap checks (exclusions, the Deno
// folder, one metadata read of the entry and one of its parent) come before any walk;
// then the probe ladder and a metadata snapshot run twice each, and only a second
// snapshot equal to the first lets the target through: whatever changed while the
// checker was asked, even a change time, refuses it.

#include <chrono>
#include <exception>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/evaluation/CleanupEvaluationSupport.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel {

// Texts of this step only; internal, so that no other file's text of the same name
// can take their place.
namespace {
constexpr std::string_view noConfirmedRecipe = "Для этого пути нет подтверждённого рецепта";
constexpr std::string_view dataVaultProtected = "Системное хранилище защищено";
constexpr std::string_view flagsForbidDeletion = "Флаги файловой системы запрещают удаление объекта";
constexpr std::string_view sharedSpecialForeign = "Общие, специальные и чужие файлы защищены";
constexpr std::string_view folderNotDeletable = "Каталог недоступен для безопасного удаления";
constexpr std::string_view otherDevice = "Переход на другое устройство защищён";
constexpr std::string_view recipeRootChanged = "Корень рецепта изменился";
constexpr std::string_view parentForbidsDeletion = "Родительская папка запрещает удаление объекта";
constexpr std::string_view tooYoung = "Файлы слишком новые или возраст неизвестен";
constexpr std::string_view freshProtected = "Свежие данные защищены";
constexpr std::string_view changedDuringCheck = "Файлы изменились во время проверки";
constexpr std::string_view freshDerived = "Свежие производные файлы: потребуется пересоздание";
constexpr std::string_view projectArtifactSelection =
    "Артефакты рабочего проекта: после удаления потребуется пересборка";
constexpr std::string_view emptyObject = "Пустой объект не освобождает место";
constexpr std::string_view unresolvedHandlesSelection =
    "Системная проверка открытых файлов имеет ограничение. Требуется ваш выбор для пересоздаваемого кэша.";
// Ends with a space because decide() appends the observation's own reason directly to it.
constexpr std::string_view limitedHandlesSelection =
    "Не удалось полностью проверить использование файлов. Требуется ваш выбор. ";
} // namespace

namespace {

using Eligibility = CleanupEligibility;
using Reason = CleanupDecisionReason;
using Context = CleanupRecipeContext;
using Observation = CleanupService::ProbeObservation;
namespace flags = platform::fileflags;

// Given anew to each of the four stages, two probes and two snapshots, so a slow stage does not
// use up the time of the next. Together they may ask for up to 60 seconds; the sizes taken through
// measure() are not charged to these budgets.
constexpr auto stageDuration = std::chrono::seconds(15);

using evaluation::refuseUnsafe;
using evaluation::wallSeconds;

[[noreturn]] void refuse(Reason reason, std::string_view message) {
    evaluation::refuseDecision(reason, message);
}

// A file dated in the future has a negative age and so is always too young.
bool youngerThan(std::int64_t modifiedSeconds, CleanupConfiguration::Age minimumAge) {
    // With a minimum age of 86400, a file changed 3600 seconds ago is too young, and one exactly
    // 86400 seconds old is not. With a minimum of 0 only dates in the future count as young.
    return minimumAge.count() > static_cast<double>(wallSeconds() - modifiedSeconds);
}

// Step 7: the entry's flags, owner, mode and type.
void requireDeletableEntry(const CleanupDescriptor::Metadata& entry) {
    // Tested before the general flags so that a vault gets its own text.
    if ((entry.flags & flags::UF_DATAVAULT) != 0) {
        refuseUnsafe(dataVaultProtected);
    }
    if ((entry.flags & flags::undeletableSet) != 0) {
        refuseUnsafe(flagsForbidDeletion);
    }
    const bool directory = entry.isDirectory();
    // A folder without a single write bit, such as mode 0555, is refused here with the general
    // text and does not reach the folder test at the end.
    if (entry.uid != ::getuid() || (directory && (entry.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
        refuseUnsafe(sharedSpecialForeign);
    }
    // Runs before the type test, so an entry that others may write is refused for that reason
    // whatever its type. The group's or access list's own text is preferred to the shared one.
    if (const std::optional<std::string> refusal =
            CleanupDescriptor::sharedWriteRefusal(entry, sharedSpecialForeign)) {
        refuseUnsafe(*refusal);
    }
    // Symbolic links, pipes, sockets and devices are refused here.
    if (!directory && !entry.isRegularFile()) {
        refuseUnsafe(sharedSpecialForeign);
    }
    // Emptying a folder takes the owner's write and search permission together: 0700 passes, while
    // 0600 has a write bit and so gets this far, but is refused for the missing search bit.
    if (directory && (entry.mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        refuseUnsafe(folderNotDeletable);
    }
}

// The open-handle facts of the two ladder runs: whether either met unresolvable
// descriptors it accepted, and the reason text of the later limited run.
struct MergedObservation {
    bool unresolved = false;
    std::optional<std::string> reason;
};

// The two facts are independent. If the first run was limited and the second met an unresolved
// vnode, both are set, and decide() then lets the limited reason win.
MergedObservation merged(const Observation& first, const Observation& second) {
    MergedObservation result;
    result.unresolved =
        first.kind == Observation::Kind::unresolvedVnode || second.kind == Observation::Kind::unresolvedVnode;
    // The second run is looked at first because its reason is the newer one; the first run's
    // reason serves only if the second was not limited.
    if (second.kind == Observation::Kind::limited) {
        result.reason = second.reason;
    } else if (first.kind == Observation::Kind::limited) {
        result.reason = first.reason;
    }
    return result;
}

struct Decision {
    Eligibility eligibility;
    std::optional<Reason> reason;
};

// The decision after two matching snapshots. A fresh target under a protected fresh
// policy is refused.
Decision decide(const CleanupRecipeTarget& target, const Context& context, bool fresh,
                const CleanupDescriptor::Snapshot& snapshot, const MergedObservation& observation) {
    // Starts from the catalog's reason and a recommendation. The blocks below overwrite it in
    // rising order of weight, so their order matters: freshness, project artifact, empty object,
    // unresolved handles, limited handles.
    Decision decision{Eligibility::recommended(), target.decisionReason};
    if (fresh) {
        switch (context.freshPolicy) {
        case Context::FreshPolicy::protected_:
            // refuse() does not return, so this case cannot fall through into the next one.
            refuse(Reason::tooRecent, freshProtected);
        case Context::FreshPolicy::requiresSelection:
            decision = {Eligibility::requiresSelection(std::string(freshDerived)), Reason::freshRecreatable};
            break;
        case Context::FreshPolicy::recommended:
            decision = {Eligibility::recommended(), Reason::freshRecreatable};
            break;
        }
    }
    if (context.kind == Context::Kind::projectArtifact) {
        // Only the eligibility is replaced. A fresh project artifact asks for a selection with
        // this text but keeps freshRecreatable as its reason.
        decision.eligibility = Eligibility::requiresSelection(std::string(projectArtifactSelection));
    }
    if (snapshot.size == 0) {
        decision.eligibility = Eligibility::requiresSelection(std::string(emptyObject));
    }
    // Of the three policies only manualSelectionForUnverified changes the eligibility. The other
    // two change the reason and leave the eligibility as the blocks above set it.
    if (observation.unresolved) {
        switch (context.handlePolicy) {
        case Context::HandlePolicy::recreatableWithUnresolvedVnode:
            decision.reason = Reason::unverifiedRecreatable;
            break;
        case Context::HandlePolicy::manualSelectionForUnverified:
            decision = {Eligibility::requiresSelection(std::string(unresolvedHandlesSelection)),
                        Reason::unresolvedVnode};
            break;
        case Context::HandlePolicy::strict:
            decision.reason = Reason::unresolvedVnode;
            break;
        }
    }
    // Comes last and replaces both fields, so an incomplete handle check always ends in a
    // selection by the user, even for a target that was recommended up to here.
    if (observation.reason) {
        decision = {
            Eligibility::requiresSelection(std::string(limitedHandlesSelection) + *observation.reason),
            Reason::handlesUnknown};
    }
    return decision;
}

} // namespace

// Judges a single target for scanTarget(): evaluate() either returns an outcome or throws, and
// refusal() turns the thrown error into an outcome. The object holds references to scanTarget's
// arguments and must not outlive that call.
class CleanupService::TargetEvaluation {
public:
    TargetEvaluation(CleanupService& service, const CleanupRecipeTarget& target,
                     const std::vector<ApplicationRecord>& applications, CleanupActivityChecking& checker,
                     const ExclusionLoader& rules, const std::shared_ptr<CleanupProgressReporter>& reporter,
                     std::stop_token stop)
        : m_service(service), m_target(target), m_applications(applications), m_checker(checker),
          m_rules(rules), m_reporter(reporter), m_stop(std::move(stop)) {}

    // Steps 2 to 23; every refusal is thrown.
    TargetOutcome evaluate();
    // The outcome of a refusal thrown by evaluate().
    TargetOutcome refusal(const std::exception& error) const;

private:
    CleanupTraversalBudget stageBudget() const {
        return m_service.progressBudget(m_reporter, stageDuration, m_stop);
    }
    TargetOutcome unconfirmed() const;
    CleanupDescriptor::Metadata checkEntry(const Context& context) const;
    Observation probe(const Context& context, CleanupTraversalBudget& budget);
    void overlapCheck(CleanupTraversalBudget& budget);
    CleanupDescriptor::Snapshot snapshot(const Context& context, CleanupTraversalBudget& budget) const;
    bool shouldMeasureYoung() const;

    CleanupService& m_service;
    const CleanupRecipeTarget& m_target;
    const std::vector<ApplicationRecord>& m_applications;
    CleanupActivityChecking& m_checker;
    // The scan's own reader of the rules.
    const ExclusionLoader& m_rules;
    const std::shared_ptr<CleanupProgressReporter>& m_reporter;
    const std::stop_token m_stop;
};

CleanupService::TargetOutcome CleanupService::TargetEvaluation::unconfirmed() const {
    // A target without a recipe, or with its eligibility already set, is measured but neither
    // probed nor snapshotted, so its outcome carries no snapshot.
    const CleanupInventory::Measurement measurement = m_service.measure(m_target.url, m_reporter, m_stop);
    const Eligibility eligibility =
        m_target.eligibilityOverride.value_or(Eligibility::protected_(std::string(noConfirmedRecipe)));
    // An override of unavailable counts as partial even when the measurement itself was complete;
    // otherwise the measurement decides.
    const bool partial =
        m_target.eligibilityOverride && m_target.eligibilityOverride->kind == Eligibility::Kind::unavailable
            ? true
            : measurement.isPartial;
    std::optional<URL> denied;
    // A refusal already known from the catalog is passed on as the denied place, just as refusal()
    // does for one met during the checks.
    if (m_target.decisionReason == Reason::accessDenied) {
        denied = m_target.url;
    }
    return {candidate(m_target, measurement, std::nullopt, eligibility, m_target.decisionReason),
            std::nullopt, std::move(denied), partial, std::nullopt};
}

// Steps 5 to 12; the entry's metadata.
CleanupDescriptor::Metadata CleanupService::TargetEvaluation::checkEntry(const Context& context) const {
    CleanupDenoProtection::validate(m_target.url, std::nullopt, m_service.m_configuration,
                                    context.genericCache());
    // This one reading serves the flag, boundary, sensitivity, root and link tests below, so they
    // all judge the same state of the entry.
    const CleanupDescriptor::Metadata entry = CleanupDescriptor::entryMetadata(m_target.url);
    requireDeletableEntry(entry);
    // The mount id too: a bind mount keeps its file system's device number.
    if (!context.onBoundary(entry)) {
        refuse(Reason::unsafeFilesystem, otherDevice);
    }
    context.validateSensitiveException(m_target.url, entry);
    // Both paths go through unicode::composed, so two spellings that it maps to one string count
    // as the same path. If the target is the recipe's root, it must still match the metadata
    // recorded in the context.
    if (unicode::composed(m_target.url.path()) == unicode::composed(context.root.path()) &&
        !CleanupDescriptor::sameMetadata(entry, context.rootMetadata)) {
        refuseUnsafe(recipeRootChanged);
    }
    // Folders are exempt because their link count normally exceeds 1. The error carries the
    // protected URL along, which refusal() hands on as the protected descendant.
    if (!entry.isDirectory() && entry.links != 1) {
        throw CleanupDecisionError(Reason::unsafeFilesystem, std::string(texts::hardLinksProtected),
                                   CleanupMetadataProtection::hardLink(m_target.url));
    }
    // Deleting an entry changes its parent folder, so an immutable parent rules the deletion out
    // whatever the entry's own flags are.
    const CleanupDescriptor::Metadata parent =
        CleanupDescriptor::entryMetadata(m_target.url.deletingLastPathComponent());
    if ((parent.flags & flags::immutableSet) != 0) {
        refuseUnsafe(parentForbidsDeletion);
    }
    return entry;
}

CleanupService::ProbeObservation CleanupService::TargetEvaluation::probe(const Context& context,
                                                                         CleanupTraversalBudget& budget) {
    // The provisional item: what the ladder needs to know of the target, nothing it
    // could mistake for a measured size.
    const CleanupCandidate provisional(
        m_target.url, m_target.category,
        m_target.owner ? std::optional(m_target.owner->bundleIdentifier) : std::nullopt, std::nullopt,
        std::nullopt, false, std::nullopt, "", false, Eligibility::recommended(), std::nullopt);
    // evaluate() looks only at the observation returned here, so a refusal by the ladder has to
    // arrive as an exception. Both runs get the same rule reader and checker, but separate
    // budgets.
    return m_service.probes(provisional, ExclusionScope::clean, m_applications, context, &budget, &m_checker,
                            HandlePermission::scan, std::nullopt, m_rules, m_stop);
}

// A rule at, above or inside the target refuses it; the rules are read afresh.
void CleanupService::TargetEvaluation::overlapCheck(CleanupTraversalBudget& budget) {
    // evaluate() calls this right before each snapshot, so a rule added while the checker was
    // being asked still takes effect.
    const std::vector<ExclusionRule> rules = m_service.loadExclusionRules(m_rules);
    budget.checkpoint();
    for (const ExclusionRule& rule : rules) {
        // Disabled rules and rules of other scopes are passed over; a rule for clean or for all
        // refuses on the first overlap.
        if (rule.isEnabled && (rule.scope == ExclusionScope::all || rule.scope == ExclusionScope::clean) &&
            PathSafety::overlaps(m_target.url, rule.url())) {
            refuse(Reason::excluded, texts::pathExcluded);
        }
    }
}

CleanupDescriptor::Snapshot CleanupService::TargetEvaluation::snapshot(const Context& context,
                                                                       CleanupTraversalBudget& budget) const {
    // Both snapshots are taken with the same arguments apart from the budget; a policy that
    // differed between them would make the comparison in evaluate() meaningless.
    return CleanupDescriptor::snapshotImpl(m_target.url, m_target.url, m_service.m_configuration, &context,
                                           CleanupDescriptor::ContentPolicy::metadataOnly, &budget, 0,
                                           m_service.m_snapshotBoundary, m_service.m_now, m_stop);
}

CleanupService::TargetOutcome CleanupService::TargetEvaluation::evaluate() {
    // Comes before every other step, so an excluded target is refused without its files being
    // examined, even if it has an eligibility override.
    if (ExclusionStore::matches(m_target.url, ExclusionScope::clean, m_service.loadExclusionRules(m_rules),
                                true)) {
        refuse(Reason::excluded, texts::pathExcluded);
    }
    if (m_stop.stop_requested()) {
        // Caught in scanTarget() like any refusal; refusal() then marks the outcome partial and
        // takes no measurement.
        throw CancellationError();
    }
    // An override wins even when the target has a recipe context. Past this point the context is
    // known to exist, which makes the dereference below valid.
    if (m_target.eligibilityOverride || !m_target.context) {
        return unconfirmed();
    }
    const Context& context = *m_target.context;
    const CleanupDescriptor::Metadata entry = checkEntry(context);

    CleanupTraversalBudget firstProbeBudget = stageBudget();
    // Stays verified when the first probe is skipped, so merged() then reflects the second run
    // alone.
    Observation firstObservation = Observation::verified();
    // Policies that tolerate fresh data probe first and leave the age to the loop over the
    // snapshot. Under protected_ the entry's own date is tested instead, and its probe comes only
    // after the first snapshot.
    if (context.freshPolicy != Context::FreshPolicy::protected_) {
        firstObservation = probe(context, firstProbeBudget);
    } else if (youngerThan(entry.modifiedSeconds, m_target.minimumAge)) {
        // Without a probe first, so that a young entry costs no checker question.
        refuse(Reason::tooRecent, tooYoung);
    }

    CleanupTraversalBudget firstSnapshotBudget = stageBudget();
    overlapCheck(firstSnapshotBudget);
    const CleanupDescriptor::Snapshot first = snapshot(context, firstSnapshotBudget);

    bool fresh = false;
    // One young node decides for the whole target: a folder untouched for a month that holds a
    // file written a minute ago is refused, or counts as fresh if the recipe allows that. The
    // search stops there because further young nodes would change nothing.
    for (const auto& [path, node] : first.nodes) {
        if (youngerThan(node.metadata.modifiedSeconds, m_target.minimumAge)) {
            if (!context.allowsFresh) {
                refuse(Reason::tooRecent, tooYoung);
            }
            fresh = true;
            break;
        }
    }

    m_reporter->update(CleanupScanProgress::Phase::checkingActivity, m_target.url, m_target.category, false,
                       false, m_stop);
    CleanupTraversalBudget secondProbeBudget = stageBudget();
    // Runs under every policy, so no target passes without at least one probe, and it falls
    // between the two snapshots so that their comparison covers the time it takes.
    const Observation secondObservation = probe(context, secondProbeBudget);
    const MergedObservation observation = merged(firstObservation, secondObservation);
    m_reporter->update(CleanupScanProgress::Phase::checkingFiles, std::nullopt, std::nullopt, false, false,
                       m_stop);

    CleanupTraversalBudget secondSnapshotBudget = stageBudget();
    overlapCheck(secondSnapshotBudget);
    const CleanupDescriptor::Snapshot second = snapshot(context, secondSnapshotBudget);
    if (!second.matches(first)) {
        refuse(Reason::changed, changedDuringCheck);
    }

    // The snapshots match, so the first stands for both. A refusal is still possible here, for
    // fresh data under the protected_ policy.
    const Decision decision = decide(m_target, context, fresh, first, observation);
    // The size comes from the snapshot, so no measurement is passed. The outcome is partial only
    // if one of the probes was limited.
    return {candidate(m_target, std::nullopt, first, decision.eligibility, decision.reason), first,
            std::nullopt, observation.reason.has_value(), std::nullopt};
}

bool CleanupService::TargetEvaluation::shouldMeasureYoung() const {
    // A sensitive path is not examined even for its size, and without a context that question
    // cannot be answered.
    if (!m_target.context || m_target.context->sensitivePath(m_target.url)) {
        return false;
    }
    try {
        // A young folder is not walked: its size would cost the walk the age test saved.
        return !CleanupDescriptor::entryMetadata(m_target.url).isDirectory();
    } catch (const std::exception&) {
        // Unreadable now: the item is refused as it stands, without a size.
        return false;
    }
}

CleanupService::TargetOutcome CleanupService::TargetEvaluation::refusal(const std::exception& error) const {
    const auto* decision = dynamic_cast<const CleanupDecisionError*>(&error);
    const bool cancelled = dynamic_cast<const CancellationError*>(&error) != nullptr;
    // Errors that carry no decision reason, such as those from refuseUnsafe, are reported as
    // unsafeFilesystem.
    Reason reason = decision ? decision->reason() : Reason::unsafeFilesystem;
    std::optional<URL> protectedDescendant;
    if (decision && decision->metadataProtection() &&
        decision->metadataProtection()->kind == CleanupMetadataProtection::Kind::hardLink) {
        protectedDescendant = decision->metadataProtection()->url;
    }
    std::optional<URL> denied = CleanupAccessError::path(error, m_target.url);
    Eligibility eligibility = Eligibility::protected_(error.what());
    // An access refusal overrides the reason found above and makes the target unavailable instead
    // of protected. For a failed system call without a URL of its own, the target's URL is named
    // as the denied place.
    if (denied) {
        reason = Reason::accessDenied;
        eligibility = Eligibility::unavailable(error.what());
    }

    std::optional<CleanupInventory::Measurement> measurement;
    // These refusals still show how much space is at stake. All others go without a size and are
    // spared the walk.
    const bool measured = reason == Reason::ownerActive || reason == Reason::openHandles ||
                          reason == Reason::enumerationLimit ||
                          (reason == Reason::tooRecent && shouldMeasureYoung());
    if (measured && !cancelled) {
        measurement = m_service.measure(m_target.url, m_reporter, m_stop);
    }
    // Reaching the enumeration limit stays partial even if the later measurement completes,
    // because the check itself did not. An absent measurement adds nothing here: a plain refusal
    // by file flags is not partial.
    const bool partial = cancelled || reason == Reason::enumerationLimit || denied.has_value() ||
                         (measurement && measurement->isPartial);
    return {candidate(m_target, measurement, std::nullopt, eligibility, reason), std::nullopt,
            std::move(denied), partial, std::move(protectedDescendant)};
}

CleanupService::TargetOutcome
CleanupService::scanTarget(const CleanupRecipeTarget& target,
                           const std::vector<ApplicationRecord>& applications,
                           CleanupActivityChecking& checker, const ExclusionLoader& rules,
                           const std::shared_ptr<CleanupProgressReporter>& reporter, std::stop_token stop) {
    // The recreation note doubles as the text of the refusal, and the outcome is not partial
    // because nothing was attempted.
    if (target.measurementPolicy == CleanupRecipeTarget::MeasurementPolicy::skip) {
        // Decided by the catalog: no file-system access, no rule read.
        return {candidate(target, std::nullopt, std::nullopt, Eligibility::protected_(target.recreationNote),
                          target.decisionReason),
                std::nullopt, std::nullopt, false, std::nullopt};
    }
    TargetEvaluation evaluation(*this, target, applications, checker, rules, reporter, std::move(stop));
    try {
        // Every standard exception from the checks, cancellation included, becomes an outcome for
        // this one target, so the caller can go on with the next.
        return evaluation.evaluate();
    } catch (const std::exception& error) {
        return evaluation.refusal(error);
    }
}

CleanupCandidate CleanupService::candidate(const CleanupRecipeTarget& target,
                                           const std::optional<CleanupInventory::Measurement>& measurement,
                                           const std::optional<CleanupDescriptor::Snapshot>& snapshot,
                                           CleanupEligibility eligibility,
                                           std::optional<CleanupDecisionReason> reason) {
    std::optional<std::uint64_t> size;
    std::optional<Date> modifiedAt;
    bool sizeIsPartial = false;
    // A snapshot takes precedence over a measurement, and its size is not marked partial. With
    // neither, the item has no size and no date, as for a skipped target.
    if (snapshot) {
        size = snapshot->size;
        modifiedAt = snapshot->modifiedAt;
    } else if (measurement) {
        size = measurement->size;
        modifiedAt = measurement->modifiedAt;
        sizeIsPartial = measurement->isPartial;
    }
    // An owner name set by the catalog wins over the name in the application record; with neither,
    // it stays empty.
    std::optional<std::string> ownerName = target.ownerName;
    if (!ownerName && target.owner) {
        ownerName = target.owner->name;
    }
    // The item's URL is normalised lexically; its name stays as the catalog spelled it.
    CleanupCandidate item(target.url, target.category,
                          target.owner ? std::optional(target.owner->bundleIdentifier) : std::nullopt,
                          std::move(ownerName), size, sizeIsPartial, modifiedAt, target.recreationNote, false,
                          std::move(eligibility), reason);
    if (target.shownName) {
        item.name = *target.shownName;
    }
    // Remains kept because another process holds their files open are of a deletion
    // still under way.
    if (target.context && target.context->deletionRemains && reason == CleanupDecisionReason::openHandles) {
        item.name = CleanupDescriptor::remainsName(target.context->deletedName, true);
        item.recreationNote = std::string(texts::deletionInProgress);
    }
    return item;
}

} // namespace sorvel
