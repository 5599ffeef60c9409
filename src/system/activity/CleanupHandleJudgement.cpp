#include <chrono>

#include <core/model/RawValue.hpp>
#include <system/activity/CleanupHandleJudgement.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/activity/CleanupHandleTargetWalk.hpp>
#include <system/activity/CleanupProbeParsing.hpp>
#include <system/activity/RunningApplications.hpp>

namespace sorvel {

namespace {

using Failure = CleanupHandleProbeFailure;

constexpr std::chrono::seconds walkDuration{20};

CleanupHandleObservation unavailable(std::string_view reason) {
    return CleanupHandleObservation::unavailable(std::string(reason));
}

bool namesTool(std::string_view name) {
    for (const CleanupCacheProducer producer : EnumCases<CleanupCacheProducer>::all) {
        if (CleanupProbeParsing::executableBlocks(name, producer) ||
            CleanupProbeParsing::needsArguments(name, producer)) {
            return true;
        }
    }
    return false;
}

// The doubt an unread process leaves about what no lease proves; none where it
// cannot reach it or cannot be using it.
std::optional<std::string> unreachedDoubt(const CleanupUnreadProcess& process,
                                          const CleanupTargetFindings& findings,
                                          const CleanupMayUseCaches& mayUseCaches) {
    if (!process.isUsers) {
        // A folder of the user's that another user's process holds is its working
        // directory or a listing, not a cache it builds: deleting the folder leaves
        // that process a deleted working directory and takes nothing it writes (its
        // files are the leases' to prove). On Linux the user reads none of root's
        // processes, so counting them kept every folder of a home open to others. A
        // folder of another user's may be that user's process's own work.
        if ((!findings.unleasable && !findings.foreignFolder) || findings.privateAncestor) {
            return std::nullopt;
        }
        return process.failure.reason();
    }
    if (!process.dumpable) {
        if (mayUseCaches && !mayUseCaches(process)) {
            return std::nullopt;
        }
        return unverifiedProcessText({process.pid, SystemRunningApplications::processName(process.names)});
    }
    return process.failure.reason();
}

} // namespace

bool namesProducerTool(const platform::UnreadableProcess& process) {
    return (!process.commandName.empty() && namesTool(process.commandName)) ||
           (!process.firstArgument.empty() &&
            namesTool(CleanupProbeParsing::lastPathComponent(process.firstArgument)));
}

CleanupHandleObservation judgeHandleTarget(const URL& target, const CleanupHandleEvidence& evidence,
                                           const CleanupHandleGaps& gaps,
                                           const CleanupMayUseCaches& mayUseCaches,
                                           std::string_view unsafeText, const CleanupClock& now,
                                           const std::stop_token& stop) {
    const bool unread = !gaps.unreadProcesses.empty();
    if (gaps.failure && !unread) {
        if (gaps.failure->kind() == Failure::Kind::unresolvedVnode) {
            return CleanupHandleObservation::unresolvedVnode(gaps.failure->reason());
        }
        return unavailable(gaps.failure->reason());
    }
    const CleanupTargetWalkLimits limits{now, now() + walkDuration};
    const CleanupTargetFindings findings =
        walkHandleTarget(target, evidence.identities, unread, limits, stop);
    if (findings.held) {
        return CleanupHandleObservation::active();
    }
    switch (findings.outcome) {
    case CleanupTargetFindings::Outcome::finished:
        break;
    case CleanupTargetFindings::Outcome::limited:
        return unavailable(stop.stop_requested() ? Failure::cancellation().reason()
                                                 : Failure::timeout().reason());
    case CleanupTargetFindings::Outcome::unsafe:
        return unavailable(unsafeText);
    }
    if (evidence.unresolvedSockets && findings.holdsSocket) {
        return unavailable(texts::socketFilesUnknown);
    }
    const std::string form = CleanupProbeParsing::handlePathForm(target.path());
    for (const CleanupProbeParsing::UncertainHandleName& name : evidence.uncertainNames) {
        if (CleanupProbeParsing::mayLieIn(name, form)) {
            return unavailable(Failure::malformedInventory().reason());
        }
    }
    if (CleanupProbeParsing::touchesMount(evidence.unexaminedMounts, form)) {
        return unavailable(Failure::malformedInventory().reason());
    }
    if (!unread) {
        return CleanupHandleObservation::inactive();
    }
    if (findings.unprovenFile) {
        return unavailable(gaps.unreadProcesses.front().failure.reason());
    }
    if (findings.holdsFolder || findings.unleasable) {
        for (const CleanupUnreadProcess& process : gaps.unreadProcesses) {
            if (const auto doubt = unreachedDoubt(process, findings, mayUseCaches)) {
                return unavailable(*doubt);
            }
        }
    }
    return CleanupHandleObservation::inactive();
}

} // namespace sorvel
