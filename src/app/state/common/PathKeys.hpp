#pragma once

// Paths as the preview comparison of ExclusionPathComparison sees them, made once
// and then compared many times over: every item of a report against the exclusion
// rules on each selection question, every item of every report against the paths a
// deletion removed.
//
// A key is the path's normalised components, each followed by a NUL byte (no
// component holds one), so that one path is, holds or lies inside another exactly
// when one key starts with the other. Beside each key its prefix hashes are kept,
// one per component, so that a PathKeySet finds the keys of its own that could
// overlap with a handful of table lookups; every hit is then confirmed on the key
// bytes, so the answer is always that of previewOverlaps.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel {

class PathKeys {
public:
    PathKeys() = default;
    explicit PathKeys(std::span<const URL> urls);

    void reserve(std::size_t paths, std::size_t bytes);
    void append(const URL& url);

    std::size_t size() const noexcept { return m_keyStarts.size() - 1; }
    bool empty() const noexcept { return size() == 0; }
    std::string_view key(std::size_t index) const noexcept {
        return std::string_view(m_bytes).substr(m_keyStarts[index], m_keyStarts[index + 1] - m_keyStarts[index]);
    }
    // The number of components.
    std::size_t depth(std::size_t index) const noexcept {
        return m_hashStarts[index + 1] - m_hashStarts[index];
    }
    // The hash of the key's first `components` components (1 to depth()).
    std::uint64_t prefixHash(std::size_t index, std::size_t components) const noexcept {
        return m_hashes[m_hashStarts[index] + components - 1];
    }
    std::uint64_t hash(std::size_t index) const noexcept { return prefixHash(index, depth(index)); }

    static std::uint64_t hashBytes(std::string_view bytes) noexcept;

private:
    std::string m_bytes;
    std::vector<std::size_t> m_keyStarts{0};
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::size_t> m_hashStarts{0};
};

// A set of paths asked, for a path of other keys, whether one of its paths is,
// holds or lies inside it.
class PathKeySet {
public:
    PathKeySet() = default;
    explicit PathKeySet(PathKeys keys);

    bool empty() const noexcept { return m_keys.empty(); }
    std::size_t size() const noexcept { return m_keys.size(); }
    // previewOverlaps of path `index` of `paths` with some path of the set.
    bool overlaps(const PathKeys& paths, std::size_t index) const;

private:
    // Open addressing over hashes; equal hashes may repeat (confirmed on the bytes),
    // equal texts never do.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t key = 0;    // index into m_keys
        std::uint32_t length = 0; // bytes of that key's prefix this slot stands for; 0: empty
    };
    class Table {
    public:
        void build(std::size_t entries);
        // Adds the prefix unless an equal one is there.
        void insert(std::uint64_t hash, std::uint32_t key, std::uint32_t length, const PathKeys& keys);
        template <class Match>
        bool any(std::uint64_t hash, Match&& match) const;

    private:
        std::vector<Slot> m_slots;
        std::size_t m_mask = 0;
    };

    PathKeys m_keys;
    // Every key, by its hash: a key at or above the asked path.
    Table m_whole;
    // Every prefix of every key, the key itself included: the asked path at or above a key.
    Table m_prefixes;
    // The distinct depths of the keys, ascending.
    std::vector<std::size_t> m_depths;
    bool m_holdsEmpty = false;
};

} // namespace sorvel
