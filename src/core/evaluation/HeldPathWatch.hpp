#pragma once

// What lets a scan of a folder the user chose prove its held paths unchanged with one
// system call at each check instead of one read of every name: each path a check
// proves (the walked folder's, a rule's, the location guard's folders') is watched,
// from "/" down, through platform::ChangeWatch: every folder it passes through for
// changes of its own, and in each the name that leads on, down to the last component
// or the first missing one. A path's proof is taken as still standing while nothing
// changed since a full proof that came after its watch was set up; any change, and
// every path the watch cannot cover, is proven by reading as before.
//
// The watch's own descriptors (O_PATH, opened below "/" by the names of the proven
// path and compared with the proof's identities) are kept per object and shared by
// the paths that pass through it. Used on the scan's thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <core/policy/PathSafety.hpp>
#include <platform/ChangeWatch.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel {

class HeldPathWatch {
public:
    // Nothing watched; unavailable where the kernel offers no watch.
    HeldPathWatch();
    HeldPathWatch(const HeldPathWatch&) = delete;
    HeldPathWatch& operator=(const HeldPathWatch&) = delete;

    bool available() const noexcept { return m_watch != nullptr; }

    // One check's look at the watch: the generation moves on when anything watched may
    // have changed. Costs one wait that returns at once; events are read only when
    // queued.
    void refresh() noexcept;
    // What a proof made now stands for until the next change.
    std::uint64_t generation() const noexcept { return m_generation; }

    // The watches of one proven path, held until it is dropped. Its objects are the
    // ones its proof read; a later proof that reads the same objects stands as long.
    class Path {
    public:
        Path(Path&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_objects(std::move(other.m_objects)),
              m_names(std::move(other.m_names)), m_identities(std::move(other.m_identities)),
              m_complete(other.m_complete) {}
        Path& operator=(Path&& other) noexcept;
        Path(const Path&) = delete;
        Path& operator=(const Path&) = delete;
        ~Path();

        // Whether `chain` passes through exactly the objects this path watches.
        bool covers(const PathSafety::Chain& chain) const noexcept;

    private:
        friend class HeldPathWatch;
        explicit Path(HeldPathWatch& owner) : m_owner(&owner) {}
        void release() noexcept;

        HeldPathWatch* m_owner;
        std::vector<platform::ChangeWatch::Key> m_objects;
        std::vector<std::pair<platform::ChangeWatch::Key, std::string>> m_names;
        std::vector<FileIdentity> m_identities;
        bool m_complete = false;
    };

    // Watches the path spelled `native` (its components below "/" as the file system
    // resolves them) as `chain`, its proof, read it. None, nothing held, where an
    // object cannot be watched or is not the one the proof read. `alias`, when given,
    // is one more name watched in "/": the path's first component as written, where
    // spelling it read a system alias.
    // `keepFree` objects more must stay below the limit once it is watched.
    std::optional<Path> watch(const std::vector<std::string>& native, const PathSafety::Chain& chain,
                              const std::optional<std::string>& alias = std::nullopt,
                              std::size_t keepFree = 0);

    // At most this many objects are watched at once, each with a descriptor of its
    // own: the user's watches and descriptors are shared with every other program, and
    // a path beyond it is proven by reading.
    static constexpr std::size_t maximumObjects = 256;

private:
    struct Object {
        UniqueFd descriptor;
        std::size_t holders = 0;
    };
    // The object of `identity`, opened by `name` in `folder` ("/" when `folder` is -1),
    // watched and held once more; null when it cannot be.
    Object* hold(const FileIdentity& identity, int folder, const std::string& name, std::size_t keepFree);
    void release(platform::ChangeWatch::Key key) noexcept;

    std::unique_ptr<platform::ChangeWatch> m_watch;
    std::map<platform::ChangeWatch::Key, Object> m_objects;
    std::uint64_t m_generation = 0;
};

} // namespace sorvel
