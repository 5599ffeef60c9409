/*
 * Answers the in-use questions by matching the snapshot's stored fields against the asked folder,
 * owner or path. The cache, producer and open-file answers inspect the path first and stop with
 * doubt if that fails; the owner answer instead reads a proof of the application bundle before and
 * after judging the stored processes. Where a verified match is found it settles the question as
 * active, an unverified one is kept as doubt, and inactive is left for the case where neither
 * turned up.
 */
#include <algorithm>
#include <utility>

#include <core/policy/PathSpelling.hpp>
#include <system/activity/CleanupHandleAnswers.hpp>
#include <system/activity/CleanupHandleJudgement.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/activity/CleanupOwnerProcesses.hpp>
#include <system/activity/CleanupOwnerProof.hpp>
#include <system/activity/CleanupScanActivitySnapshot.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/MetadataPath.hpp>

namespace sorvel {

namespace {

CleanupProbeState unknownSnapshotState(std::string_view reason) {
    return CleanupProbeState::unknown(std::string(reason));
}

CleanupHandleObservation unavailableSnapshotHandles(std::string_view reason) {
    return CleanupHandleObservation::unavailable(std::string(reason));
}

std::string snapshotStandardizedPath(const URL& url) {
    return PathSpelling::lexicalURL(url).path();
}

} // namespace

CleanupProbeState
CleanupScanActivitySnapshot::cacheActivity(const URL& folder,
                                           const std::optional<std::string>& bundleIdentifier) {
    if (!MetadataPath::observation(folder)) {
        return unknownSnapshotState(texts::cachePathUnsafe);
    }
    // Without a bundle identifier there is no application to look for, so the answer is inactive
    // even when the application list is missing.
    if (!bundleIdentifier) {
        return CleanupProbeState::inactive();
    }
    if (!runningApplications) {
        return unknownSnapshotState(texts::cacheActivityUnavailable);
    }
    std::optional<UnverifiedProcess> doubt;
    for (const CleanupRunningApplication& application : *runningApplications) {
        // The stored entry is put back into the live listing's type, so that the same
        // mayBeApplication matching serves both kinds of answer.
        const RunningApplication listed{false, application.bundleIdentifier, application.url,
                                        application.unverified};
        if (!mayBeApplication(listed, *bundleIdentifier, std::nullopt)) {
            continue;
        }
        if (!application.unverified) {
            return CleanupProbeState::active();
        }
        // Only the first doubt is kept, and the loop goes on because a later verified match
        // outweighs it: an unverified match followed by a verified one gives active, the
        // unverified one alone gives unknown.
        doubt = doubt ? doubt : application.unverified;
    }
    return doubt ? CleanupProbeState::unknown(unverifiedProcessText(*doubt)) : CleanupProbeState::inactive();
}

// The folder only decides whether the question may be answered; the verdict itself belongs to the
// producer and is the same for every folder that passes.
CleanupProbeState CleanupScanActivitySnapshot::producerActivity(const URL& folder,
                                                                CleanupCacheProducer producer) {
    const auto observation = MetadataPath::observation(folder);
    if (!observation) {
        return unknownSnapshotState(texts::snapshotCacheFolderUnsafe);
    }
    if (!observation->isDirectory) {
        return unknownSnapshotState(texts::cacheFolderUnconfirmed);
    }
    const auto state = producerStates.find(producer);
    if (state == producerStates.end()) {
        return unknownSnapshotState(texts::buildProcessCheckUnavailable);
    }
    return state->second;
}

// A verified running application is enough for active, whatever else is missing. Inactive needs
// the application URL, the owner commands and the application list, plus two equal proofs and no
// doubt from either source.
CleanupProbeState CleanupScanActivitySnapshot::ownerActivity(const std::string& bundleIdentifier,
                                                             const std::optional<URL>& applicationURL) {
    std::optional<UnverifiedProcess> doubt;
    if (runningApplications) {
        for (const CleanupRunningApplication& application : *runningApplications) {
            const RunningApplication listed{false, application.bundleIdentifier, application.url,
                                            application.unverified};
            if (!mayBeApplication(listed, bundleIdentifier, applicationURL)) {
                continue;
            }
            if (!application.unverified) {
                return CleanupProbeState::active();
            }
            doubt = doubt ? doubt : application.unverified;
        }
    }
    // Checked after the loop so that a proven owner is still reported from incomplete evidence. A
    // doubt found in the loop gives way to this reason.
    if (!applicationURL || !ownerCommands || !runningApplications) {
        return unknownSnapshotState(texts::ownerInventoryIncomplete);
    }
    // The executable looked for among the processes comes from this proof's bytes, so the verdict
    // below holds only for the bundle as it was read here.
    const std::optional<CleanupOwnerProof::Proof> before =
        CleanupOwnerProof::readIfProvable(*applicationURL, bundleIdentifier);
    if (!before) {
        return unknownSnapshotState(texts::ownerUnconfirmed);
    }
    const CleanupOwnerProcesses::Verdict verdict = CleanupOwnerProcesses::judge(
        {*ownerCommands, unreadableProcesses}, snapshotStandardizedPath(*applicationURL),
        CleanupOwnerProcesses::executableOf(before->bytes));
    if (verdict.kind == CleanupOwnerProcesses::Verdict::Kind::incomplete) {
        return unknownSnapshotState(texts::ownerInventoryIncomplete);
    }
    if (betweenOwnerProofs) {
        betweenOwnerProofs();
    }
    const std::optional<CleanupOwnerProof::Proof> after =
        CleanupOwnerProof::readIfProvable(*applicationURL, bundleIdentifier);
    if (!after) {
        return unknownSnapshotState(texts::ownerUnconfirmed);
    }
    // A bundle replaced during the judgement would leave a verdict about the former executable, so
    // even an owner verdict is dropped when the proofs differ.
    if (*after != *before) {
        return unknownSnapshotState(texts::ownerChanged);
    }
    if (verdict.kind == CleanupOwnerProcesses::Verdict::Kind::owner) {
        return CleanupProbeState::active();
    }
    // A doubt from the application list takes precedence over the process the judgement names;
    // with neither, the owner is inactive.
    doubt = doubt ? doubt : verdict.process;
    return doubt ? CleanupProbeState::unknown(unverifiedProcessText(*doubt)) : CleanupProbeState::inactive();
}

CleanupHandleObservation CleanupScanActivitySnapshot::openHandleObservation(const URL& url) {
    const auto observation = MetadataPath::observation(url);
    if (!observation) {
        return unavailableSnapshotHandles(texts::handlePathUnsafe);
    }
    const URL& target = observation->canonicalURL;
    // Without a complete inventory, the paths a failed one saw before it stopped take its place.
    // They can prove use but not its absence.
    CleanupHandleEvidence evidence{handlePaths ? *handlePaths : positiveHandlePaths, handleIdentities,
                                   uncertainHandleNames, unexaminedHandleMounts, unresolvedHandleSockets};
    try {
        // Comes before the check for a missing inventory, because an open path that was seen
        // proves use even if the listing later failed.
        if (CleanupProbeParsing::handleState(evidence.paths, target).kind ==
            CleanupProbeState::Kind::active) {
            return CleanupHandleObservation::active();
        }
    } catch (const std::exception&) {
        return unavailableSnapshotHandles(texts::handlePathUnsafe);
    }
    // Neither paths nor a failure means there is no inventory to judge. A failed inventory passes
    // on, and its failure goes to judgeHandleTarget as a gap.
    if (!handlePaths && !handleFailure) {
        return unavailableSnapshotHandles(texts::handleInventoryMissing);
    }
    // Answers true when cache use cannot be ruled out: the process has a producer tool's name, the
    // application list is missing, or the list holds an unverified entry with its pid. With the
    // list present, pid 77 with no tool name and no such entry gives false.
    const CleanupMayUseCaches mayUseCaches = [this](const CleanupUnreadProcess& process) {
        if (namesProducerTool(process.names) || !runningApplications) {
            return true;
        }
        return std::ranges::any_of(*runningApplications, [&](const CleanupRunningApplication& application) {
            return application.unverified && application.unverified->pid == process.pid;
        });
    };
    return judgeHandleTarget(target, evidence, {handleFailure, unreadHandleProcesses}, mayUseCaches,
                             texts::handlePathUnsafe, now);
}

// Derived from the full observation, so the two forms of the question cannot disagree.
CleanupProbeState CleanupScanActivitySnapshot::openHandles(const URL& url) {
    return probeState(openHandleObservation(url));
}

} // namespace sorvel
