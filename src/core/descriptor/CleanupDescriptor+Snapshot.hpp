#pragma once

// The recorded state of one cleanup item, and the walk that records it. Taking a
// snapshot is the strictest safety test of the cleanup engine: it does not record an
// unsafe tree, it fails. It refuses objects of other users, special files, hard-linked
// files, immutable objects, objects on another file system (device or mount),
// symbolic links the recipe does not allow, names that suggest secret data, folders
// their owner cannot write and search, parent folders others can write, and any
// object that changes while it is being read. A later snapshot of an item must match
// the earlier one before the item goes forward.
//
// Every object is reached through open descriptors from "/", one component at a
// time, never following a link, and every object is examined twice: by name from its
// folder and through its own descriptor. Nothing is written, moved or deleted. Every
// descriptor the walk opens is closed before it returns.
//
// Refusals: CoreError::unsafe, CleanupDecisionError, CleanupAccessError (errno
// mapping) and CancellationError; the refusals of the recipe context, the budget and
// the Deno protection pass through unchanged.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+SnapshotNodes.hpp>
#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/Date.hpp>
#include <core/model/Sha256.hpp>
#include <core/model/URL.hpp>
#include <core/progress/CleanupClock.hpp>

namespace sorvel {

class CleanupConfiguration;
class CleanupTraversalBudget;
struct CleanupRecipeContext;

namespace CleanupDescriptor {

// What a snapshot records of a regular file beyond its metadata. `hashContents` also
// requires a write bit on files and forbids symbolic links outside a dependency
// artifact (recordsLinks).
enum class ContentPolicy { metadataOnly, hashContents };

// Held in memory only, never written to disk. Compared with matches(), not ==.
struct Snapshot {
    ContentPolicy policy;
    // Keyed by the path relative to the item: "" for the item, "a/b" for entry b of its
    // folder a.
    NodeMap nodes;
    // "/" and every folder down to the item's parent, keyed by native path text.
    AncestorIdentities ancestors;
    AncestorMetadata ancestorMetadata;
    // Bytes of the regular files in `nodes`.
    std::uint64_t size;
    // The item's own modification time.
    Date modifiedAt;

    // Same policy, equal nodes (change times included), equal ancestor identities, and
    // ancestor folders that are the same objects (their links, size and times may
    // differ: adding an entry beside the item does not break a match).
    bool matches(const Snapshot& other) const;
};

// Whether a snapshot under `policy` and `context` records a symbolic link below the
// item, as a link and never followed: where the context allows link entries, under
// metadataOnly, and under hashContents only inside a dependency artifact (whose
// installs write links throughout). The quarantine deletion removes only what this
// lets a snapshot record.
bool recordsLinks(ContentPolicy policy, const CleanupRecipeContext* context) noexcept;

// Device, mount, inode, owner, group, mode and flags equal; links, size and times may
// differ.
bool sameMetadata(const Metadata& left, const Metadata& right) noexcept;

// Called with the physical URL of every file and folder of the tree after its
// metadata has passed its tests and before its contents or entries are read.
using ContentBoundary = std::function<void(const URL&)>;

// The walk's own time bound below the item, contents read included: a file whose
// reading passes it fails the snapshot with CoreError::unsafe("Превышен лимит чтения").
inline constexpr CleanupDuration snapshotWalkDuration = std::chrono::seconds(15);

// The snapshot of the item at `url`. `context` and `budget` may be null. The budget's
// checkpoint runs between every two reads of a file's contents, each file's reading
// being one CleanupTraversalBudget::ContentRead, so that the budget's owner decides
// whether its deadline covers that reading. `depthOffset` is added to every depth
// before it is compared with the configuration's maxDepth.
Snapshot snapshot(const URL& url, const CleanupConfiguration& configuration,
                  const CleanupRecipeContext* context, ContentPolicy policy, CleanupTraversalBudget* budget,
                  std::int64_t depthOffset = 0, const ContentBoundary& contentBoundary = {},
                  std::stop_token stop = {});

// The same, reading the item at the physical `url` and judging it as `logicalURL`
// (recipe membership, markers, sensitive names, the recipe root, the Deno directory,
// progress and the URLs in refusals). The two differ only when the quarantine
// deletion snapshots an item it has already moved. `clock` times the walk deadline.
Snapshot snapshotImpl(const URL& url, const URL& logicalURL, const CleanupConfiguration& configuration,
                      const CleanupRecipeContext* context, ContentPolicy policy,
                      CleanupTraversalBudget* budget, std::int64_t depthOffset,
                      const ContentBoundary& contentBoundary, const CleanupClock& clock,
                      std::stop_token stop = {});

} // namespace CleanupDescriptor

} // namespace sorvel
