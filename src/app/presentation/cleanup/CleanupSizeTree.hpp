#pragma once

// The measured size of any subset of one report's items, with nested and repeated
// paths counted once, from one path tree made for the report.
//
// Making the tree reads every path once, so it is made where the report is made, on
// a worker. It keeps no reference to the items: only the shape of their paths and
// their sizes, laid out in pre-order so that a node's subtree is one run of numbers.
// Measuring a subset then costs the subset itself and one bit per node: a category,
// a reason group, a card or the whole selection is measured again on every view
// evaluation, as the lists want, without walking a path.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <app/presentation/cleanup/CleanupPresentation.hpp>

namespace sorvel {

class CleanupSizeTree {
public:
    CleanupSizeTree() = default;
    explicit CleanupSizeTree(std::span<const CleanupCandidate> items);

    // The number of items the tree was made of; rows are their positions.
    std::size_t rowCount() const noexcept { return m_itemNode.size(); }
    std::size_t nodeCount() const noexcept { return m_subtreeEnd.size(); }

    // What measuredSize gives for the items at these rows, in any order: a repeated
    // row counts once, a row outside the tree not at all.
    CleanupMeasuredSize measuredSize(std::span<const std::size_t> rows) const;
    // Of every item.
    CleanupMeasuredSize measuredSize() const;

private:
    struct Measurement {
        std::uint64_t size = 0;
        bool measured = false;
        bool partial = false;
    };

    // By node, in pre-order: one past the last node of the node's subtree.
    std::vector<std::uint32_t> m_subtreeEnd;
    // The rows recorded on each node: m_nodeRows[m_nodeRowStart[n] .. m_nodeRowStart[n + 1]).
    std::vector<std::uint32_t> m_nodeRowStart;
    std::vector<std::uint32_t> m_nodeRows;
    // By row.
    std::vector<std::uint32_t> m_itemNode;
    std::vector<Measurement> m_measurements;
};

namespace CleanupPresentation {

CleanupMeasuredSize measuredSize(const CleanupSizeTree& tree, std::span<const std::size_t> rows);

} // namespace CleanupPresentation

// The size sentence of the items at these rows; "Нет доступных объектов" for none.
std::string measuredCleanup(const CleanupSizeTree& tree, std::span<const std::size_t> rows);

} // namespace sorvel
