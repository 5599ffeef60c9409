#pragma once

// The ticked items of one scan mode, as rows of that mode's report: one bit per
// item, so that ticking or counting a hundred thousand items stays well inside a
// frame. A selection belongs to one report; a new report starts with an empty one,
// and ids the report does not hold cannot be ticked (the sums ignore them anyway).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvel {

class CleanupSelection {
public:
    CleanupSelection() = default;
    explicit CleanupSelection(std::size_t rows) : m_words((rows + 63) / 64, 0), m_rows(rows) {}

    std::size_t rows() const noexcept { return m_rows; }
    std::size_t count() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }

    bool contains(std::size_t row) const noexcept {
        return row < m_rows && (m_words[row / 64] >> (row % 64) & 1U) != 0;
    }
    void insert(std::size_t row) noexcept {
        if (row < m_rows && !contains(row)) {
            m_words[row / 64] |= std::uint64_t{1} << (row % 64);
            ++m_count;
        }
    }
    void erase(std::size_t row) noexcept {
        if (contains(row)) {
            m_words[row / 64] &= ~(std::uint64_t{1} << (row % 64));
            --m_count;
        }
    }

    // Calls visit(row) for every ticked row, in row order.
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (std::size_t word = 0; word < m_words.size(); ++word) {
            for (std::uint64_t bits = m_words[word]; bits != 0; bits &= bits - 1) {
                visit(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            }
        }
    }

    bool operator==(const CleanupSelection&) const = default;

private:
    std::vector<std::uint64_t> m_words;
    std::size_t m_rows = 0;
    std::size_t m_count = 0;
};

} // namespace sorvel
