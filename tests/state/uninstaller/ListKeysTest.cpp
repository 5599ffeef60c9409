/*
 * Checks that sorting by 64-bit keys gives the same order as comparing the original optional
 * values. Each list is turned into keys by orderKey, and valueOrder is compared with a stable sort
 * in both directions.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <app/state/uninstaller/ListKeys.hpp>

namespace sorvel {
namespace {

// The flat sort must give what a stable sort of the entries by optionalCompare gives.
template <class T>
void expectStableOrder(const std::vector<std::optional<T>>& values) {
    // A missing value stays missing instead of becoming a number, since 0 and the maximum are real
    // values here.
    std::vector<std::optional<std::uint64_t>> keys;
    for (const auto& value : values) {
        keys.push_back(value ? std::optional(orderKey(*value)) : std::nullopt);
    }
    for (const bool ascending : {true, false}) {
        std::vector<int> expected(values.size());
        // Starting from 0, 1, 2 keeps ties in input order: the two 5s at positions 0 and 4 stay 0
        // before 4, even descending.
        std::iota(expected.begin(), expected.end(), 0);
        std::ranges::stable_sort(expected, [&](int a, int b) {
            return optionalCompare(values[static_cast<std::size_t>(a)], values[static_cast<std::size_t>(b)],
                                   ascending);
        });
        EXPECT_EQ(valueOrder(keys, ascending), expected) << (ascending ? "ascending" : "descending");
    }
}

TEST(ListKeys, TheValueOrderIsTheStableOrderOfTheValues) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    expectStableOrder<std::uint64_t>({});
    expectStableOrder<std::uint64_t>({std::nullopt, std::nullopt});
    expectStableOrder<std::uint64_t>({5, std::nullopt, 0, most, 5, std::nullopt, 1, most, 0});
    // Converting -1 plainly to unsigned would give the largest key and sort it after 7.
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    constexpr auto greatest = std::numeric_limits<std::int64_t>::max();
    // Dates before the epoch are negative.
    expectStableOrder<std::int64_t>({-3, std::nullopt, 0, greatest, least, -3, 7, std::nullopt, least, -1});
}

} // namespace
} // namespace sorvel
