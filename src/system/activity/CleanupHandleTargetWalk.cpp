/*
 * Decides whether anything at or under a path is held open, by matching device and inode with a
 * sorted list and, on request, probing regular files with leases. walkHandleTarget checks the path
 * and hands it to a Walker, which opens one folder after another from "/" to the target's parent.
 * From there entry and folderVisit call each other down the tree. All of them write to one shared
 * findings record, and a held entry or an outcome other than finished makes every level return.
 */
#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/DirectoryEntries.hpp>
#include <platform/FileLease.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/activity/CleanupHandleTargetWalk.hpp>

namespace sorvel {

namespace {

using Identity = CleanupProbeParsing::HandleIdentity;
using Outcome = CleanupTargetFindings::Outcome;

// O_NOFOLLOW refuses a link only in the last component of a name. Since folders are opened one
// component at a time, that covers the whole path. O_DIRECTORY refuses anything that is not a
// folder.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Deeper trees are not walked: their answer is doubt.
constexpr std::size_t maximumDepth = 256;
// The clock is read once per this many entries.
constexpr std::size_t entriesPerClockRead = 256;

UniqueFd openFolderAt(int directory, const char* name) {
    return UniqueFd(platform::retryOnInterrupt([&] { return ::openat(directory, name, folderFlags); }));
}

bool statusOf(int fd, struct stat& record) {
    return ::fstat(fd, &record) == 0;
}

// DT_UNKNOWN here means a FIFO, a socket or a device, not a missing answer; entry relies on that
// after it has read the status itself.
unsigned char typeOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return DT_DIR;
    }
    if (S_ISREG(mode)) {
        return DT_REG;
    }
    if (S_ISLNK(mode)) {
        return DT_LNK;
    }
    return DT_UNKNOWN;
}

// Good for one walk: the findings and the entry count are not reset. It keeps references to the
// identities, limits and stop token, so these must outlive it.
class Walker {
public:
    Walker(const std::vector<Identity>& identities, bool proveFiles, const CleanupTargetWalkLimits& limits,
           const std::stop_token& stop)
        : m_identities(identities), m_proveFiles(proveFiles), m_limits(limits), m_stop(stop),
          m_user(::getuid()) {}

    CleanupTargetFindings walk(const std::string& path) {
        UniqueFd folder(platform::retryOnInterrupt([] { return ::open("/", folderFlags); }));
        struct stat record {};
        if (!folder || !statusOf(folder.get(), record)) {
            return unsafe();
        }
        noteAncestor(record);
        std::vector<std::string> components;
        // Splits after the leading slash and drops empty parts: "/a//b/" gives "a" and "b". The
        // path "/" gives none, and the root is then visited as the target.
        std::size_t start = 1;
        while (start < path.size()) {
            const auto end = std::min(path.find('/', start), path.size());
            if (end > start) {
                components.push_back(path.substr(start, end - start));
            }
            start = end + 1;
        }
        if (components.empty()) {
            folderVisit(folder.get(), record, 0);
            return m_findings;
        }
        // Stops at the target's parent: for "/home/u/x" it opens "home" and "u" and leaves "x" to
        // entry, because the target need not be a folder.
        for (std::size_t index = 0; index + 1 < components.size(); ++index) {
            UniqueFd next = openFolderAt(folder.get(), components[index].c_str());
            if (!next || !statusOf(next.get(), record)) {
                return unsafe();
            }
            noteAncestor(record);
            folder = std::move(next);
        }
        if (!statusOf(folder.get(), record)) {
            return unsafe();
        }
        const std::string& last = components.back();
        struct stat target {};
        if (::fstatat(folder.get(), last.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
            return unsafe();
        }
        entry(folder.get(), record.st_dev, last, target.st_ino, typeOf(target.st_mode), 0);
        return m_findings;
    }

private:
    CleanupTargetFindings unsafe() {
        m_findings.outcome = Outcome::unsafe;
        return m_findings;
    }

    bool stopped() const { return m_findings.held || m_findings.outcome != Outcome::finished; }

    // Only the execute bits for group and others count, as they grant passage through a folder:
    // 0700 and 0744 qualify, 0750 and 0711 do not. One such folder is enough, so the flag is not
    // cleared again.
    void noteAncestor(const struct stat& folder) {
        if (folder.st_uid == m_user && (folder.st_mode & (S_IXGRP | S_IXOTH)) == 0) {
            m_findings.privateAncestor = true;
        }
    }

    // The binary search gives right answers only if the identities are sorted by their own
    // comparison.
    void noteIdentity(std::uint64_t device, std::uint64_t inode) {
        if (std::ranges::binary_search(m_identities, Identity{device, inode})) {
            m_findings.held = true;
        }
    }

    // A socket's file is also matched by its inode alone (anySocketDevice).
    void noteSocket(std::uint64_t device, std::uint64_t inode) {
        m_findings.holdsSocket = true;
        noteIdentity(device, inode);
        noteIdentity(CleanupProbeParsing::anySocketDevice, inode);
    }

    // Counts the entry as well as checking it, so it must run once per entry. With a maximum of
    // 1000, entry 1001 ends the walk. The clock is read at entries 256, 512 and so on. A stop
    // request also ends as `limited`, without an exception.
    bool withinLimits() {
        if (m_stop.stop_requested() || ++m_entries > m_limits.maximumEntries ||
            (m_entries % entriesPerClockRead == 0 && m_limits.now() >= m_limits.deadline)) {
            m_findings.outcome = Outcome::limited;
            return false;
        }
        return true;
    }

    // Asks once per device, through the first folder met there, and reuses the answer for every
    // later file on it.
    bool leasesCount(int folder, std::uint64_t device) {
        const auto known = m_counting.find(device);
        if (known != m_counting.end()) {
            return known->second;
        }
        const bool counting = platform::leasesCountEveryOpener(folder);
        m_counting.emplace(device, counting);
        return counting;
    }

    // One entry of `folder` (on `device`), `depth` levels below the target, of the
    // type the listing gave.
    void entry(int folder, std::uint64_t device, const std::string& name, std::uint64_t inode,
               unsigned char type, std::size_t depth) {
        if (!withinLimits()) {
            return;
        }
        if (type == DT_UNKNOWN) {
            struct stat record {};
            if (::fstatat(folder, name.c_str(), &record, AT_SYMLINK_NOFOLLOW) != 0) {
                // ENOENT means the entry vanished after it was listed, so nothing is left to
                // examine; any other error leaves it in doubt.
                if (errno != ENOENT) {
                    m_findings.unleasable = true;
                }
                return;
            }
            inode = record.st_ino;
            type = typeOf(record.st_mode);
            if (type == DT_UNKNOWN) {
                // A FIFO, a socket or a device: held open only as the lister sees (a
                // socket by the file the kernel says it is bound at).
                if (S_ISSOCK(record.st_mode)) {
                    noteSocket(device, inode);
                } else {
                    noteIdentity(device, inode);
                }
                m_findings.unleasable = true;
                return;
            }
        }
        noteIdentity(device, inode);
        switch (type) {
        case DT_DIR: {
            UniqueFd child = openFolderAt(folder, name.c_str());
            struct stat record {};
            if (!child || !statusOf(child.get(), record)) {
                // A folder that vanished since the listing is passed over. Any other failure, such
                // as denied access or a link now in its place, ends the walk, because what lies
                // below stays unseen.
                if (errno != ENOENT) {
                    m_findings.outcome = Outcome::unsafe;
                }
                return;
            }
            folderVisit(child.get(), record, depth);
            return;
        }
        case DT_REG:
            if (m_proveFiles) {
                proveFile(folder, device, name, inode);
            }
            return;
        case DT_LNK:
            // A link is never held open: opening it opens what it names.
            return;
        case DT_SOCK:
            noteSocket(device, inode);
            m_findings.unleasable = true;
            return;
        default:
            m_findings.unleasable = true;
            return;
        }
    }

    void proveFile(int folder, std::uint64_t device, const std::string& name, std::uint64_t inode) {
        // Asked before the probe, since a lease that misses some openers proves nothing. An
        // unproven file does not stop the walk: a later entry may still be found held.
        if (!leasesCount(folder, device)) {
            m_findings.unprovenFile = true;
            return;
        }
        switch (platform::probeWriteLease(folder, name.c_str(), device, inode).answer) {
        case platform::LeaseAnswer::unopened:
        case platform::LeaseAnswer::gone:
            return;
        case platform::LeaseAnswer::open:
            m_findings.held = true;
            return;
        case platform::LeaseAnswer::unproven:
            m_findings.unprovenFile = true;
            return;
        }
    }

    // A folder `depth` levels below the target (the target itself at 0).
    void folderVisit(int folder, const struct stat& record, std::size_t depth) {
        // Matched again by the opened folder's own status: at a mount point its device and inode
        // differ from those the parent's listing gives.
        noteIdentity(record.st_dev, record.st_ino);
        // Folders further down are left out, because a closed folder inside the target does not
        // shield its siblings.
        if (depth == 0) {
            noteAncestor(record);
        }
        m_findings.holdsFolder = true;
        if (record.st_uid != m_user) {
            m_findings.foreignFolder = true;
        }
        if (stopped()) {
            return;
        }
        // A folder at level 256 is still matched and noted, but not listed, so even an empty one
        // ends the walk as `limited`.
        if (depth >= maximumDepth) {
            m_findings.outcome = Outcome::limited;
            return;
        }
        // Siblings at one depth reuse a buffer one after another, while the listings of the outer
        // levels are still reading theirs.
        if (m_buffers.size() <= depth) {
            m_buffers.resize(depth + 1);
        }
        try {
            platform::DirectoryEntries entries(folder, m_buffers[depth]);
            while (const auto listed = entries.nextRecord()) {
                // Following "." would visit the same folder again, and ".." would leave the
                // target.
                if (listed->name == "." || listed->name == "..") {
                    continue;
                }
                entry(folder, record.st_dev, std::string(listed->name), listed->inode, listed->type,
                      depth + 1);
                if (stopped()) {
                    return;
                }
            }
        } catch (const platform::SystemCallError&) {
            // A listing that broke off may have missed entries, so the outcome cannot stay
            // `finished`.
            m_findings.outcome = Outcome::unsafe;
        }
    }

    const std::vector<Identity>& m_identities;
    const bool m_proveFiles;
    const CleanupTargetWalkLimits& m_limits;
    const std::stop_token& m_stop;
    const uid_t m_user;
    CleanupTargetFindings m_findings;
    std::size_t m_entries = 0;
    std::map<std::uint64_t, bool> m_counting;
    // One listing buffer per level; a deque, so that adding a level keeps the outer
    // levels' buffers where their listings hold them.
    std::deque<std::vector<char>> m_buffers;
};

} // namespace

CleanupTargetFindings walkHandleTarget(const URL& target,
                                       const std::vector<CleanupProbeParsing::HandleIdentity>& identities,
                                       bool proveFiles, const CleanupTargetWalkLimits& limits,
                                       const std::stop_token& stop) {
    const std::string path = target.path();
    // The walk skips the first character as the slash, so a relative path would lose a letter. An
    // embedded NUL would cut a name short in the system calls and lead to another entry.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) {
        CleanupTargetFindings findings;
        findings.outcome = Outcome::unsafe;
        return findings;
    }
    return Walker(identities, proveFiles, limits, stop).walk(path);
}

} // namespace sorvel
