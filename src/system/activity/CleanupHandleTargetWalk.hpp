#pragma once

// The target side of the open-file check: every entry at or under a target, walked
// through descriptors from "/" without following links, compared by device and
// inode with the files an inventory saw open (so that a file held through a bind
// mount, whose path the lister spells elsewhere, still counts), and, where the
// inventory could not read some process, each regular file proved by the kernel
// with a write lease (platform::probeWriteLease).
//
// What a lease cannot prove is reported, not guessed: folders (held as a working
// directory or an open folder, which only the lister sees), other entries that are
// not regular files, and regular files on a file system whose leases do not count
// every opener or that the kernel would not lease. The walk also tells whether the
// target lies below a folder of the user's that is closed to group and others
// (mode & 0011 == 0, the target itself included): no other ordinary user's process
// can reach anything below one.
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
    // The target is or holds a folder or another entry no lease can prove.
    bool unleasable = false;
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
