#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/Error.hpp>
#include <platform/KernelThreads.hpp>
#include <platform/ProcessEntry.hpp>
#include <platform/RunningApplications.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

// The kernel keeps this many bytes of a task name (TASK_COMM_LEN less its NUL).
constexpr std::size_t maximumTaskNameBytes = 15;

bool endsWithAppExtension(std::string_view name) {
    constexpr std::string_view extension = ".app";
    if (name.size() <= extension.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::ranges::equal(tail, extension, [](char left, char right) {
        return (left >= 'A' && left <= 'Z' ? static_cast<char>(left - 'A' + 'a') : left) == right;
    });
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

std::optional<pid_t> pidOf(std::string_view name) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || pid < 1) {
        return std::nullopt;
    }
    return pid;
}

// A process of the user whose executable cannot be read still counts, unless it has
// ended (a zombie has no executable), is gone by now, or is a kernel thread (root's
// own, which run no program).
bool unreadableButRunning(const ProcessEntry& process) {
    try {
        const char state = process.status().state;
        return state != 'Z' && state != 'X' && !isKernelThread(process.pid());
    } catch (const Error&) {
        return false;
    }
}

// What a process of the user that cannot be read says it is. Its name comes from the
// stat record and its first argument from the argument vector, both of which the
// kernel shows for a non-dumpable process too; a part that cannot be read stays
// empty.
UnreadableProcess describedUnreadable(const ProcessEntry& process) {
    UnreadableProcess described{process.pid(), {}, {}};
    try {
        described.commandName = process.status().name;
    } catch (const Error&) {
        // Unnamed: no name can then match.
    }
    try {
        described.firstArgument = process.firstArgument();
    } catch (const Error&) {
        // The same.
    }
    return described;
}

} // namespace

std::string bundlePathOf(const std::string& executable, const std::vector<std::string>& applicationRoots) {
    for (const std::string& given : applicationRoots) {
        const std::string root = withoutTrailingSlashes(given);
        const std::string prefix = root == "/" ? root : root + "/";
        if (root.empty() || !root.starts_with('/') || !executable.starts_with(prefix)) {
            continue;
        }
        std::size_t bundleEnd = std::string::npos;
        std::size_t start = prefix.size();
        while (start < executable.size()) {
            const auto slash = executable.find('/', start);
            if (slash == std::string::npos) {
                break; // the last component is the executable itself
            }
            if (endsWithAppExtension(std::string_view(executable).substr(start, slash - start))) {
                bundleEnd = slash;
            }
            start = slash + 1;
        }
        if (bundleEnd != std::string::npos) {
            return executable.substr(0, bundleEnd);
        }
    }
    return {};
}

BundleProcessListing listBundleProcesses(const std::vector<std::string>& applicationRoots) {
    BundleProcessListing listing;
    // A failed listing throws rather than ending early: a shortened list would hide
    // a running owner.
    const UniqueFd procFolder = openPath("/proc", O_RDONLY | O_DIRECTORY);
    DirectoryStream proc = DirectoryStream::over(procFolder.get());
    const uid_t user = ::getuid();
    while (const auto name = proc.next()) {
        const auto pid = pidOf(*name);
        if (!pid) {
            continue;
        }
        std::optional<ProcessEntry> entry;
        try {
            entry = ProcessEntry::open(*pid);
            if (entry->owner() != user && entry->realUser() != user) {
                continue;
            }
        } catch (const Error&) {
            // Gone between the listing and the read: not running.
            continue;
        }
        const auto executable = entry->executablePath();
        if (!executable) {
            if (unreadableButRunning(*entry)) {
                listing.unreadable.push_back(describedUnreadable(*entry));
            }
            continue;
        }
        std::string bundle = bundlePathOf(*executable, applicationRoots);
        if (bundle.empty()) {
            continue;
        }
        char state = '?';
        try {
            state = entry->status().state;
        } catch (const Error&) {
            // Gone between the listing and the read: not running.
            continue;
        }
        listing.processes.push_back({*pid, std::move(bundle), state == 'Z' || state == 'X'});
    }
    std::ranges::sort(listing.processes, {}, &RunningBundleProcess::pid);
    std::ranges::sort(listing.unreadable, {}, &UnreadableProcess::pid);
    return listing;
}

std::vector<RunningBundleProcess> runningBundleProcesses(const std::vector<std::string>& applicationRoots) {
    BundleProcessListing listing = listBundleProcesses(applicationRoots);
    if (!listing.unreadable.empty()) {
        // It may be any application: without it the list would be incomplete.
        throw SystemCallError("readlink", EACCES, "/proc/" + std::to_string(listing.unreadable.front().pid) + "/exe");
    }
    return std::move(listing.processes);
}

bool namesExecutable(const UnreadableProcess& process, std::string_view name) {
    if (name.empty()) {
        return false;
    }
    if (process.commandName == name ||
        (name.size() > maximumTaskNameBytes && process.commandName == name.substr(0, maximumTaskNameBytes))) {
        return true;
    }
    const std::string_view first = process.firstArgument;
    const auto slash = first.rfind('/');
    return (slash == std::string_view::npos ? first : first.substr(slash + 1)) == name;
}

} // namespace sorvel::platform
