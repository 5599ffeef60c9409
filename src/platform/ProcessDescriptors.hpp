#pragma once

// Stand-in for the kernel's per-process descriptor listings that other systems hand
// out by pid: here they are the folders of /proc/<pid>. The table opens /proc/<pid>
// once and reads everything through that descriptor, so that once the process is
// reaped every read fails instead of reading a newcomer with the same pid (the
// caller still brackets its reads with two identity readings).
//
// A process's descriptors are the union of every task's table
// (/proc/<pid>/task/*/fd): threads normally share one table, but a thread may own
// its own. Each entry is examined through its link, so its device, inode, mount id
// and type are those of the open file itself.
//
// There are no ports that carry a file from one process to another here; what else
// keeps a file in use without a descriptor is a file-backed memory mapping, read
// from /proc/<pid>/maps.
//
// Errors are SystemCallError(call, errno, path) or FileReadError::corruptFile.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

struct DescriptorRecord {
    // Files with a path: regular files, folders, devices, FIFOs, links.
    static constexpr std::uint32_t vnodeType = 1;
    static constexpr std::uint32_t socketType = 2;
    // Anything else: event, timer and other pseudo files.
    static constexpr std::uint32_t otherType = 0;

    std::int32_t descriptor = -1;
    std::uint32_t type = otherType;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t mountID = 0;

    auto operator<=>(const DescriptorRecord&) const = default;
};

class ProcessDescriptorTable {
public:
    // Opens /proc/<pid>. Throws SystemCallError("open", errno, path).
    static ProcessDescriptorTable open(pid_t pid);

    // Whether some task's working directory or root differs (device and inode) from
    // the process's own. A task that cannot be examined throws.
    bool hasThreadWorkingDirectory() const;

    // Every descriptor of every task, identical entries of tasks that share one
    // table counted once; two entries with one number mean tables that differ.
    std::vector<DescriptorRecord> descriptors() const;

    // The number of distinct descriptor numbers over every task.
    std::size_t descriptorCount() const;

    // readlink of /proc/<pid>/fd/<descriptor>: the link's length, or -1 and the errno.
    std::pair<std::int64_t, int> descriptorLinkStatus(std::int32_t descriptor) const;

    // The number of mappings of /proc/<pid>/maps that are backed by a file (inode
    // other than 0).
    std::size_t fileMappingCount() const;

private:
    explicit ProcessDescriptorTable(UniqueFd directory) : m_directory(std::move(directory)) {}

    UniqueFd m_directory;
};

// The identity (device, inode) of a process's mount namespace, read through
// /proc/<pid>/ns/mnt; absent when it cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> mountNamespace(pid_t pid) noexcept;
std::optional<std::pair<std::uint64_t, std::uint64_t>> ownMountNamespace() noexcept;

// Whether /proc shows every process of the machine: it belongs to the initial pid
// namespace (kernel thread 2 is visible) and is not mounted with hidepid (given as
// invisible, ptraceable, 2 or 4). False when that cannot be read.
bool allProcessesVisible() noexcept;

// Whether one line of /proc/self/mountinfo is a proc mount that hides processes.
bool mountInfoLineHidesProcesses(std::string_view line);

} // namespace sorvel::platform
