/*
 * Pins how numbers become Russian text: byte counts, percentages and object counts. Byte counts
 * are first split into a value and a unit, and sizeText and metricSize join the two with a
 * no-break space. The cases sit mostly on rounding ties, unit limits and plural exceptions, where
 * a small change to the formatting shows first. Missing values have texts of their own.
 */
#include <limits>

#include <gtest/gtest.h>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/system/SystemStatusPresentation.hpp>

namespace sorvel {
namespace {

using ByteSizePresentation::parts;
using Parts = ByteSizePresentation::Parts;

// Units step by 1000. Б and КБ show whole numbers, МБ at most one fraction digit, and ГБ and
// larger at most two, with trailing zeros dropped. Rounding comes before the final choice of unit:
// 999'950'000 is 999,95 МБ, which rounds to 1000,0 and so becomes 1 ГБ.
TEST(ByteSizePresentation, SplitsNumberAndUnitForRussian) {
    struct Case {
        std::uint64_t count;
        Parts expected;
    };
    const Case cases[] = {
        {0, {"0", "Б"}},
        {1, {"1", "Б"}},
        {999, {"999", "Б"}},
        {1'000, {"1", "КБ"}},
        {1'499, {"1", "КБ"}},
        {1'500, {"2", "КБ"}}, // tie, to even
        {2'500, {"2", "КБ"}}, // tie, to even
        {999'499, {"999", "КБ"}},
        {999'500, {"1", "МБ"}}, // rounds to 1 000 КБ, so the unit moves up
        {999'999, {"1", "МБ"}},
        {1'000'000, {"1", "МБ"}},
        {1'050'000, {"1", "МБ"}}, // 1,05: tie, to even
        {1'150'000, {"1,2", "МБ"}},
        {10'000'000, {"10", "МБ"}},
        {123'456'789, {"123,5", "МБ"}},
        {999'950'000, {"1", "ГБ"}},
        {1'234'567'890, {"1,23", "ГБ"}},
        {1'500'000'000, {"1,5", "ГБ"}},
        {2'005'000'000, {"2", "ГБ"}},
        {1'000'000'000'000, {"1", "ТБ"}},
        {12'345'000'000'000'000, {"12,34", "ПБ"}}, // exact tie, to even
        {9'223'372'036'854'775'807ULL, {"9,22", "ЭБ"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parts(c.count), c.expected) << c.count;
    }
}

TEST(ByteSizePresentation, ClampsToTheLargestSignedCountAndNeverAddsSeparators) {
    EXPECT_EQ(parts(std::numeric_limits<std::uint64_t>::max()), parts(9'223'372'036'854'775'807ULL));
    // One above the largest signed 64-bit value, the first count that has to be clamped.
    EXPECT_EQ(parts(9'223'372'036'854'775'808ULL), parts(9'223'372'036'854'775'807ULL));
    // These counts reach Б, КБ, МБ and ГБ. The parts must carry no spaces at their ends, because
    // the joining functions add the separator.
    for (const std::uint64_t count : {0ULL, 5ULL, 12'345ULL, 7'654'321ULL, 3'210'000'000ULL}) {
        const Parts split = parts(count);
        for (const std::string& text : {split.value, split.unit}) {
            ASSERT_FALSE(text.empty()) << count;
            EXPECT_NE(text.front(), ' ') << count;
            EXPECT_NE(text.back(), ' ') << count;
            EXPECT_EQ(text.find("\u00A0"), std::string::npos) << count;
        }
    }
}

TEST(ByteSizePresentation, SizeTextAndMetricSizeDifferOnlyForNoCount) {
    EXPECT_EQ(sizeText(std::nullopt), "—");
    EXPECT_EQ(metricSize(std::nullopt), "Недоступно");
    EXPECT_EQ(sizeText(0), "0\u00A0Б");
    EXPECT_EQ(metricSize(0), "0\u00A0Б");
    EXPECT_EQ(sizeText(1'234'567'890), "1,23\u00A0ГБ");
    EXPECT_EQ(metricSize(1'234'567'890), "1,23\u00A0ГБ");
}

TEST(SystemStatusPresentation, PercentHasOneFractionDigit) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> value;
        const char* expected;
    };
    // Non-finite values read the same as a missing one. The fraction digit stays even when it is
    // zero, and thousands are grouped with a no-break space, unlike in objectCount.
    const Case cases[] = {
        {std::nullopt, "Недоступно"},
        {infinity, "Недоступно"},
        {-infinity, "Недоступно"},
        {std::numeric_limits<double>::quiet_NaN(), "Недоступно"},
        {0, "0,0\u00A0%"},
        {100, "100,0\u00A0%"},
        {12.34, "12,3\u00A0%"},
        {7, "7,0\u00A0%"},
        {99.96, "100,0\u00A0%"},
        {-3.25, "-3,2\u00A0%"}, // exact tie, to even; not clamped
        {0.25, "0,2\u00A0%"},
        {0.35, "0,3\u00A0%"}, // 0.35 is stored slightly below, so it rounds down
        {12345.6, "12\u00A0345,6\u00A0%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemStatusPresentation::percent(c.value), c.expected) << (c.value ? *c.value : -1);
    }
}

TEST(ObjectCount, ChoosesTheRussianPlural) {
    struct Case {
        long long count;
        const char* expected;
    };
    // The last digit picks the form, except that 11 to 14 take the plural, also after hundreds:
    // 101 is "объект" but 111 is "объектов". Negative counts take "объектов" whatever the digit.
    const Case cases[] = {
        {0, "0 объектов"},     {1, "1 объект"},       {2, "2 объекта"},      {5, "5 объектов"},
        {11, "11 объектов"},   {14, "14 объектов"},   {21, "21 объект"},     {22, "22 объекта"},
        {111, "111 объектов"}, {112, "112 объектов"}, {1001, "1001 объект"}, {-1, "-1 объектов"},
        {-2, "-2 объектов"},   {101, "101 объект"},   {104, "104 объекта"},  {3, "3 объекта"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectCount(c.count), c.expected);
    }
}

} // namespace
} // namespace sorvel
