#pragma once

// The only way a cleanup item is deleted. The item is proven to be exactly what was
// snapshotted when it was offered, moved in one exclusive rename into a private
// quarantine folder created beside it, proven again after the move, and then removed
// bottom-up. Before every single unlink the object about to go is proven to be the
// recorded one, and every folder from "/" down to it is proven still attached where
// it was (identity by device, mount and inode: a bind mount shares its device
// number). Unlinks are made only relative to the descriptor of the recorded parent
// folder, never by path, and no link is ever followed.
//
// An unlink by name cannot prove what it removes: another object renamed into the
// name after the last proof goes instead. So the proven object is held open, and
// after each unlink its link count must read 0; otherwise the deletion stops at once
// with CleanupRecoveryError naming the entry, before anything else is unlinked.
//
// When the file system has no room for the quarantine folder (its creation fails
// with ENOSPC or EDQUOT: no block or inode left, or the quota used up), the item is
// removed where it lies, by the same bottom-up removal with the same proofs, its own
// parent standing in for the quarantine. That road creates nothing and every unlink
// frees space, so a full disk can still be cleaned, and the next item gets its
// quarantine again once there is room. What the private quarantine keeps out, the
// item's folders keep out themselves: the snapshot admits only a parent and folders
// of the user that nobody else may write. A deletion stopped on this road leaves the
// rest of the item in its place, where the next scan finds it as it found the item:
// until the first unlink the failure is the plain error of the step, afterwards a
// CleanupRecoveryError naming the item.
//
// Before the move the item is untouched and a failure is the plain error of the
// failing step (CoreError, CleanupAccessError, CleanupDecisionError, the snapshot's
// refusals). Once the item has been moved it is never moved back: any failure stops
// the deletion with CleanupRecoveryError, the remains stay in the quarantine folder
// under the name "item", and the error names where they lie. The quarantine, once
// proven, carries the item's name as a record (CleanupDescriptor+Remains.hpp), so that
// remains a kill leaves behind can say what was being deleted; the next scan that
// meets them offers them.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/model/URL.hpp>
#include <platform/Error.hpp>

namespace sorvel {

class CleanupConfiguration;
struct CleanupRecipeContext;

class CleanupRecoveryError : public Error {
public:
    CleanupRecoveryError(std::optional<URL> url, std::string reason);

    // Where the remaining data lies: the item inside the quarantine folder, or the
    // quarantine folder itself; absent when no path could be confirmed.
    const std::optional<URL>& url() const noexcept { return m_url; }
    // The description of the failure that stopped the deletion.
    const std::string& reason() const noexcept { return m_reason; }

private:
    std::optional<URL> m_url;
    std::string m_reason;
};

namespace CleanupDescriptor {

// The name of every quarantine folder starts so; a fresh UUID follows.
inline constexpr std::string_view quarantinePrefix = ".sorvel-recovery-";
// The one entry of a quarantine folder: the moved item.
inline constexpr std::string_view quarantinedItemName = "item";

// A moment of a deletion at which the boundary hook runs. The hook may fail; its
// failure is handled as a failure of the step at which it runs. Every check that
// follows a boundary in the deletion runs after the hook returns, so a test can
// change the tree at each of these moments and watch the deletion refuse it.
struct RemovalBoundary {
    enum class Stage {
        // The item has been proven; the quarantine folder is about to be created.
        beforeQuarantine,
        // The quarantine folder has just been created; it is about to be opened and
        // proven the user's, private and on the parent's mount.
        quarantineCreated,
        // The quarantine folder has been created and proven; the item is about to move.
        beforeMove,
        // The item has just moved into the quarantine folder; nothing proven yet.
        afterMove,
        // The moved item has been proven against its snapshot (or, in place, the
        // quarantine could not be created and the item was proven where it lies);
        // removal is about to start.
        beforeRemoval,
        // An entry of the moved item is about to get its final proof and be unlinked.
        beforeUnlink,
        // The item is gone; the empty quarantine folder is about to be removed.
        beforeQuarantineRemoval,
        // An entry (or the empty quarantine folder) has passed its final proof; the
        // unlink by name comes next. Linux cannot unlink by descriptor, so nothing
        // closes this gap: the descriptor of the proven object must read no link
        // after the unlink, or the deletion stops.
        beforeUnlinkCall,
        // The quarantine folder's name in the parent has just been proven to lead to
        // the held quarantine; its ".." is read next. Reached at every proof of it.
        quarantineNamed,
        // A held folder of the item (`relative`, "" for the item itself) has just been
        // proven by its name; its ".." is read next. Reached at every proof of it.
        folderNamed,
    };

    Stage stage;
    // The name of this deletion's quarantine folder in the item's parent.
    std::string quarantineName;
    // Whether the deletion goes on where the item lies, the quarantine folder not
    // having been created for want of space: from then on the item keeps its place
    // and name, and the stages of the move (quarantineCreated, beforeMove, afterMove,
    // beforeQuarantineRemoval, quarantineNamed) are never reached.
    bool inPlace = false;
    // For beforeUnlink, beforeUnlinkCall and folderNamed: the entry's path relative to
    // the item ("" for the item itself).
    std::string relative;
};

using RemovalBoundaryHook = std::function<void(const RemovalBoundary&)>;

// Deletes the item at `url`, which must still match `expected` in every node.
// `context` may be null. Returns absent when the item and its quarantine folder are
// gone, or the quarantine folder's confirmed path when only its own final removal
// failed (it is then empty). Cancellation is polled during the removal; a cancelled
// removal stops with CleanupRecoveryError.
std::optional<URL> delete_(const URL& url, const Snapshot& expected,
                           const CleanupConfiguration& configuration, const CleanupRecipeContext* context,
                           const RemovalBoundaryHook& boundary = {}, std::stop_token stop = {});

// The current path of an open descriptor, when it can be confirmed: the path the
// kernel reports must be whole, reachable from "/" without links, and name the very
// object the descriptor holds (device, mount, inode and folder-ness). Absent
// otherwise, an object that was unlinked included.
std::optional<URL> recoveryPath(int fd);

} // namespace CleanupDescriptor

} // namespace sorvel
