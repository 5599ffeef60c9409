#pragma once

// Who holds a file open, where /proc lets this user see it: the processes whose
// descriptor tables this user may read (the user's own processes that did not make
// themselves non-dumpable; every process, for root), every task's table
// (platform::ProcessDescriptorTable), each descriptor examined through its link, so
// that the device and inode are those of the open file itself, as the kernel holds
// them (a file system that stopped answering is not asked). This program's own
// process is left out, as the open-file check leaves it out.
//
// It names holders for the user; it proves nothing unheld: another user's process, a
// non-dumpable one, a memory mapping whose descriptor was closed and a loop device
// are not seen. Processes that end or cannot be read meanwhile are passed over. Safe
// from any thread; reads the process's folder once per process (its tasks'
// descriptors, and /proc/<pid>/comm of a holder).

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace sorvel {

struct CleanupFileOpener {
    std::int32_t pid = 0;
    // The kernel's task name, at most 15 bytes, as the process gave it.
    std::string name;

    bool operator==(const CleanupFileOpener&) const = default;
};

// The processes seen holding the regular file `inode` on `device` open, in ascending
// pid order, at most `limit` of them (one more is looked for, so that the caller can
// tell there are others: `limit` + 1 at most are returned). A stop ends the search
// with what it found.
std::vector<CleanupFileOpener> fileOpeners(std::uint64_t device, std::uint64_t inode, std::size_t limit,
                                           const std::stop_token& stop = {});

} // namespace sorvel
