/*
 * Checks that a count is joined with the Russian noun form its last digits call for. russianCount
 * gives number and noun together, russianCountForm the noun alone; both take the set of forms as
 * an argument, so one rule serves every noun. The number is written without separators, and its
 * sign counts as well.
 */
#include <string>

#include <gtest/gtest.h>

#include <core/model/RussianCount.hpp>

namespace sorvel::russian_count_test {
namespace {

// One count with its full expected text for each of three sets of forms; ofObjects is the
// genitive, where 1 gives "1 объекта" but 2 already gives "2 объектов".
struct CountCase {
    long long count;
    const char* objects;
    const char* ofObjects;
    const char* processes;
};

// The counts where Russian changes form: the teens, the tens ending in 1–4, the
// hundreds whose last two digits are a teen, and a count with thousands separators
// in English ("1,000,000") that must stay plain digits here.
TEST(RussianCountTest, EveryCountTakesItsRussianForm) {
    // Only the first element names its type, and it must: the type of the list is deduced from it.
    // The last two digits outrank the last one: 21 and 101 go with 1, but 11 and 111 do not.
    for (const CountCase c : {CountCase{0, "0 объектов", "0 объектов", "0 процессов"},
                              {1, "1 объект", "1 объекта", "1 процесс"},
                              {2, "2 объекта", "2 объектов", "2 процесса"},
                              {5, "5 объектов", "5 объектов", "5 процессов"},
                              {11, "11 объектов", "11 объектов", "11 процессов"},
                              {12, "12 объектов", "12 объектов", "12 процессов"},
                              {21, "21 объект", "21 объекта", "21 процесс"},
                              {22, "22 объекта", "22 объектов", "22 процесса"},
                              {25, "25 объектов", "25 объектов", "25 процессов"},
                              {101, "101 объект", "101 объекта", "101 процесс"},
                              {111, "111 объектов", "111 объектов", "111 процессов"},
                              {1'000'000, "1000000 объектов", "1000000 объектов", "1000000 процессов"}}) {
        EXPECT_EQ(russianCount(c.count, counted::objects), c.objects) << c.count;
        EXPECT_EQ(russianCount(c.count, counted::objectsGenitive), c.ofObjects) << c.count;
        EXPECT_EQ(russianCount(c.count, counted::processes), c.processes) << c.count;
    }
}

TEST(RussianCountTest, CountsPastDoublePrecisionKeepTheirLastDigits) {
    // The endings decide: 93 ends in 3 outside the teens, 11 is a teen, 01 ends in 1. A count of
    // this size must stay an integer, because above 2^53 a double cannot hold every odd number.
    EXPECT_EQ(russianCountForm(9'007'199'254'740'993LL, counted::objects), "объекта");
    EXPECT_EQ(russianCountForm(9'007'199'254'740'911LL, counted::objects), "объектов");
    EXPECT_EQ(russianCountForm(9'007'199'254'740'901LL, counted::objects), "объект");
}

TEST(RussianCountTest, NegativeCountTakesTheGeneralForm) {
    // The sign is not dropped before the form is chosen; by its digit alone -1 would take
    // "объект".
    EXPECT_EQ(russianCount(-1, counted::objects), "-1 объектов");
}

} // namespace
} // namespace sorvel::russian_count_test
