#include <algorithm>
#include <utility>

#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/UnicodeScalars.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/service/CleanupService.hpp>

namespace sorvel {

namespace {

using Kind = CleanupRecipeContext::Kind;

[[noreturn]] void refuseProbe(CleanupDecisionReason reason, std::string_view message) {
    throw CleanupDecisionError(reason, std::string(message));
}

// `inactive` passes; `active` is refused with `activeReason` and the checker's own
// reason where it says more (which program holds an installer, which device it is
// attached to), else `activeText`; `unknown` with the checker's own reason and
// `unknownReason`.
void requireInactive(const CleanupProbeState& state, std::string_view activeText,
                     CleanupDecisionReason activeReason = CleanupDecisionReason::ownerActive,
                     CleanupDecisionReason unknownReason = CleanupDecisionReason::ownerActivityUnknown) {
    switch (state.kind) {
    case CleanupProbeState::Kind::inactive:
        return;
    case CleanupProbeState::Kind::active:
        refuseProbe(activeReason, state.reason.empty() ? activeText : std::string_view(state.reason));
    case CleanupProbeState::Kind::unknown:
        refuseProbe(unknownReason, state.reason);
    }
    std::unreachable();
}

// "Есть открытые файлы: /home/u/Downloads/Setup.dmg", for an installer: the refusal of a
// plan of several names which one. A control or format character in the path (a line
// break, a direction override) is shown as U+FFFD, so that it cannot rearrange the text.
std::string openFilesOf(const URL& file) {
    const std::string path = unicode::replacingInvalidUTF8(file.path());
    std::u32string scalars = unicode::scalars(path).value_or(std::u32string());
    std::ranges::replace_if(scalars, unicode::isControl, U'\uFFFD');
    return std::string(texts::openFilesFound) + ": " + unicode::encoded(scalars);
}

} // namespace

CleanupService::ProbeObservation
CleanupService::probes(const CleanupCandidate& candidate, ExclusionScope scope,
                       const std::vector<ApplicationRecord>& applications,
                       const std::optional<CleanupRecipeContext>& context, CleanupTraversalBudget* budget,
                       CleanupActivityChecking* checker, std::optional<HandlePermission> handlePermission,
                       const std::optional<std::vector<ExclusionRule>>& exclusionRules,
                       const ExclusionLoader& rulesLoader, std::stop_token stop) {
    CleanupActivityChecking& ask = checker ? *checker : *m_activity;
    const auto checkpoint = [budget] {
        if (budget) {
            budget->checkpoint();
        }
    };
    const bool artifact = context && context->kind == Kind::projectArtifact;
    const bool remains = context && context->deletionRemains;

    exclusionGuard(candidate.url, scope, false, exclusionRules, rulesLoader);
    checkpoint();

    if (artifact) {
        worktreeExclusionGuard(*context, exclusionRules, rulesLoader);
        // Always the service's own checker: a scan snapshot may not answer for git.
        const CleanupProbeState provenance = m_activity->worktreeArtifactProvenance(context->root, stop);
        switch (provenance.kind) {
        case CleanupProbeState::Kind::inactive:
            break;
        case CleanupProbeState::Kind::active:
            refuseProbe(CleanupDecisionReason::unsafeFilesystem, texts::artifactTrackedByGit);
        case CleanupProbeState::Kind::unknown:
            refuseProbe(CleanupDecisionReason::unsafeFilesystem, provenance.reason);
        }
    }

    // Tracked by git, or git cannot tell: what the folder is for is not confirmed.
    // What a stopped deletion left is no project's artifact, here and below: the user
    // chose to delete what it holds.
    if (scope == ExclusionScope::projects && !remains &&
        ask.projectProvenance(candidate.url, stop).kind != CleanupProbeState::Kind::inactive) {
        refuseProbe(CleanupDecisionReason::unsupportedRecipe, texts::projectProvenanceRefused);
    }
    checkpoint();

    if (artifact || remains) {
        // A worktree artifact's use, and that of what a stopped deletion left, is the
        // open-handle rung's question alone.
    } else if (context && context->producer) {
        exclusionGuard(context->root, scope, true, exclusionRules, rulesLoader);
        requireInactive(ask.producerActivity(context->root, *context->producer, stop), texts::producerInUse);
    } else if (candidate.ownerBundleIdentifier) {
        const ApplicationRecord* owner = nullptr;
        int matching = 0;
        for (const ApplicationRecord& application : applications) {
            if (application.bundleIdentifier == *candidate.ownerBundleIdentifier) {
                owner = &application;
                ++matching;
            }
        }
        if (matching != 1) {
            refuseProbe(CleanupDecisionReason::unknownOwner, texts::ownerAmbiguous);
        }
        requireInactive(ask.ownerActivity(*candidate.ownerBundleIdentifier, owner->url, stop),
                        texts::ownerInUse);
    } else if (context && (context->kind == Kind::browserCache || context->kind == Kind::codex ||
                           context->kind == Kind::userCache)) {
        const std::optional<std::string> owner =
            context->owner.empty() ? std::nullopt : std::optional<std::string>(context->owner);
        requireInactive(ask.cacheActivity(candidate.url, owner, stop), texts::cacheInUse);
    } else {
        // A chosen folder's item is in use through its files (or, for an installer, as
        // an attached image), never through an application: its reasons are the
        // open-file check's.
        const bool chosenFolder = scope != ExclusionScope::clean;
        requireInactive(ask.manualActivity(candidate.url, scope, stop), texts::fileInUse,
                        chosenFolder ? CleanupDecisionReason::openHandles
                                     : CleanupDecisionReason::ownerActive,
                        chosenFolder ? CleanupDecisionReason::handlesUnknown
                                     : CleanupDecisionReason::ownerActivityUnknown);
    }
    checkpoint();

    const URL watched = artifact                         ? context->root.deletingLastPathComponent()
                        : (context && context->producer) ? context->root
                                                         : candidate.url;
    const CleanupHandleObservation handles = ask.openHandleObservation(watched, stop);
    // Doubt is tolerated only for a fixed target whose recipe accepts it and whose
    // item was given a permission.
    const bool tolerant = scope == ExclusionScope::clean && context &&
                          context->handlePolicy != CleanupRecipeContext::HandlePolicy::strict;
    std::optional<ProbeObservation> observation;
    switch (handles.kind) {
    case CleanupHandleObservation::Kind::inactive:
        observation = ProbeObservation::verified();
        break;
    case CleanupHandleObservation::Kind::active:
        // An installer is named, so that a plan of several refused as a whole says which;
        // what a stopped deletion left is named by its own row.
        refuseProbe(CleanupDecisionReason::openHandles, scope == ExclusionScope::installers && !remains
                                                            ? openFilesOf(candidate.url)
                                                            : std::string(texts::openFilesFound));
    case CleanupHandleObservation::Kind::unavailable:
        if (!tolerant ||
            (handlePermission != HandlePermission::scan && handlePermission != HandlePermission::manual)) {
            refuseProbe(CleanupDecisionReason::handlesUnknown, handles.reason);
        }
        observation = ProbeObservation::limited(handles.reason);
        break;
    case CleanupHandleObservation::Kind::unresolvedVnode:
        if (!tolerant || !handlePermission) {
            refuseProbe(CleanupDecisionReason::unresolvedVnode, handles.reason);
        }
        observation = *handlePermission == HandlePermission::manual
                          ? ProbeObservation::limited(handles.reason)
                          : ProbeObservation::unresolvedVnode();
        break;
    }
    checkpoint();

    // The rules may have changed while the checker was asked.
    exclusionGuard(candidate.url, scope, false, exclusionRules, rulesLoader);
    if (artifact) {
        worktreeExclusionGuard(*context, exclusionRules, rulesLoader);
    }

    if (scope == ExclusionScope::projects && !remains) {
        const std::optional<std::string> manifest = CleanupRecipes::manifest(candidate.url);
        if (!manifest ||
            !CleanupDescriptor::manifestExists(*manifest, candidate.url.deletingLastPathComponent())) {
            throw CoreError::unsafe(std::string(texts::manifestChanged));
        }
    }

    if (stop.stop_requested()) {
        throw CancellationError();
    }
    checkpoint();
    return *observation;
}

} // namespace sorvel
