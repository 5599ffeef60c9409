/*
 * Stores the nodes of a snapshot in shared arrays and serves them back as views in key order. The
 * builder copies each node's texts into one arena, appends a record that points at them by offset,
 * and finally sorts an index over the records. Lookup, iteration and comparison go through that
 * index and turn offsets back into views. A first write through operator[] converts everything to
 * an ordinary map, so the readers test for that map before they touch the index.
 */
#include <algorithm>
#include <limits>
#include <stdexcept>

#include <core/descriptor/CleanupDescriptor+SnapshotNodes.hpp>

namespace sorvel::CleanupDescriptor {

using snapshotstore::TextRef;

std::vector<std::string> ChildNames::strings() const {
    return {begin(), end()};
}

bool operator==(const ChildNames& left, const ChildNames& right) {
    return std::ranges::equal(left, right);
}

bool operator==(const ChildNames& left, const std::vector<std::string>& right) {
    return std::ranges::equal(left, right);
}

// Copies the digest but only refers to the metadata, names and link target, so `node` must outlive
// the view.
NodeView NodeView::of(const Node& node) {
    return NodeView{node.metadata, node.digest, ChildNames(std::span<const std::string>(node.children)),
                    node.linkTarget ? std::optional<std::string_view>(*node.linkTarget) : std::nullopt};
}

// Copies every text out of the store, so the result stays usable after the store changes or goes
// away.
NodeView::operator Node() const {
    return Node{metadata, digest, children.strings(),
                linkTarget ? std::optional<std::string>(*linkTarget) : std::nullopt};
}

bool operator==(const NodeView& left, const NodeView& right) {
    return left.metadata == right.metadata && left.digest == right.digest &&
           left.children == right.children && left.linkTarget == right.linkTarget;
}

NodeMap::value_type NodeMap::const_iterator::operator*() const {
    if (m_map->m_edited) {
        return {m_edited->first, NodeView::of(m_edited->second)};
    }
    const std::uint32_t record = m_map->m_order[m_position];
    return {std::string(m_map->keyOf(record)), m_map->view(record)};
}

NodeMap::const_iterator& NodeMap::const_iterator::operator++() {
    if (m_map->m_edited) {
        ++m_edited;
    } else {
        ++m_position;
    }
    return *this;
}

TextRef NodeMap::store(std::string_view piece) {
    // Tested before the arena grows, so neither the offset nor the length is cut off by the casts
    // below.
    if (m_text.size() + piece.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("snapshot texts exceed 4 GiB");
    }
    const TextRef ref{static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint32_t>(piece.size())};
    m_text.append(piece);
    return ref;
}

void NodeMap::Builder::append(std::string_view key, const Metadata& metadata,
                              const std::optional<Sha256::Digest>& digest,
                              std::span<const std::string> children,
                              std::optional<std::string_view> linkTarget) {
    NodeMap& map = m_map;
    // A record adds at most one digest, so keeping the record count at or below `none` also keeps
    // every digest index below it, and no real index reads as "absent".
    if (map.m_records.size() >= none ||
        map.m_children.size() + children.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("snapshot holds too many nodes");
    }
    Record record{metadata, map.store(key)};
    if (digest) {
        record.digest = static_cast<std::uint32_t>(map.m_digests.size());
        map.m_digests.push_back(*digest);
    }
    // The names of one folder lie side by side, so a start and a count describe them. If the root
    // "" with entry "a" is appended first and then "a" with entries "b" and "c", the second record
    // gets firstChild 1 and childCount 2.
    record.firstChild = static_cast<std::uint32_t>(map.m_children.size());
    record.childCount = static_cast<std::uint32_t>(children.size());
    for (const auto& name : children) {
        map.m_children.push_back(map.store(name));
    }
    if (linkTarget) {
        record.linkTarget = map.store(*linkTarget);
    }
    map.m_records.push_back(record);
}

NodeMap NodeMap::Builder::finish() && {
    NodeMap& map = m_map;
    map.m_order.resize(map.m_records.size());
    for (std::uint32_t index = 0; index < map.m_order.size(); ++index) {
        map.m_order[index] = index;
    }
    // Sorts indices, not records, so nothing else has to move. Comparison is by bytes: "a-b" comes
    // before "a/b", so a folder's descendants need not follow it directly. Keys must be unique, as
    // equal ones are not merged.
    std::ranges::sort(map.m_order, [&map](std::uint32_t left, std::uint32_t right) {
        return map.keyOf(left) < map.keyOf(right);
    });
    return std::move(m_map);
}

std::size_t NodeMap::lowerBound(std::string_view key) const {
    const auto found =
        std::ranges::lower_bound(m_order, key, {}, [this](std::uint32_t record) { return keyOf(record); });
    return static_cast<std::size_t>(found - m_order.begin());
}

NodeMap::const_iterator NodeMap::begin() const {
    return m_edited ? const_iterator(this, m_edited->begin()) : const_iterator(this, std::size_t{0});
}

NodeMap::const_iterator NodeMap::end() const {
    return m_edited ? const_iterator(this, m_edited->end()) : const_iterator(this, m_order.size());
}

NodeMap::const_iterator NodeMap::find(std::string_view key) const {
    if (m_edited) {
        return const_iterator(this, m_edited->find(std::string(key)));
    }
    const std::size_t position = lowerBound(key);
    // The lower bound is only the first key not less than the one sought. With keys "", "a" and
    // "a/b", seeking "a/a" gives position 2, where "a/b" differs, so the result is end().
    if (position < m_order.size() && keyOf(m_order[position]) == key) {
        return {this, position};
    }
    return end();
}

NodeView NodeMap::at(std::string_view key) const {
    const auto found = find(key);
    if (found == end()) {
        throw std::out_of_range("no snapshot node with this key");
    }
    return (*found).second;
}

Node& NodeMap::operator[](std::string_view key) {
    if (!m_edited) {
        Edited edited;
        // The nodes are copied out before the store is reset, because the views refer to the
        // arrays the reset discards. Views and iterators taken earlier are invalid from here on.
        for (const auto& [name, node] : *this) {
            edited.emplace(name, Node(node));
        }
        *this = NodeMap();
        m_edited = std::move(edited);
    }
    return (*m_edited)[std::string(key)];
}

NodeView NodeMap::view(std::uint32_t record) const {
    const Record& at = m_records[record];
    std::optional<Sha256::Digest> digest;
    if (at.digest != none) {
        digest = m_digests[at.digest];
    }
    std::optional<std::string_view> linkTarget;
    // Absence is marked by the offset, not the length, so an empty target remains distinct from no
    // target.
    if (at.linkTarget.offset != none) {
        linkTarget = text(at.linkTarget);
    }
    return NodeView{
        at.metadata, digest,
        ChildNames(std::span<const TextRef>(m_children).subspan(at.firstChild, at.childCount), m_text.data()),
        linkTarget};
}

bool operator==(const NodeMap& left, const NodeMap& right) {
    // Equal sizes let the loops below advance both sides together while checking only the left one
    // for its end.
    if (left.size() != right.size()) {
        return false;
    }
    if (!left.m_edited && !right.m_edited) {
        // Both compact: no key is copied.
        for (std::size_t position = 0; position < left.m_order.size(); ++position) {
            const std::uint32_t record = left.m_order[position];
            const std::uint32_t otherRecord = right.m_order[position];
            // Compares texts and values, not offsets: two stores filled in different orders have
            // different offsets and record numbers yet can be equal.
            if (left.keyOf(record) != right.keyOf(otherRecord) ||
                !(left.view(record) == right.view(otherRecord))) {
                return false;
            }
        }
        return true;
    }
    // At least one side was written by hand; the iterators hide which form each side has.
    for (auto one = left.begin(), other = right.begin(); one != left.end(); ++one, ++other) {
        const auto [key, node] = *one;
        const auto [otherKey, otherNode] = *other;
        if (key != otherKey || !(node == otherNode)) {
            return false;
        }
    }
    return true;
}

} // namespace sorvel::CleanupDescriptor
