#pragma once

// The nodes of a snapshot, kept compactly: one fixed-size record per object (its
// metadata and references into one text arena for its key, its entry names and its
// link target), digests in their own array, and a flat index of the records sorted
// by key. A snapshot of a large tree holds hundreds of thousands of objects; a map
// node, a key string and a vector of name strings per object would cost several
// times the record itself.
//
// The store reads like the map from key to Node it replaces: iteration in key order,
// find, at, size and equality. Reads hand out NodeView values that refer into the
// store; they stay valid while the store is not changed. Writing through operator[]
// is for snapshots built by hand.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/Sha256.hpp>

namespace sorvel::CleanupDescriptor {

struct Node {
    // For a file or folder as read through its own descriptor; for a link as read by
    // name without following it.
    Metadata metadata;
    // SHA-256 of a regular file's contents under hashContents; absent otherwise.
    std::optional<Sha256::Digest> digest;
    // A folder's entry names in listing order; empty for files and links.
    std::vector<std::string> children;
    // A link's raw target bytes; absent otherwise.
    std::optional<std::string> linkTarget;

    bool operator==(const Node&) const = default;
};

namespace snapshotstore {

// A piece of the arena. 32 bits are enough: a snapshot stops at its enumeration limit
// long before its texts reach 4 GiB, and the store refuses to grow past it.
struct TextRef {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

} // namespace snapshotstore

// A folder's entry names, in listing order: views into the store's arena, or into
// the names of a node written by hand.
class ChildNames {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using reference = std::string_view;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const ChildNames* names, std::size_t index) : m_names(names), m_index(index) {}

        std::string_view operator*() const { return (*m_names)[m_index]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        const ChildNames* m_names = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    ChildNames() = default;
    ChildNames(std::span<const snapshotstore::TextRef> names, const char* text)
        : m_refs(names), m_text(text) {}
    explicit ChildNames(std::span<const std::string> names) : m_strings(names), m_plain(true) {}

    std::size_t size() const noexcept { return m_plain ? m_strings.size() : m_refs.size(); }
    bool empty() const noexcept { return size() == 0; }
    std::string_view operator[](std::size_t index) const {
        if (m_plain) {
            return m_strings[index];
        }
        return {m_text + m_refs[index].offset, m_refs[index].length};
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    std::vector<std::string> strings() const;

    friend bool operator==(const ChildNames& left, const ChildNames& right);
    friend bool operator==(const ChildNames& left, const std::vector<std::string>& right);

private:
    std::span<const snapshotstore::TextRef> m_refs;
    const char* m_text = nullptr;
    std::span<const std::string> m_strings;
    bool m_plain = false;
};

// One node as the store holds it. Valid while the store it came from is unchanged.
struct NodeView {
    const Metadata& metadata;
    std::optional<Sha256::Digest> digest;
    ChildNames children;
    std::optional<std::string_view> linkTarget;

    static NodeView of(const Node& node);
    // Implicit, as the map's values were Nodes: `const Node& node = nodes.at(key)` keeps
    // the copy alive.
    operator Node() const;
};

bool operator==(const NodeView& left, const NodeView& right);

class NodeMap {
    struct Record;
    using Edited = std::map<std::string, Node>;

public:
    using key_type = std::string;
    using mapped_type = Node;
    using value_type = std::pair<std::string, NodeView>;

    // Yields (key, view) pairs by value, in ascending key order (the order of the
    // bytes, as std::string compares them).
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = NodeMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = NodeMap::value_type;

        struct Arrow {
            NodeMap::value_type value;
            const NodeMap::value_type* operator->() const { return &value; }
        };
        using pointer = Arrow;

        const_iterator() = default;
        const_iterator(const NodeMap* map, std::size_t position) : m_map(map), m_position(position) {}
        const_iterator(const NodeMap* map, Edited::const_iterator edited) : m_map(map), m_edited(edited) {}

        value_type operator*() const;
        Arrow operator->() const { return Arrow{**this}; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return m_position == other.m_position && m_edited == other.m_edited;
        }

    private:
        const NodeMap* m_map = nullptr;
        std::size_t m_position = 0;
        Edited::const_iterator m_edited{};
    };
    using iterator = const_iterator;

    class Builder;

    NodeMap() = default;

    std::size_t size() const noexcept { return m_edited ? m_edited->size() : m_order.size(); }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != end(); }
    // Throws std::out_of_range for an absent key.
    NodeView at(std::string_view key) const;
    // For snapshots built or changed by hand, as a map's operator[] (an absent key is
    // added). The first write turns the store into a plain map of Nodes for good, so
    // that the reference stays valid as a map's would; a snapshot that a walk records
    // is never written.
    Node& operator[](std::string_view key);

    friend bool operator==(const NodeMap& left, const NodeMap& right);

private:
    static constexpr std::uint32_t none = 0xFFFF'FFFF;

    struct Record {
        Metadata metadata;
        snapshotstore::TextRef key;
        snapshotstore::TextRef linkTarget{none, 0};
        std::uint32_t firstChild = 0;
        std::uint32_t childCount = 0;
        std::uint32_t digest = none;
    };

    std::string_view text(snapshotstore::TextRef ref) const {
        return {m_text.data() + ref.offset, ref.length};
    }
    std::string_view keyOf(std::uint32_t record) const { return text(m_records[record].key); }
    snapshotstore::TextRef store(std::string_view text);
    std::size_t lowerBound(std::string_view key) const;
    NodeView view(std::uint32_t record) const;

    // A deque: growing it never copies the records, so a large snapshot never holds
    // them twice while it grows.
    std::deque<Record> m_records;
    std::vector<std::uint32_t> m_order;
    std::vector<snapshotstore::TextRef> m_children;
    std::vector<Sha256::Digest> m_digests;
    std::string m_text;
    // Present once the store was written by hand; then it holds every node.
    std::optional<Edited> m_edited;
};

// Records appended in any order, the key index sorted once at the end: the walk
// records a folder before its entries and a file after its contents.
class NodeMap::Builder {
public:
    std::size_t size() const noexcept { return m_map.m_records.size(); }
    void append(std::string_view key, const Metadata& metadata, const std::optional<Sha256::Digest>& digest,
                std::span<const std::string> children, std::optional<std::string_view> linkTarget);
    NodeMap finish() &&;

private:
    NodeMap m_map;
};

} // namespace sorvel::CleanupDescriptor
