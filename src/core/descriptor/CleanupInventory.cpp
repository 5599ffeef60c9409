/*
 * Walks a target's tree depth first and gathers sizes or access problems in a single Walker.
 * walk() runs the checks on the target, opens its parent folder and starts visit() at depth 0;
 * visit() examines one node and hands folders to listFolder(), which calls visit() again for each
 * entry. Totals, issues and the partial flag build up in the Walker across the recursion, and
 * result() turns them into the answer at whatever point the walk ended. Within a visit the order
 * is fixed: read the metadata by name, open, compare, list, compare again.
 */
#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/descriptor/CleanupInventory.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::CleanupInventory {

namespace {

using CleanupDescriptor::Metadata;
using Operation = CleanupAccessIssue::Operation;
namespace flags = platform::fileflags;

// Read-only and never blocking on a FIFO, never following a link, never inherited by
// a child process.
constexpr int nodeFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

Date dateOf(const Metadata& metadata) {
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::seconds(metadata.modifiedSeconds) +
                                                   std::chrono::nanoseconds(metadata.modifiedNanoseconds)));
}

// The state of one walk. Only a budget failure leaves a visit (and ends the walk);
// every other problem is recorded and the walk goes on with the next entry.
class Walker {
public:
    // The configuration and both hooks are kept by reference, so a Walker must not outlive the
    // arguments of walk(). The user id is read once and serves for the whole walk.
    Walker(const CleanupConfiguration& configuration, bool access, const CleanupRecipeContext* context,
           CleanupTraversalBudget* budget, const Excluded& excluded, const Boundary& boundary)
        : m_configuration(configuration), m_access(access), m_context(context), m_budget(budget),
          m_excluded(excluded), m_boundary(boundary), m_user(::getuid()) {}

    void checkpoint() const {
        if (m_budget != nullptr) {
            m_budget->checkpoint();
        }
    }

    void visit(int parentFd, const std::string& name, const URL& url, std::int64_t depth);

    // Sets the partial flag; in access mode keeps an access refusal as an issue and the
    // first other problem as the incomplete text.
    void record(const std::exception& error, Operation operation, const URL& url) {
        m_partial = true;
        if (!m_access) {
            return;
        }
        if (const auto* refused = dynamic_cast<const CleanupAccessError*>(&error)) {
            m_issues.push_back(CleanupAccessIssue{refused->url(), operation, refused->code()});
            return;
        }
        // The first problem stays, in the form "message [operation: /path]".
        if (!m_incomplete) {
            m_incomplete =
                std::string(error.what()) + " [" + std::string(rawValue(operation)) + ": " + url.path() + "]";
        }
    }

    void recordErrno(int code, Operation operation, const URL& url) {
        try {
            // throwErrno always throws, so an errno takes the same mapping and the same route into
            // record() as a caught exception.
            CleanupDescriptor::throwErrno(code, url);
        } catch (const std::exception& error) {
            record(error, operation, url);
        }
    }

    void recordUnsafe(std::string_view message, Operation operation, const URL& url) {
        record(CoreError::unsafe(std::string(message)), operation, url);
    }

    WalkResult result() const {
        Measurement measurement;
        // Files of 100 and 50 bytes beside an unreadable folder give 150 and partial; an empty
        // folder read in full gives 0. m_counted tells a real total of 0 from nothing counted.
        // Access mode adds no files, so its size is 0 or absent.
        if (m_counted) {
            measurement.size = m_total;
        } else if (!m_partial) {
            measurement.size = 0;
        }
        measurement.isPartial = m_partial;
        if (m_target) {
            measurement.modifiedAt = dateOf(*m_target);
        }
        return WalkResult{measurement, m_issues, m_incomplete};
    }

private:
    void consume(std::int64_t depth) const {
        if (m_budget != nullptr) {
            // The limit itself is still allowed: with a maxDepth of 3, the branch without a budget
            // lets depth 3 pass and throws at depth 4. The exception is not caught in visit() or
            // listFolder(), so it unwinds the whole recursion to walk().
            m_budget->consume(depth, m_configuration.maxDepth());
        } else if (depth > m_configuration.maxDepth()) {
            throw CleanupDecisionError(CleanupDecisionReason::enumerationLimit,
                                       std::string(texts::depthLimitExceeded));
        }
    }

    // Calls the boundary hook; false when it failed (and the failure was recorded).
    bool boundaryPasses(const URL& url, Operation operation) {
        if (!m_boundary) {
            return true;
        }
        try {
            m_boundary(url, operation);
            return true;
        } catch (const std::exception& error) {
            record(error, operation, url);
            return false;
        }
    }

    bool matches(const Metadata& recorded, const std::optional<Metadata>& current) const {
        if (!current) {
            return false;
        }
        // Measuring needs a figure that held still, so any changed field counts, even size or
        // change time. Access mode compares only identity, ownership, mode and flags, so a log
        // that grows during the walk still matches.
        if (!m_access) {
            return recorded == *current;
        }
        return recorded.sameMount(*current) && recorded.inode == current->inode &&
               recorded.uid == current->uid && recorded.gid == current->gid &&
               recorded.mode == current->mode && recorded.flags == current->flags;
    }

    bool accessAdmits(const Metadata& metadata, const URL& url, std::int64_t depth);
    void addFile(const Metadata& metadata);
    // False when the folder could not be listed at all; the visit then ends there.
    bool listFolder(const UniqueFd& node, const URL& url, std::int64_t depth);

    const CleanupConfiguration& m_configuration;
    const bool m_access;
    const CleanupRecipeContext* const m_context;
    CleanupTraversalBudget* const m_budget;
    const Excluded& m_excluded;
    const Boundary& m_boundary;
    const uid_t m_user;

    std::uint64_t m_total = 0;
    bool m_counted = false;
    bool m_partial = false;
    std::optional<Metadata> m_target;
    std::vector<CleanupAccessIssue> m_issues;
    std::optional<std::string> m_incomplete;
};

// The tests of access mode; a node that fails one is left alone.
bool Walker::accessAdmits(const Metadata& metadata, const URL& url, std::int64_t depth) {
    if ((metadata.flags & flags::undeletableSet) != 0 || metadata.uid != m_user) {
        return false;
    }
    if (metadata.isDirectory() && (metadata.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return false;
    }
    // Symbolic links, pipes, sockets and devices fail the type test here. otherWriters is found
    // through the namespace of its Metadata argument.
    if ((!metadata.isRegularFile() && !metadata.isDirectory()) || otherWriters(metadata)) {
        return false;
    }
    // Removing entries from a folder takes both write and search permission on it: mode 0700
    // passes, 0600 does not.
    if (metadata.isDirectory() && (metadata.mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        return false;
    }
    if (m_context != nullptr) {
        if (!m_context->onBoundary(metadata)) {
            return false;
        }
        try {
            m_context->validateSensitiveException(url, metadata);
        } catch (const std::exception&) {
            // A refusal of the recipe is a reason to leave the node, not a problem to report.
            return false;
        }
        // When the walk starts at the recipe's root, the folder must still be the one recorded in
        // the context. Size and times are not compared, so entries added since then do not matter.
        if (depth == 0 && url.path() == m_context->root.path()) {
            const Metadata& root = m_context->rootMetadata;
            if (!metadata.sameMount(root) || metadata.inode != root.inode || metadata.uid != root.uid ||
                metadata.gid != root.gid || metadata.mode != root.mode || metadata.flags != root.flags) {
                return false;
            }
        }
    }
    // A file with a second hard link stays reachable by its other name after deletion. Folders are
    // exempt because their link count normally exceeds 1.
    if (!metadata.isDirectory() && metadata.links != 1) {
        return false;
    }
    if (m_excluded) {
        try {
            if (m_excluded(url)) {
                return false;
            }
        } catch (const std::exception& error) {
            // If the exclusion hook itself fails, the node is left alone as if excluded, but the
            // failure is recorded.
            record(error, Operation::metadata, url);
            return false;
        }
    }
    return true;
}

void Walker::addFile(const Metadata& metadata) {
    if (metadata.isRegularFile()) {
        const std::uint64_t size = metadata.size < 0 ? 0 : static_cast<std::uint64_t>(metadata.size);
        // Compared by subtraction so that the test cannot wrap. With the total 10 below the
        // maximum, a size of 10 is still added, while 11 sets the partial flag and leaves the
        // total as it was.
        if (m_total > std::numeric_limits<std::uint64_t>::max() - size) {
            m_partial = true;
            return;
        }
        m_total += size;
        m_counted = true;
        return;
    }
    if (!metadata.isSymbolicLink()) {
        // A pipe, socket or device holds no figure we could count.
        m_partial = true;
    }
}

bool Walker::listFolder(const UniqueFd& node, const URL& url, std::int64_t depth) {
    if (!boundaryPasses(url, Operation::enumerate)) {
        return false;
    }
    std::optional<platform::DirectoryStream> stream;
    try {
        stream.emplace(platform::DirectoryStream::over(node.get()));
    } catch (const platform::SystemCallError& error) {
        recordErrno(error.code(), Operation::enumerate, url);
        return false;
    }
    checkpoint();
    for (;;) {
        std::optional<std::string_view> entry;
        try {
            entry = stream->next();
        } catch (const platform::SystemCallError& error) {
            recordErrno(error.code(), Operation::enumerate, url);
            // The entries already visited stay counted, and true lets visit() go on to its closing
            // comparison.
            return true;
        }
        if (!entry) {
            return true;
        }
        // Following these two names would lead back into the same folder or up out of it.
        if (*entry != "." && *entry != "..") {
            const std::string name(*entry);
            // The child is looked up through this folder's descriptor, which stays open until the
            // whole subtree is done; open descriptors therefore grow with depth, not with the
            // number of entries.
            visit(node.get(), name, url.appendingPathComponent(name), depth + 1);
        }
        checkpoint();
    }
}

void Walker::visit(int parentFd, const std::string& name, const URL& url, std::int64_t depth) {
    if (m_budget != nullptr) {
        m_budget->report(url);
    }
    consume(depth);
    // The target itself, at depth 0, is exempt; walk() puts it to rootSensitivity instead. An
    // exception needs a recipe context, and both the raw name and the URL's last component must
    // count as sensitive. A skipped entry leaves no trace in the result.
    if (m_access && depth >= 1 && CleanupDescriptor::sensitive(name)) {
        const bool permitted = m_context != nullptr &&
                               CleanupDescriptor::sensitive(url.lastPathComponent()) &&
                               m_context->permitsKnownSensitive(url);
        if (!permitted) {
            return;
        }
    }
    if (!boundaryPasses(url, Operation::metadata)) {
        return;
    }
    Metadata metadata;
    try {
        metadata = Metadata::from(platform::statusAt(parentFd, name));
    } catch (const platform::SystemCallError& error) {
        recordErrno(error.code(), Operation::metadata, url);
        return;
    }
    // The first metadata read is the target's own, because no child is visited unless the depth 0
    // visit got past this point. It fixes the mount for the rest of the walk and supplies
    // modifiedAt.
    if (!m_target) {
        m_target = metadata;
    } else if (!metadata.sameMount(*m_target)) {
        // Another device, or a mount of the same device (a bind mount): not entered.
        recordUnsafe("Устройство изменилось во время проверки", Operation::metadata, url);
        return;
    }
    if ((metadata.flags & flags::UF_DATAVAULT) != 0) {
        if (!m_access) {
            m_partial = true;
        }
        return;
    }
    if (m_access && !accessAdmits(metadata, url, depth)) {
        return;
    }
    // While measuring, the status read is all that a file needs: it is counted here without being
    // opened or compared again.
    if (!m_access && !metadata.isDirectory()) {
        addFile(metadata);
        return;
    }
    if (!boundaryPasses(url, Operation::openForMetadata)) {
        return;
    }
    UniqueFd node;
    try {
        // O_DIRECTORY makes the open fail if the folder was replaced by something else after its
        // status was read.
        node = platform::openAt(parentFd, name, nodeFlags | (metadata.isDirectory() ? O_DIRECTORY : 0));
    } catch (const platform::SystemCallError& error) {
        recordErrno(error.code(), Operation::openForMetadata, url);
        return;
    }
    // A failed re-read becomes an empty value, which matches() treats as a change.
    const auto current = [&]() -> std::optional<Metadata> {
        try {
            return CleanupDescriptor::info(node);
        } catch (const CoreError&) {
            return std::nullopt;
        }
    };
    // The name may have been given to another object between the status read and the open, so the
    // opened object is compared with what was recorded.
    if (!matches(metadata, current())) {
        recordUnsafe("Файл изменился перед проверкой", Operation::metadata, url);
        return;
    }
    if (metadata.isDirectory() && !listFolder(node, url, depth)) {
        return;
    }
    // The descriptor shows whether the node itself changed; the name shows whether it still leads
    // to that node. A folder renamed away and replaced can pass the first test, so both are
    // needed.
    std::optional<Metadata> named;
    try {
        named = Metadata::from(platform::statusAt(parentFd, name));
    } catch (const platform::SystemCallError&) {
        named.reset();
    }
    if (!matches(metadata, current()) || !matches(metadata, named)) {
        recordUnsafe("Файл изменился во время проверки", Operation::metadata, url);
    }
}

} // namespace

WalkResult walk(const URL& url, const CleanupConfiguration& configuration, bool access,
                const CleanupRecipeContext* context, CleanupTraversalBudget* budget, const Excluded& excluded,
                const Boundary& boundary, const RootProtection& rootProtection,
                const RootSensitivity& rootSensitivity) {
    Walker walker(configuration, access, context, budget, excluded, boundary);
    try {
        walker.checkpoint();
        if (rootProtection) {
            try {
                rootProtection(url);
            } catch (const CleanupDecisionError& error) {
                // A sensitive target ends the walk without being recorded: size 0, not partial, no
                // date. Other refusals reach the outer catch and make the result partial.
                if (error.reason() == CleanupDecisionReason::sensitiveData) {
                    return walker.result();
                }
                throw;
            }
        }
        if (rootSensitivity && rootSensitivity(url)) {
            return walker.result();
        }
        std::optional<UniqueFd> parent = CleanupDescriptor::openParent(url, false);
        if (!parent) {
            throw CoreError::unsafe(std::string(texts::fileChanged));
        }
        // An entry cannot be removed from an immutable folder, so access mode has nothing to
        // examine below it.
        if (access && (CleanupDescriptor::info(*parent).flags & flags::immutableSet) != 0) {
            return walker.result();
        }
        walker.visit(parent->get(), url.lastPathComponent(), url, 0);
        if (rootProtection) {
            // On this second run a sensitiveData refusal gets no special treatment and is recorded
            // like any other failure.
            rootProtection(url);
        }
    } catch (const std::exception& error) {
        // Budget and depth limits arrive here too; what was gathered before them is kept and
        // marked partial.
        walker.record(error, Operation::metadata, url);
    }
    return walker.result();
}

} // namespace sorvel::CleanupInventory
