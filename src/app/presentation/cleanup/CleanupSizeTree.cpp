#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <numeric>
#include <string_view>

#include <app/presentation/cleanup/CleanupSizeTree.hpp>

namespace sorvel {
namespace {

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// The components URL::pathComponents gives ("/" first for an absolute path, then
// every non-empty one), as views of the path.
template <class Visit>
void forEachComponent(std::string_view path, Visit&& visit) {
    if (path.starts_with('/')) {
        visit(std::string_view("/"));
    }
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) {
            visit(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
}

// The child of a node by its component's name, while the tree is made: open
// addressing over views of the items' paths, which outlive it.
class ChildTable {
public:
    explicit ChildTable(std::size_t expected) {
        resize(std::bit_ceil(std::max<std::size_t>(expected * 2, 16)));
    }

    // The child of `parent` named `name`; `made` when there was none and it takes the
    // number `fresh`.
    std::uint32_t child(std::uint32_t parent, std::string_view name, std::uint32_t fresh, bool& made) {
        if ((m_used + 1) * 2 > m_slots.size()) {
            resize(m_slots.size() * 2);
        }
        const std::uint64_t hash = hashOf(parent, name);
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            Slot& slot = m_slots[at];
            if (slot.child == 0) {
                slot = {hash, parent, fresh, name};
                ++m_used;
                made = true;
                return fresh;
            }
            if (slot.hash == hash && slot.parent == parent && slot.name == name) {
                made = false;
                return slot.child;
            }
        }
    }

private:
    // The root is node 0 and never anyone's child, so 0 marks a free slot.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t parent = 0;
        std::uint32_t child = 0;
        std::string_view name;
    };

    static std::uint64_t hashOf(std::uint32_t parent, std::string_view name) {
        const std::uint64_t mixed = std::hash<std::string_view>{}(name) ^ (parent * 0x9E3779B97F4A7C15ULL);
        return mixed ^ (mixed >> 29);
    }

    void resize(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        m_mask = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.child == 0) {
                continue;
            }
            std::size_t at = slot.hash & m_mask;
            while (m_slots[at].child != 0) {
                at = (at + 1) & m_mask;
            }
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_used = 0;
};

// What the chosen items of one path say about it: the larger complete measurement
// wins over every lower bound, the larger lower bound over none; an unmeasured item
// counts only where nothing was measured.
struct NodeRecord {
    std::uint64_t complete = 0;
    std::uint64_t partial = 0;
    bool hasComplete = false;
    bool hasPartial = false;
    bool hasUnknown = false;
};

void addTo(CleanupMeasuredSize& sum, const CleanupMeasuredSize& part) {
    sum.bytes = saturatingSum(sum.bytes, part.bytes);
    sum.measuredCount += part.measuredCount;
    sum.unmeasuredCount += part.unmeasuredCount;
    sum.isPartial = sum.isPartial || part.isPartial;
}

// A completely measured folder already holds everything below it; a lower bound
// holds at least what was measured below it; without a measurement the node is the
// sum below it.
CleanupMeasuredSize total(const NodeRecord& record, CleanupMeasuredSize below) {
    if (record.hasComplete) {
        return {record.complete, 1, 0, false};
    }
    if (record.hasPartial) {
        return {std::max(record.partial, below.bytes), 1, below.unmeasuredCount, true};
    }
    below.unmeasuredCount += record.hasUnknown ? 1 : 0;
    return below;
}

bool testBit(const std::vector<std::uint64_t>& bits, std::size_t index) {
    return (bits[index / 64] >> (index % 64) & 1U) != 0;
}

void setBit(std::vector<std::uint64_t>& bits, std::size_t index) {
    bits[index / 64] |= std::uint64_t{1} << (index % 64);
}

} // namespace

CleanupSizeTree::CleanupSizeTree(std::span<const CleanupCandidate> items) {
    // Nodes are first numbered as they are made, each after its parent.
    std::vector<std::uint32_t> parents{0};
    std::vector<std::uint32_t> madeNode(items.size());
    ChildTable children(items.size() * 4);
    for (std::size_t row = 0; row < items.size(); ++row) {
        std::uint32_t node = 0;
        forEachComponent(items[row].url.rawPath(), [&](std::string_view name) {
            bool made = false;
            const std::uint32_t child =
                children.child(node, name, static_cast<std::uint32_t>(parents.size()), made);
            if (made) {
                parents.push_back(node);
            }
            node = child;
        });
        madeNode[row] = node;
    }

    // Then renumbered in pre-order: each child takes the next free place of its
    // parent's run, which is as long as its own subtree.
    const std::size_t count = parents.size();
    std::vector<std::uint32_t> subtree(count, 1);
    for (std::size_t node = count - 1; node > 0; --node) {
        subtree[parents[node]] += subtree[node];
    }
    std::vector<std::uint32_t> place(count, 0);
    // Every node's first free place is set before any child of it asks; the root's,
    // right after its own place 0, is the starting value.
    std::vector<std::uint32_t> nextFree(count, 1);
    for (std::size_t node = 1; node < count; ++node) {
        place[node] = nextFree[parents[node]];
        nextFree[parents[node]] += subtree[node];
        nextFree[node] = place[node] + 1;
    }
    m_subtreeEnd.resize(count);
    for (std::size_t node = 0; node < count; ++node) {
        m_subtreeEnd[place[node]] = place[node] + subtree[node];
    }

    m_itemNode.resize(items.size());
    m_measurements.resize(items.size());
    m_nodeRowStart.assign(count + 1, 0);
    for (std::size_t row = 0; row < items.size(); ++row) {
        m_itemNode[row] = place[madeNode[row]];
        ++m_nodeRowStart[m_itemNode[row] + 1];
        const CleanupCandidate& item = items[row];
        m_measurements[row] = {item.size.value_or(0), item.size.has_value(), item.sizeIsPartial};
    }
    std::partial_sum(m_nodeRowStart.begin(), m_nodeRowStart.end(), m_nodeRowStart.begin());
    m_nodeRows.resize(items.size());
    std::vector<std::uint32_t> filled(m_nodeRowStart.begin(), m_nodeRowStart.end() - 1);
    for (std::size_t row = 0; row < items.size(); ++row) {
        m_nodeRows[filled[m_itemNode[row]]++] = static_cast<std::uint32_t>(row);
    }
}

CleanupMeasuredSize CleanupSizeTree::measuredSize(std::span<const std::size_t> rows) const {
    std::vector<std::uint64_t> chosen((rowCount() + 63) / 64, 0);
    std::vector<std::uint64_t> touched((nodeCount() + 63) / 64, 0);
    for (const std::size_t row : rows) {
        if (row < rowCount()) {
            setBit(chosen, row);
            setBit(touched, m_itemNode[row]);
        }
    }

    // The touched nodes in pre-order, with the touched ancestors of the current one
    // open: a node's value is known once the walk has left its subtree.
    struct Open {
        std::uint32_t end;
        NodeRecord record;
        CleanupMeasuredSize below;
    };
    std::vector<Open> open;
    CleanupMeasuredSize result;
    const auto close = [&] {
        const Open last = open.back();
        open.pop_back();
        addTo(open.empty() ? result : open.back().below, total(last.record, last.below));
    };
    for (std::size_t word = 0; word < touched.size(); ++word) {
        for (std::uint64_t bits = touched[word]; bits != 0; bits &= bits - 1) {
            const std::size_t node = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            while (!open.empty() && open.back().end <= node) {
                close();
            }
            NodeRecord record;
            const std::uint32_t first = m_nodeRowStart[node];
            const std::uint32_t last = m_nodeRowStart[node + 1];
            for (std::uint32_t at = first; at < last; ++at) {
                const std::uint32_t row = m_nodeRows[at];
                // A node holding one item is touched only when that item is chosen.
                if (last - first > 1 && !testBit(chosen, row)) {
                    continue;
                }
                const Measurement& measurement = m_measurements[row];
                if (!measurement.measured) {
                    record.hasUnknown = true;
                } else if (!measurement.partial) {
                    record.complete =
                        record.hasComplete ? std::max(record.complete, measurement.size) : measurement.size;
                    record.hasComplete = true;
                } else {
                    record.partial =
                        record.hasPartial ? std::max(record.partial, measurement.size) : measurement.size;
                    record.hasPartial = true;
                }
            }
            open.push_back({m_subtreeEnd[node], record, {}});
        }
    }
    while (!open.empty()) {
        close();
    }
    return result;
}

CleanupMeasuredSize CleanupSizeTree::measuredSize() const {
    std::vector<std::size_t> rows(rowCount());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    return measuredSize(rows);
}

namespace CleanupPresentation {

CleanupMeasuredSize measuredSize(const CleanupSizeTree& tree, std::span<const std::size_t> rows) {
    return tree.measuredSize(rows);
}

} // namespace CleanupPresentation

std::string measuredCleanup(const CleanupSizeTree& tree, std::span<const std::size_t> rows) {
    return measuredCleanup(tree.measuredSize(rows), rows.size());
}

} // namespace sorvel
