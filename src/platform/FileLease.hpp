#pragma once

// Stand-in for the kernel's answer that no process holds a file: a write lease.
// Linux grants one only when no other open file description of the inode exists
// anywhere (in any process of any user or namespace, in a memory mapping whose
// descriptor was closed, in a loop device or a descriptor in flight), so a granted
// lease proves the file unopened at that moment, and a refusal with EAGAIN proves it
// open. The lease is taken on a descriptor of our own, opened for reading without
// following a link and without blocking, and dropped at once by closing it.
//
// The count a lease rests on is the inode's own, so it proves nothing where one file
// can be reached through another inode: a stacked file system (an overlay, a FUSE
// mirror, an encrypted layer) or a network one. Only the local file systems named in
// FileLease.cpp count; elsewhere the answer is `unproven` before any lease is asked.
//
// While the lease is held (a few microseconds), a process that opens the file makes
// the kernel signal this one with SIGIO, whose default action ends the program. The
// first probe therefore sets SIGIO to be ignored when it still has its default
// action; a handler someone installed stays.

#include <cstdint>

namespace sorvel::platform {

enum class LeaseAnswer {
    // No one else holds the file.
    unopened,
    // Someone holds it: the lease was refused because of another opener.
    open,
    // Neither could be shown: not the expected regular file, not readable, not our
    // file to lease, or a file system without usable leases.
    unproven,
    // The name no longer exists: there is nothing left to hold.
    gone
};

struct LeaseProbe {
    LeaseAnswer answer = LeaseAnswer::unproven;
    // The errno behind an `unproven` or `gone` answer; 0 otherwise.
    int error = 0;
};

// Opens `name` in `directoryFd`, proves that it is the regular file `inode` on
// `device` (as a listing of the folder gave it), asks for a write lease and closes
// the descriptor. Four system calls; never blocks, never throws.
LeaseProbe probeWriteLease(int directoryFd, const char* name, std::uint64_t device, std::uint64_t inode) noexcept;

// Whether the file system holding `fd` is one whose leases count every opener.
bool leasesCountEveryOpener(int fd) noexcept;

} // namespace sorvel::platform
