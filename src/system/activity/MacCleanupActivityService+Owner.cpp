/*
 * Decides whether the application with a given bundle identifier is running, from two sources: the
 * running-application listing and a process listing made by a command. A certain match in either
 * gives active at once, and a source that fails or is incomplete gives unknown. Inactive needs
 * both sources clear and the same proof of the application before and after the process listing. A
 * process that cannot be verified is carried along as a doubt, which blocks inactive at the end
 * but never hides a certain match.
 */
#include <core/policy/PathSpelling.hpp>
#include <system/activity/CleanupOwnerProcesses.hpp>
#include <system/activity/CleanupOwnerProof.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/commands/ProcessListCommands.hpp>

namespace sorvel {

namespace {

std::string ownerStandardizedPath(const URL& url) {
    return PathSpelling::lexicalURL(url).path();
}

} // namespace

CleanupProbeState MacCleanupActivityService::ownerActivity(const std::string& bundleIdentifier,
                                                           const std::optional<URL>& applicationURL) {
    return ownerActivity(bundleIdentifier, applicationURL, {});
}

CleanupProbeState MacCleanupActivityService::ownerActivity(const std::string& bundleIdentifier,
                                                           const std::optional<URL>& applicationURL,
                                                           std::stop_token stop) {
    // Empty when no application URL was given. It is dereferenced only after that case has
    // returned.
    const std::optional<std::string> wantedPath =
        applicationURL ? std::optional(ownerStandardizedPath(*applicationURL)) : std::nullopt;
    std::vector<RunningApplication> applications;
    try {
        applications = m_applications->runningApplications();
    } catch (const std::exception&) {
        return CleanupProbeState::unknown(std::string(texts::processInventoryUnavailable));
    }
    std::optional<UnverifiedProcess> doubt;
    for (const RunningApplication& application : applications) {
        if (application.isTerminated || !mayBeApplication(application, bundleIdentifier, applicationURL)) {
            continue;
        }
        if (!application.unverified) {
            return CleanupProbeState::active();
        }
        // The first doubt is kept and the loop goes on, because a later entry may be certain: an
        // unverified entry followed by a verified one still gives active.
        doubt = doubt ? doubt : application.unverified;
    }
    // Without a URL there is no bundle to prove and no path to compare, so finding no match cannot
    // become inactive. This reason also replaces any doubt found above.
    if (!applicationURL) {
        return CleanupProbeState::unknown(std::string(texts::ownerPathUnconfirmed));
    }

    // First half of a pair of readings around the process listing. Its bytes also name the
    // executable that judge compares with the listing.
    const std::optional<CleanupOwnerProof::Proof> before =
        CleanupOwnerProof::readIfProvable(*applicationURL, bundleIdentifier);
    if (!before) {
        return CleanupProbeState::unknown(std::string(texts::processInventoryUnavailable));
    }
    WorkspaceCommandResult result;
    try {
        const ProcessListCommand command = ProcessListCommands::owners();
        result = m_runner->run(command.executable, command.arguments, ProcessListCommands::timeoutSeconds,
                               ProcessListCommands::outputLimit, std::move(stop));
    } catch (const std::exception&) {
        return CleanupProbeState::unknown(std::string(texts::processInventoryUnavailable));
    }
    CleanupOwnerProcesses::Listing listing;
    try {
        listing = CleanupOwnerProcesses::read(result);
    } catch (const std::exception&) {
        return CleanupProbeState::unknown(std::string(texts::processInventoryIncomplete));
    }
    const CleanupOwnerProcesses::Verdict verdict =
        CleanupOwnerProcesses::judge(listing, *wantedPath, CleanupOwnerProcesses::executableOf(before->bytes));
    switch (verdict.kind) {
    case CleanupOwnerProcesses::Verdict::Kind::owner:
        return CleanupProbeState::active();
    case CleanupOwnerProcesses::Verdict::Kind::incomplete:
        return CleanupProbeState::unknown(std::string(texts::processInventoryIncomplete));
    case CleanupOwnerProcesses::Verdict::Kind::unverified:
        // A doubt from the application listing takes precedence over this one, so the final text
        // names the process met first.
        doubt = doubt ? doubt : verdict.process;
        break;
    case CleanupOwnerProcesses::Verdict::Kind::noOwner:
        break;
    }

    const std::optional<CleanupOwnerProof::Proof> after =
        CleanupOwnerProof::readIfProvable(*applicationURL, bundleIdentifier);
    if (!after) {
        return CleanupProbeState::unknown(std::string(texts::processInventoryUnavailable));
    }
    // The verdict was judged against the executable named by the first reading. If the application
    // changed meanwhile, a clear listing says nothing about the present one.
    if (*after != *before) {
        return CleanupProbeState::unknown(std::string(texts::ownerChanged));
    }
    if (doubt) {
        return CleanupProbeState::unknown(unverifiedProcessText(*doubt));
    }
    return CleanupProbeState::inactive();
}

} // namespace sorvel
