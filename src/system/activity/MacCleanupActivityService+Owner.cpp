#include <core/model/UnicodeScalars.hpp>
#include <core/policy/PathSpelling.hpp>
#include <system/activity/CleanupOwnerProof.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/commands/ProcessListCommands.hpp>

namespace sorvel {

namespace {

std::string standardizedPath(const URL& url) {
    return PathSpelling::lexicalURL(url).path();
}

// One line of the listing without the blanks around it; absent for a line that is
// not text.
std::optional<std::string> trimmed(std::string_view line) {
    const auto scalars = unicode::scalars(line);
    if (!scalars) {
        return std::nullopt;
    }
    std::u32string_view text = *scalars;
    while (!text.empty() && unicode::isWhitespace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && unicode::isWhitespace(text.back())) {
        text.remove_suffix(1);
    }
    return unicode::encoded(text);
}

enum class ListingVerdict { owner, noOwner, doubt };

// The listing holds the executable path of every process. The owner runs when one
// of them lies inside the bundle folder. A "-" stands for an executable the system
// would not show: it may be the owner, so without a match the listing proves
// nothing.
ListingVerdict judgeListing(std::string_view output, const std::string& prefix) {
    bool doubt = false;
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = std::min(output.find('\n', start), output.size());
        const std::string_view raw = output.substr(start, end - start);
        start = end + 1;
        if (raw.empty()) {
            continue;
        }
        const std::optional<std::string> line = trimmed(raw);
        if (!line || line->empty() || !line->starts_with('/')) {
            doubt = true;
            continue;
        }
        if (line->starts_with(prefix)) {
            return ListingVerdict::owner;
        }
    }
    return doubt ? ListingVerdict::doubt : ListingVerdict::noOwner;
}

} // namespace

CleanupProbeState MacCleanupActivityService::ownerActivity(const std::string& bundleIdentifier,
                                                           const std::optional<URL>& applicationURL) {
    return ownerActivity(bundleIdentifier, applicationURL, {});
}

CleanupProbeState MacCleanupActivityService::ownerActivity(const std::string& bundleIdentifier,
                                                           const std::optional<URL>& applicationURL,
                                                           std::stop_token stop) {
    const std::optional<std::string> wantedPath =
        applicationURL ? std::optional(standardizedPath(*applicationURL)) : std::nullopt;
    std::vector<RunningApplication> applications;
    try {
        applications = m_applications->runningApplications();
    } catch (const std::exception&) {
        return CleanupProbeState::unknown(std::string(texts::processInventoryUnavailable));
    }
    for (const RunningApplication& application : applications) {
        if (application.isTerminated) {
            continue;
        }
        if (application.bundleIdentifier == bundleIdentifier) {
            return CleanupProbeState::active();
        }
        if (wantedPath && application.bundleURL && standardizedPath(*application.bundleURL) == *wantedPath) {
            return CleanupProbeState::active();
        }
    }
    if (!applicationURL) {
        return CleanupProbeState::unknown(std::string(texts::ownerPathUnconfirmed));
    }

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
    if (result.status != 0 || result.output.empty()) {
        return CleanupProbeState::unknown(std::string(texts::processInventoryIncomplete));
    }
    switch (judgeListing(result.output, *wantedPath + "/")) {
    case ListingVerdict::owner:
        return CleanupProbeState::active();
    case ListingVerdict::doubt:
        return CleanupProbeState::unknown(std::string(texts::processInventoryIncomplete));
    case ListingVerdict::noOwner:
        break;
    }

    const std::optional<CleanupOwnerProof::Proof> after =
        CleanupOwnerProof::readIfProvable(*applicationURL, bundleIdentifier);
    if (!after) {
        return CleanupProbeState::unknown(std::string(texts::processInventoryUnavailable));
    }
    if (*after != *before) {
        return CleanupProbeState::unknown(std::string(texts::ownerChanged));
    }
    return CleanupProbeState::inactive();
}

} // namespace sorvel
