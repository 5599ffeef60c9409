#pragma once

// Stand-in for a proof, by reading names again, that a set of held objects and the
// names that lead to them are as they were: the kernel's own account of every change
// made to them since they were watched. An inotify instance watches each object (its
// attributes, owner, mode, links and access lists, and it being moved, deleted or
// unmounted) and, in a watched folder, the names a caller holds (created, removed,
// moved in or out); the mount table of this process's namespace, polled, tells a
// mount or unmount anywhere in it, which inotify does not report. The kernel queues
// each event inside the system call that makes the change, so a change completed
// before changed() is asked is always seen.
//
// Only objects of local file systems whose every change passes through this kernel
// are watched (ext2/3/4, XFS, Btrfs, tmpfs, ramfs, F2FS, FAT, exFAT); on a network,
// FUSE, overlay or other file system, or where the kernel refuses the watch (the
// user's watch limit, no read permission, no /proc), watch() answers false and the
// caller proves by reading as before.
//
// What the kernel does not report, and so neither does this: a change of the BSD-like
// flags (immutable, append-only), and a write through a shared memory mapping. A
// caller that must see either reads what it depends on.
//
// Used on one thread at a time.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

class ChangeWatch {
public:
    // An object's identity: its device and inode.
    struct Key {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        auto operator<=>(const Key&) const = default;
    };

    // A watch over nothing yet; none where the kernel gives no inotify instance or
    // the mount table cannot be opened. Six system calls.
    static std::unique_ptr<ChangeWatch> open() noexcept;

    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    ~ChangeWatch() = default;

    // Watches the object `fd` refers to (any descriptor, an O_PATH one too), whose
    // identity the caller read from that descriptor: one more holder of its watch.
    // `contents` also reports writes to it (for a file whose bytes matter). False,
    // nothing held, where it cannot be watched.
    bool watch(int fd, Key key, bool contents = false) noexcept;
    // One more holder of `name` in the watched folder `folder`.
    void watchName(Key folder, const std::string& name);
    // Gives up one hold of each; the kernel's watch goes with the last hold of the
    // object and of every name in it.
    void release(Key key) noexcept;
    void releaseName(Key folder, const std::string& name) noexcept;

    // Whether anything watched may have changed since the last call (or since it was
    // watched): one wait, returning at once, on the instance and the mount table, then,
    // only when events are queued, reads of them to their end. A mount or unmount anywhere, a lost
    // event queue and a failure count as changes.
    bool changed() noexcept;
    // False once the kernel dropped a watch still held (its object deleted or its
    // file system unmounted): nothing held since can be trusted to be watched.
    bool intact() const noexcept { return m_intact; }

private:
    ChangeWatch(UniqueFd events, UniqueFd mounts, UniqueFd ready)
        : m_events(std::move(events)), m_mounts(std::move(mounts)), m_ready(std::move(ready)) {}

    struct Watched {
        int descriptor = -1;
        std::size_t holders = 0;
        std::map<std::string, std::size_t, std::less<>> names;
    };
    void dropIfUnheld(std::map<Key, Watched>::iterator watched) noexcept;
    // Whether one queued event concerns what is held.
    bool relevant(int descriptor, std::uint32_t mask, std::string_view name) noexcept;

    UniqueFd m_events;
    UniqueFd m_mounts;
    // Tells which of the two has something to say.
    UniqueFd m_ready;
    std::map<Key, Watched> m_watched;
    // The kernel's watch descriptor of each watched object.
    std::map<int, Key> m_keys;
    bool m_intact = true;
};

} // namespace sorvel::platform
