/*
 * Tells whether a path equals, contains or lies inside one of a set of paths, without comparing it
 * with each of them. append() writes a path as a byte key of its components and records a hash at
 * every depth. PathKeySet files the whole keys in one hash table and all their prefixes in
 * another; overlaps() looks up the asked path's prefixes in the first and its whole key in the
 * second. Hashes only pick candidates, the bytes decide.
 */
#include <algorithm>
#include <bit>
#include <functional>

#include <app/state/common/PathKeys.hpp>
#include <core/policy/ExclusionPathComparison.hpp>

namespace sorvel {

std::uint64_t PathKeys::hashBytes(std::string_view bytes) noexcept {
    return std::hash<std::string_view>{}(bytes);
}

PathKeys::PathKeys(std::span<const URL> urls) {
    reserve(urls.size(), urls.size() * 64);
    for (const URL& url : urls) {
        append(url);
    }
}

void PathKeys::reserve(std::size_t paths, std::size_t bytes) {
    m_bytes.reserve(bytes);
    m_keyStarts.reserve(paths + 1);
    m_hashStarts.reserve(paths + 1);
    m_hashes.reserve(paths * 8);
}

void PathKeys::append(const URL& url) {
    const std::size_t start = m_bytes.size();
    for (const std::string& component : ExclusionPathComparison::previewPath(url)) {
        m_bytes += component;
        // The terminator keeps prefixes on component borders: "a" is stored as a\0 and "ab" as
        // ab\0, so neither starts the other.
        m_bytes += '\0';
        m_hashes.push_back(hashBytes(std::string_view(m_bytes).substr(start)));
    }
    m_keyStarts.push_back(m_bytes.size());
    m_hashStarts.push_back(m_hashes.size());
}

void PathKeySet::Table::build(std::size_t entries) {
    // At least twice as many slots as entries leaves free ones, on which every probe ends; the
    // power of two lets m_mask wrap the position. 5 entries give 10, rounded up to 16 slots and
    // mask 15.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(entries * 2, 8));
    m_slots.assign(capacity, Slot{});
    m_mask = capacity - 1;
}

void PathKeySet::Table::insert(std::uint64_t hash, std::uint32_t key, std::uint32_t length,
                               const PathKeys& keys) {
    const std::string_view text = keys.key(key).substr(0, length);
    for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
        Slot& slot = m_slots[at];
        // Length 0 marks a free slot, which is why the constructor keeps empty keys out and notes
        // them in m_holdsEmpty.
        if (slot.length == 0) {
            slot = {hash, key, length};
            return;
        }
        if (slot.hash == hash && slot.length == length && keys.key(slot.key).substr(0, length) == text) {
            return;
        }
    }
}

template <class Match>
bool PathKeySet::Table::any(std::uint64_t hash, Match&& match) const {
    if (m_slots.empty()) {
        return false;
    }
    for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
        const Slot& slot = m_slots[at];
        if (slot.length == 0) {
            return false;
        }
        if (slot.hash == hash && match(slot)) {
            return true;
        }
    }
}

PathKeySet::PathKeySet(PathKeys keys) : m_keys(std::move(keys)) {
    std::size_t prefixes = 0;
    for (std::size_t index = 0; index < m_keys.size(); ++index) {
        prefixes += m_keys.depth(index);
        m_depths.push_back(m_keys.depth(index));
    }
    std::ranges::sort(m_depths);
    m_depths.erase(std::ranges::unique(m_depths).begin(), m_depths.end());
    m_whole.build(m_keys.size());
    m_prefixes.build(prefixes);
    for (std::size_t index = 0; index < m_keys.size(); ++index) {
        const auto key = static_cast<std::uint32_t>(index);
        const std::string_view text = m_keys.key(index);
        if (text.empty()) {
            m_holdsEmpty = true;
            continue;
        }
        m_whole.insert(m_keys.hash(index), key, static_cast<std::uint32_t>(text.size()), m_keys);
        std::size_t length = 0;
        for (std::size_t depth = 1; depth <= m_keys.depth(index); ++depth) {
            // For a\0b\0 the length becomes 2 at depth 1 and 4 at depth 2, the terminator
            // included.
            length = text.find('\0', length) + 1;
            m_prefixes.insert(m_keys.prefixHash(index, depth), key, static_cast<std::uint32_t>(length), m_keys);
        }
    }
}

bool PathKeySet::overlaps(const PathKeys& paths, std::size_t index) const {
    const std::string_view asked = paths.key(index);
    const std::size_t depth = paths.depth(index);
    // An empty path is a prefix of every other, as previewOverlaps has it.
    if (m_keys.empty()) {
        return false;
    }
    if (depth == 0 || m_holdsEmpty) {
        return true;
    }
    // Looks for a key equal to or above the asked path, with one probe per distinct key depth. The
    // depths ascend, so the first one deeper than the path ends the search.
    for (const std::size_t keyDepth : m_depths) {
        if (keyDepth > depth) {
            break;
        }
        const bool above = m_whole.any(paths.prefixHash(index, keyDepth), [&](const Slot& slot) {
            return asked.starts_with(m_keys.key(slot.key));
        });
        if (above) {
            return true;
        }
    }
    // Looks for a key below the asked path: asking for "a" finds the prefix a\0 filed for a key
    // a\0b\0.
    return m_prefixes.any(paths.hash(index), [&](const Slot& slot) {
        return slot.length == asked.size() && m_keys.key(slot.key).starts_with(asked);
    });
}

} // namespace sorvel
