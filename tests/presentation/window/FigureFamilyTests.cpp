/*
 * Checks the choice of the font family for figures: the interface font stays when its ten digits
 * are equally wide at each size and weight that is asked, and otherwise the answer is DejaVu Sans.
 * The widths come from a callback, so no real font is needed. The helper makes such a callback
 * from a rule that names only the odd digits.
 */
#include <gtest/gtest.h>

#include <app/presentation/window/FigureFamily.hpp>

namespace sorvel {
namespace {

// Every digit 0.55 of the size, except where `odd` puts its own advance.
DigitAdvances advancesWith(std::function<std::optional<double>(int, FigureWeight, int)> odd) {
    // The rule is moved into the returned function, which therefore still has it after this call
    // ends.
    return [odd = std::move(odd)](int size, FigureWeight weight) {
        std::array<double, 10> advances{};
        for (int digit = 0; digit < 10; ++digit) {
            // At 12 px an ordinary digit gets 6.6, so the 5.06 that one case gives to digit 1
            // stands out.
            advances[static_cast<std::size_t>(digit)] = odd(size, weight, digit).value_or(size * 0.55);
        }
        return advances;
    };
}

// One odd digit in a single weight or at a single size is enough to reject the font, the first and
// last sizes included.
TEST(FigureFamily, KeepsTheUIFontOnlyWhenItsDigitsShareOneAdvance) {
    using Odd = std::optional<double>;
    struct Case {
        const char* name;
        DigitAdvances advances;
        std::string family;
    };
    const Case cases[] = {
        {"one advance everywhere", advancesWith([](int, FigureWeight, int) { return Odd(); }), "Cantarell"},
        {"a narrow one at 12 px", advancesWith([](int size, FigureWeight, int digit) {
             return size == 12 && digit == 1 ? Odd(5.06) : Odd();
         }),
         "DejaVu Sans"},
        {"only semibold differs", advancesWith([](int, FigureWeight weight, int digit) {
             return weight == FigureWeight::semibold && digit == 7 ? Odd(7.36) : Odd();
         }),
         "DejaVu Sans"},
        {"only medium differs", advancesWith([](int size, FigureWeight weight, int digit) {
             return weight == FigureWeight::medium && digit == 0 ? Odd(size * 0.6) : Odd();
         }),
         "DejaVu Sans"},
        {"differs at the largest size", advancesWith([](int size, FigureWeight, int digit) {
             return size == 42 && digit == 9 ? Odd(20) : Odd();
         }),
         "DejaVu Sans"},
        {"differs at the smallest size", advancesWith([](int size, FigureWeight, int digit) {
             return size == 11 && digit == 4 ? Odd(1) : Odd();
         }),
         "DejaVu Sans"},
        {"within the layout's rounding", advancesWith([](int size, FigureWeight, int digit) {
             // The difference is 1/256, about 0.004 px, and is accepted as equal.
             return digit == 3 ? Odd(size * 0.55 + 1.0 / 256) : Odd();
         }),
         "Cantarell"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(figureFamily("Cantarell", c.advances), c.family) << c.name;
    }

    // Every size from 11 to 42 px in the three weights is asked, and nothing else.
    std::set<std::pair<int, FigureWeight>> asked;
    // Equal widths, here all zero, give no reason to stop early, so the whole range is asked.
    EXPECT_EQ(figureFamily("Cantarell",
                           [&](int size, FigureWeight weight) {
                               asked.emplace(size, weight);
                               return std::array<double, 10>{};
                           }),
              "Cantarell");
    // From 11 to 42 there are 32 sizes, and three weights make 96 pairs. The set orders pairs by
    // size first, so its ends are the smallest and the largest size.
    EXPECT_EQ(asked.size(), 32U * 3U);
    EXPECT_EQ(asked.begin()->first, 11);
    EXPECT_EQ(asked.rbegin()->first, 42);
}

} // namespace
} // namespace sorvel
