/*
 * Searches /proc for processes that hold one file open, matching descriptors by device and inode
 * together. The numeric folder names are first gathered into a list, then sorted, and each
 * process's descriptor table is examined in turn. Failures along the way shorten the result
 * instead of reaching the caller, so an empty list may also mean that nothing could be read.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/DirectoryEntries.hpp>
#include <platform/Error.hpp>
#include <platform/ProcessDescriptors.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/activity/CleanupFileOpeners.hpp>

namespace sorvel {

namespace {

constexpr int procFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::optional<std::int32_t> procEntryNumber(std::string_view name) {
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // The whole name must be a number: "12a" parses as 12 but stops before the end, "self" does
    // not parse, and a value beyond Int32 is an error. The sign test is needed because from_chars
    // accepts a minus.
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || number < 0) {
        return std::nullopt;
    }
    return number;
}

// Whether a descriptor of any task of the process holds the file.
bool descriptorsHold(std::int32_t pid, std::uint64_t device, std::uint64_t inode) {
    try {
        const auto table = platform::ProcessDescriptorTable::open(pid);
        return std::ranges::any_of(table.descriptors(), [&](const platform::DescriptorRecord& record) {
            return record.device == device && record.inode == inode;
        });
    } catch (const Error&) {
        // Another user's, a non-dumpable one, or one that ended: not seen.
        return false;
    }
}

// "tail\n" as the kernel writes a task's name; empty where it cannot be read.
std::string commandNameAt(int process) {
    const UniqueFd file(
        platform::retryOnInterrupt([&] { return ::openat(process, "comm", O_RDONLY | O_CLOEXEC); }));
    if (!file) {
        return {};
    }
    // Larger than a task name of 15 bytes with its newline, so one read is enough.
    std::array<char, 64> text{};
    const ssize_t read =
        platform::retryOnInterrupt([&] { return ::read(file.get(), text.data(), text.size()); });
    // A failed or empty read costs only the name; the caller still reports the pid.
    if (read <= 0) {
        return {};
    }
    std::string name(text.data(), static_cast<std::size_t>(read));
    if (name.ends_with('\n')) {
        name.pop_back();
    }
    return name;
}

} // namespace

std::vector<CleanupFileOpener> fileOpeners(std::uint64_t device, std::uint64_t inode, std::size_t limit,
                                           const std::stop_token& stop) {
    std::vector<CleanupFileOpener> openers;
    const UniqueFd proc(platform::retryOnInterrupt([] { return ::open("/proc", procFolderFlags); }));
    if (!proc) {
        return openers;
    }
    const std::int32_t self = ::getpid();
    std::vector<std::int32_t> pids;
    std::vector<char> buffer;
    try {
        platform::DirectoryEntries entries(proc.get(), buffer);
        while (const auto name = entries.next()) {
            if (const auto pid = procEntryNumber(*name); pid && *pid > 0 && *pid != self) {
                pids.push_back(*pid);
            }
        }
    } catch (const Error&) {
        // What was listed is looked at; the rest is not seen.
    }
    // Directory order is not relied on: sorting makes the lowest pids win when the limit cuts the
    // search short.
    std::ranges::sort(pids);
    for (const std::int32_t pid : pids) {
        // The test is "greater than", so with a limit of 3 the search goes on after the third
        // holder and ends after the fourth.
        if (stop.stop_requested() || openers.size() > limit) {
            break;
        }
        const std::string folder = std::to_string(pid);
        const UniqueFd process(platform::retryOnInterrupt(
            [&] { return ::openat(proc.get(), folder.c_str(), procFolderFlags); }));
        if (process && descriptorsHold(pid, device, inode)) {
            openers.push_back({pid, commandNameAt(process.get())});
        }
    }
    return openers;
}

} // namespace sorvel
