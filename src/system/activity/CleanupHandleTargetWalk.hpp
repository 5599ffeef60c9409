#pragma once

// The target side of the open-file check: every entry at or under a target, walked
// through descriptors from "/" without following links, compared by device and
// inode with the files an inventory saw open (so that a file held through a bind
// mount, whose path the lister spells elsewhere, still counts; a socket by the file
// the kernel says it is bound at, whatever name it was bound or listed by), and,
// where the inventory could not read some process, each regular file proved by the
// kernel with a write lease (platform::probeWriteLease).
//
// What a lease cannot prove is reported, not guessed, and kept apart by kind:
// folders (held as a working directory or an open folder, which only the lister
// sees); entries that are neither folders, links nor regular files, or whose status
// cannot be read (a FIFO, a socket or a device carries data between processes
// while it is open); and regular files on a file system whose leases do not count
// every opener or that the kernel would not lease. Links are never held: opening
// one opens what it names. The walk also tells whether some folder at or under the
// target is another user's, and whether the target lies below a folder of the
// user's that is closed to group and others (mode & 0011 == 0, the target itself
// included): no other ordinary user's process can reach anything below one.
//
// Cost: per folder an open, a status read and its listing; per regular file nothing
// more than the listing gives, and four system calls where files are proved. Safe
// from any thread; holds descriptors only while it runs.

#include <cstdint>
#include <stop_token>
#include <vector>

#include <core/model/URL.hpp>
#include <core/progress/CleanupClock.hpp>
#include <system/activity/CleanupHandleParsing.hpp>

namespace sorvel {

struct CleanupTargetFindings {
    enum class Outcome {
        // Every entry was examined, or one was found held.
        finished,
        // The deadline or the entry limit came first.
        limited,
        // The target could not be walked safely (a link on the way, a folder that
        // cannot be opened).
        unsafe
    };

    Outcome outcome = Outcome::finished;
    // An entry is one of the open files, or a lease was refused for another opener.
    bool held = false;
    // The target is or holds a folder.
    bool holdsFolder = false;
    // The target is or holds a folder that is not the user's.
    bool foreignFolder = false;
    // The target is or holds an entry that is neither a folder, a link nor a regular
    // file, or one whose status could not be read.
    bool unleasable = false;
    // The target is or holds a socket (a walk that found one held may stop before).
    bool holdsSocket = false;
    // Some regular file could not be proved by a lease (only when files were proved).
    bool unprovenFile = false;
    // The target or one of its ancestors is a folder of the user's closed to group
    // and others.
    bool privateAncestor = false;
};

struct CleanupTargetWalkLimits {
    CleanupClock now;
    CleanupInstant deadline;
    std::size_t maximumEntries = 2'000'000;
};

// `target` is a canonical file URL; `identities` sorted. With `proveFiles`, each
// regular file is proved with a lease. Stops at the first held entry.
CleanupTargetFindings walkHandleTarget(const URL& target,
                                       const std::vector<CleanupProbeParsing::HandleIdentity>& identities,
                                       bool proveFiles, const CleanupTargetWalkLimits& limits,
                                       const std::stop_token& stop = {});

} // namespace sorvel
