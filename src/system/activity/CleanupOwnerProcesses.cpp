/*
 * Sorts one process listing into executable paths and processes that need a closer look, then
 * decides from both whether the owner is running. The read step consults /proc only for entries
 * without an absolute path, and judge works purely on what read collected. A definite owner
 * outranks an incomplete listing, which outranks a process that merely might be the owner.
 */
#include <cerrno>

#include <core/model/PropertyList.hpp>
#include <platform/ProcessEntry.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/CleanupOwnerProcesses.hpp>
#include <system/activity/CleanupProbeParsing.hpp>

namespace sorvel::CleanupOwnerProcesses {

namespace {

enum class Description { running, ended, unknown };

// What /proc says of a process the listing could not show, into `process`.
Description describe(std::int32_t pid, platform::UnreadableProcess& process) {
    try {
        const platform::ProcessEntry entry = platform::ProcessEntry::open(pid);
        const platform::ProcessEntry::Status status = entry.status();
        // A zombie or dead process still has its /proc entry but no longer executes anything, so
        // it cannot be the owner.
        if (status.state == 'Z' || status.state == 'X') {
            return Description::ended;
        }
        process = {pid, status.name, entry.firstArgument()};
        return Description::running;
    } catch (const platform::SystemCallError& error) {
        // ENOENT and ESRCH mean the process exited after the listing was taken; another error,
        // such as EACCES, leaves it undecided.
        return error.code() == ENOENT || error.code() == ESRCH ? Description::ended : Description::unknown;
    } catch (const Error&) {
        return Description::unknown;
    }
}

} // namespace

Listing read(const WorkspaceCommandResult& result) {
    Listing listing;
    for (auto& [pid, command] : CleanupProbeParsing::inventory(result, false)) {
        if (command.starts_with('/')) {
            listing.commands.push_back(std::move(command));
            continue;
        }
        platform::UnreadableProcess process;
        switch (describe(pid, process)) {
        case Description::running:
            listing.unreadable.push_back(std::move(process));
            break;
        case Description::ended:
            break;
        case Description::unknown:
            // The text without a leading slash is kept on purpose: judge recognises an undecided
            // process by it.
            listing.commands.push_back(std::move(command));
            break;
        }
    }
    return listing;
}

Verdict judge(const Listing& listing, const std::string& bundlePath, const std::optional<std::string>& executable) {
    // The trailing slash keeps siblings apart: "/Apps/A.app/" does not match "/Apps/A.app2/run".
    const std::string prefix = bundlePath + "/";
    bool incomplete = false;
    for (const std::string& command : listing.commands) {
        if (command.starts_with(prefix)) {
            return {Verdict::Kind::owner, std::nullopt};
        }
        // Only remembered here, because a later command may still lie inside the bundle and settle
        // the question.
        incomplete = incomplete || !command.starts_with('/');
    }
    if (incomplete) {
        return {Verdict::Kind::incomplete, std::nullopt};
    }
    for (const platform::UnreadableProcess& process : listing.unreadable) {
        if (!executable || platform::namesExecutable(process, *executable)) {
            return {Verdict::Kind::unverified,
                    UnverifiedProcess{process.pid, SystemRunningApplications::processName(process)}};
        }
    }
    return {Verdict::Kind::noOwner, std::nullopt};
}

std::optional<std::string> executableOf(const std::string& listBytes) {
    try {
        return PropertyList::parseDictionary(listBytes).string("CFBundleExecutable");
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace sorvel::CleanupOwnerProcesses
