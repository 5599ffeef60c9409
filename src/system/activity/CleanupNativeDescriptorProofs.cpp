/*
 * Vouches for one process at a time by sandwiching checks of its descriptors and mappings between
 * two readings of its identity. The native systems turn /proc reads into plain results: an
 * identity, a count or errno, or an inventory that is either complete or empty. The two proof
 * classes see them only through the reading interfaces, so the order of calls is theirs: identity,
 * descriptors, mappings, identity again. The proof for unresolved files also takes the inventory a
 * second time before that last identity. A check that does not hold ends the proof with a failure
 * naming its stage, and success returns the first identity.
 */
#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include <platform/FileReadError.hpp>
#include <platform/ProcessDescriptors.hpp>
#include <platform/ProcessEntry.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/CleanupNativeDescriptorProofs.hpp>

namespace sorvel {

namespace {

using Failure = CleanupHandleProbeFailure;
using Stage = CleanupHandleProbeFailure::DescriptorStage;

// The limit itself is refused: 65,535 records are accepted, while 65,536 give an incomplete
// inventory.
constexpr std::size_t maximumDescriptorRecords = 65'536;

// Builds the identity that both proofs compare before and after their checks. Failures leave as
// FileReadError: one already of that type passes unchanged, and other standard exceptions become
// the unknown error.
CleanupHandleProcessIdentity readIdentity(std::int32_t pid) {
    if (pid < 1) {
        throw platform::FileReadError::unknown();
    }
    try {
        const platform::ProcessEntry entry = platform::ProcessEntry::open(pid);
        const platform::ProcessEntry::Status status = entry.status();
        const std::optional<std::string> executable = entry.executablePath();
        // Without an absolute executable path there is no identity, because two readings that both
        // lack the path would otherwise compare as equal.
        if (status.pid != pid || !executable || !executable->starts_with('/')) {
            throw platform::FileReadError::unknown();
        }
        const bool threadFolders = platform::ProcessDescriptorTable::open(pid).hasThreadWorkingDirectory();
        return {static_cast<std::uint32_t>(pid), status.startedSeconds, status.startedMicroseconds,
                *executable, threadFolders};
    } catch (const platform::FileReadError&) {
        throw;
    } catch (const std::exception&) {
        throw platform::FileReadError::unknown();
    }
}

// Turns exceptions into a status, so that callers can tell a failed listing from an empty one: {0,
// 0} means nothing is held, {-1, errno} means nothing is known.
CleanupCallStatus readListingStatus(std::int32_t pid, CleanupDescriptorListing listing) {
    try {
        const auto table = platform::ProcessDescriptorTable::open(pid);
        const std::size_t count = listing == CleanupDescriptorListing::descriptors ? table.descriptorCount()
                                                                                   : table.fileMappingCount();
        return {static_cast<std::int64_t>(count), 0};
    } catch (const platform::SystemCallError& error) {
        // A failure must not carry error 0, which callers read as success, so EIO stands in for a
        // missing code.
        return {-1, error.code() != 0 ? error.code() : EIO};
    } catch (const std::exception&) {
        return {-1, EIO};
    }
}

// Expects sorted entries, where equal numbers are neighbours: 3, 5, 5 fails at index 2. Lists of
// no or one entry pass without a comparison.
void requireUniqueNumbers(const std::vector<CleanupNativeDescriptorEntry>& entries) {
    for (std::size_t index = 1; index < entries.size(); ++index) {
        if (entries[index].descriptor == entries[index - 1].descriptor) {
            throw Failure::descriptorProof(Stage::descriptorListError);
        }
    }
}

// Sorting a copy makes two inventories comparable with a plain inequality, whatever order their
// records came in. The descriptor is the first member compared, so this order also serves the
// check for duplicates.
std::vector<CleanupNativeDescriptorEntry> sortedEntries(const CleanupNativeDescriptorInventory& inventory) {
    if (!inventory.isComplete) {
        throw Failure::descriptorProof(Stage::descriptorListError);
    }
    std::vector<CleanupNativeDescriptorEntry> entries = inventory.entries;
    std::ranges::sort(entries);
    requireUniqueNumbers(entries);
    return entries;
}

} // namespace

CleanupHandleProcessIdentity CleanupNativeDescriptorSystem::identity(std::int32_t pid) {
    return readIdentity(pid);
}

CleanupCallStatus CleanupNativeDescriptorSystem::listingStatus(std::int32_t pid,
                                                               CleanupDescriptorListing listing) {
    return readListingStatus(pid, listing);
}

CleanupHandleProcessIdentity CleanupNativeVnodeSystem::identity(std::int32_t pid) {
    return readIdentity(pid);
}

CleanupCallStatus CleanupNativeVnodeSystem::listingStatus(std::int32_t pid,
                                                          CleanupDescriptorListing listing) {
    return readListingStatus(pid, listing);
}

// A standard exception gives the same incomplete inventory as an oversized table, so a partly
// filled list is not handed out; sortedEntries then refuses it.
CleanupNativeDescriptorInventory CleanupNativeVnodeSystem::descriptorInventory(std::int32_t pid) {
    try {
        CleanupNativeDescriptorInventory inventory;
        const auto records = platform::ProcessDescriptorTable::open(pid).descriptors();
        // A table this large is treated as unreadable rather than read in pieces.
        if (records.size() >= maximumDescriptorRecords) {
            return {};
        }
        for (const platform::DescriptorRecord& record : records) {
            inventory.entries.push_back(
                {record.descriptor, record.type, record.device, record.inode, record.mountID});
        }
        inventory.isComplete = true;
        return inventory;
    } catch (const std::exception&) {
        return {};
    }
}

// Answers both queries from one look at the descriptor's link. A failure is reported as result 0
// with the errno, not as -1, and unresolvedIdentity relies on that shape.
CleanupCallStatus CleanupNativeVnodeSystem::descriptorInfoStatus(std::int32_t pid, std::int32_t descriptor,
                                                                 CleanupDescriptorQuery query) {
    try {
        const auto table = platform::ProcessDescriptorTable::open(pid);
        const auto [length, error] = table.descriptorLinkStatus(descriptor);
        if (length < 0) {
            return {0, error};
        }
        // The record of a file is readable exactly when its link is.
        return {query == CleanupDescriptorQuery::vnodeInfo ? static_cast<std::int64_t>(sizeof(struct stat))
                                                           : length,
                0};
    } catch (const platform::SystemCallError& error) {
        return {0, error.code()};
    }
}

CleanupEmptyDescriptorProof::CleanupEmptyDescriptorProof(
    std::shared_ptr<CleanupDescriptorSystemReading> system)
    : m_system(system ? std::move(system) : std::make_shared<CleanupNativeDescriptorSystem>()) {
}

// Proves that the process holds nothing. Each listing is checked for failure before its count is
// looked at, so a call that failed is reported as an error stage and not as a nonempty table.
CleanupHandleProcessIdentity CleanupEmptyDescriptorProof::emptyIdentity(std::int32_t pid) {
    if (pid < 1) {
        throw Failure::descriptorProof(Stage::beforeIdentity);
    }
    CleanupHandleProcessIdentity before;
    try {
        before = m_system->identity(pid);
    } catch (const std::exception&) {
        throw Failure::descriptorProof(Stage::beforeIdentity);
    }
    if (before.pid != static_cast<std::uint32_t>(pid)) {
        throw Failure::descriptorProof(Stage::beforeIdentity);
    }
    // A thread with its own working folder ends the proof even when both listings would be empty,
    // since they count only descriptors and file mappings.
    if (before.hasThreadWorkingDirectory) {
        throw Failure::descriptorProof(Stage::threadWorkingDirectory);
    }
    const CleanupCallStatus descriptors = m_system->listingStatus(pid, CleanupDescriptorListing::descriptors);
    if (descriptors.error != 0 || descriptors.result < 0) {
        throw Failure::descriptorProof(Stage::descriptorListError);
    }
    if (descriptors.result != 0) {
        throw Failure::descriptorProof(Stage::descriptorListNonempty);
    }
    const CleanupCallStatus mappings = m_system->listingStatus(pid, CleanupDescriptorListing::fileMappings);
    if (mappings.error != 0 || mappings.result < 0) {
        throw Failure::descriptorProof(Stage::fileportListError);
    }
    if (mappings.result != 0) {
        throw Failure::descriptorProof(Stage::fileportListNonempty);
    }
    try {
        // All identity fields must match, including the start time, so a new process that got the
        // same pid between the readings does not pass.
        if (m_system->identity(pid) == before) {
            return before;
        }
    } catch (const std::exception&) {
        // Gone or unreadable: the same failure as a changed identity.
    }
    // Thrown outside the try block, so the handler above cannot swallow it; a changed identity and
    // an unreadable one both end here.
    throw Failure::descriptorProof(Stage::afterIdentity);
}

CleanupUnresolvedVnodeProof::CleanupUnresolvedVnodeProof(
    std::shared_ptr<CleanupUnresolvedVnodeSystemReading> system)
    : m_system(system ? std::move(system) : std::make_shared<CleanupNativeVnodeSystem>()) {
}

// Unlike emptyIdentity, this lets errors from reading the identity through as they are. The
// numbers asked about must be in the first inventory as files, and that inventory must be found
// again unchanged after the queries.
CleanupHandleProcessIdentity
CleanupUnresolvedVnodeProof::unresolvedIdentity(std::int32_t pid, const std::set<std::int32_t>& descriptors) {
    if (pid < 1 || descriptors.empty() || descriptors.size() > maximumDescriptors) {
        throw Failure::malformedInventory();
    }
    const CleanupHandleProcessIdentity before = m_system->identity(pid);
    if (before.pid != static_cast<std::uint32_t>(pid) || before.hasThreadWorkingDirectory) {
        throw Failure::descriptorProof(Stage::beforeIdentity);
    }
    const std::vector<CleanupNativeDescriptorEntry> first = sortedEntries(m_system->descriptorInventory(pid));
    for (const std::int32_t descriptor : descriptors) {
        const bool vnode = descriptor >= 0 && std::ranges::any_of(first, [&](const auto& entry) {
                               return entry.descriptor == descriptor &&
                                      entry.type == CleanupNativeDescriptorEntry::vnodeType;
                           });
        if (!vnode) {
            throw Failure::descriptorProof(Stage::descriptorListNonempty);
        }
        for (const CleanupDescriptorQuery query :
             {CleanupDescriptorQuery::vnodeInfo, CleanupDescriptorQuery::vnodePathInfo}) {
            const CleanupCallStatus status = m_system->descriptorInfoStatus(pid, descriptor, query);
            // Only result 0 with ENOENT counts as unresolved. A readable descriptor gives a
            // positive length, and another errno, such as EACCES, says nothing about whether the
            // path is gone.
            if (status.result != 0 || status.error != ENOENT) {
                throw Failure::descriptorProof(Stage::descriptorListError);
            }
        }
    }
    const CleanupCallStatus mappings = m_system->listingStatus(pid, CleanupDescriptorListing::fileMappings);
    // A failed listing and a nonempty one share one stage here, while emptyIdentity tells them
    // apart.
    if (mappings.result != 0 || mappings.error != 0) {
        throw Failure::descriptorProof(Stage::fileportListError);
    }
    // Whole entries are compared, so a number closed and reopened on another file in the meantime
    // shows up through its device, inode or mount, even though the number is the same.
    if (sortedEntries(m_system->descriptorInventory(pid)) != first) {
        throw Failure::descriptorProof(Stage::descriptorListError);
    }
    const CleanupHandleProcessIdentity after = m_system->identity(pid);
    if (after.pid != before.pid || after.startedSeconds != before.startedSeconds ||
        after.startedMicroseconds != before.startedMicroseconds || after.executable != before.executable ||
        after.hasThreadWorkingDirectory) {
        throw Failure::descriptorProof(Stage::afterIdentity);
    }
    return before;
}

} // namespace sorvel
