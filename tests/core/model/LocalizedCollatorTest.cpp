/*
 * Checks how names are ordered for a reader: which locale is chosen from the environment, how its
 * name is turned into ICU's form, and what the strength and numeric options change. A collator is
 * built from a locale name and optional settings, then asked through less, compare or sortKey,
 * which must agree with one another. One test changes the process's environment and puts it back,
 * so it must not run beside threads that read the environment.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/model/LocalizedCollator.hpp>

namespace sorvel::localized_collator_test {
namespace {

// Works on its own copy, so one list can be sorted under several locales. The stable sort leaves
// names that compare equal in the order given, which keeps the result predictable.
std::vector<std::string> sorted(std::vector<std::string> names, const LocalizedCollator& collator) {
    std::ranges::stable_sort(names,
                             [&](const std::string& a, const std::string& b) { return collator.less(a, b); });
    return names;
}

TEST(LocalizedCollatorTest, LocaleNamesFromTheEnvironmentForm) {
    struct NameCase {
        const char* posix;
        const char* icu;
    };
    // The encoding after "." and the modifier after "@" are cut off. "C" and "POSIX", with or
    // without an encoding, give an empty name, as an empty setting does.
    for (const NameCase c : {NameCase{"ru_RU.UTF-8", "ru_RU"},
                             {"en_US", "en_US"},
                             {"de_DE@euro", "de_DE"},
                             {"C", ""},
                             {"C.UTF-8", ""},
                             {"C.utf8", ""},
                             {"POSIX", ""},
                             {"", ""}}) {
        EXPECT_EQ(LocalizedCollator::icuLocaleName(c.posix), c.icu) << c.posix;
    }
}

TEST(LocalizedCollatorTest, EnvironmentOrderIsLcAllThenLcCollateThenLang) {
    // Copies the value, because the pointer from getenv may not survive a later setenv. An unset
    // variable stays distinct from one set to "".
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // Saved before the first change, as setenv acts on the whole process. The checks below are
    // EXPECT, not ASSERT, so that a failure still reaches the restoring loop.
    const auto all = keep("LC_ALL"), collate = keep("LC_COLLATE"), lang = keep("LANG");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::setenv("LC_COLLATE", "", 1);
    ::setenv("LC_ALL", "", 1);
    // LC_ALL and LC_COLLATE are set but empty, which counts as not set, so LANG decides.
    EXPECT_EQ(LocalizedCollator::environmentLocale(), "de_DE.UTF-8");
    ::setenv("LC_COLLATE", "ru_RU.UTF-8", 1);
    EXPECT_EQ(LocalizedCollator::environmentLocale(), "ru_RU.UTF-8");
    ::setenv("LC_ALL", "C", 1);
    // "C" is a real value, unlike "": it wins over the ru_RU and de_DE still set below it.
    EXPECT_EQ(LocalizedCollator::environmentLocale(), "C");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_COLLATE");
    ::unsetenv("LANG");
    EXPECT_EQ(LocalizedCollator::environmentLocale(), "");
    // All three are unset by now, so only those that had a value are written back; the others stay
    // unset, as they were.
    for (const auto& [name, value] : {std::pair{"LC_ALL", all}, {"LC_COLLATE", collate}, {"LANG", lang}}) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        }
    }
}

TEST(LocalizedCollatorTest, SecondaryStrengthIgnoresCaseKeepsAccents) {
    // No options are given, so this pins the defaults: case is ignored, an accent counts, and the
    // plain letter comes first.
    const LocalizedCollator english("en_US.UTF-8");
    EXPECT_EQ(english.compare("tool", "TOOL"), 0);
    EXPECT_NE(english.compare("resume", "résumé"), 0);
    EXPECT_LT(english.compare("resume", "résumé"), 0);
    EXPECT_EQ(english.compare("ёлка", "ЁЛКА"), 0);

    const LocalizedCollator tertiary("en_US", {LocalizedCollator::Strength::tertiary, false});
    EXPECT_NE(tertiary.compare("tool", "TOOL"), 0);
    const LocalizedCollator primary("en_US", {LocalizedCollator::Strength::primary, false});
    EXPECT_EQ(primary.compare("resume", "résumé"), 0);
}

TEST(LocalizedCollatorTest, OrdersByLanguageNotByCodePoint) {
    const std::vector<std::string> names{"Zeta", "gamma", "Tool", "alpha", "Beta"};
    // ICU's own reading of "C" (en_US_POSIX) would give Beta, Tool, Zeta, alpha, gamma.
    for (const char* locale : {"C", "POSIX", "", "en_US.UTF-8"}) {
        EXPECT_EQ(sorted(names, LocalizedCollator(locale)),
                  (std::vector<std::string>{"alpha", "Beta", "gamma", "Tool", "Zeta"}))
            << locale;
    }
    const std::vector<std::string> mixed{"Zebra", "яблоко", "Арбуз", "apple"};
    // The locale decides which script leads: Cyrillic comes before Latin under Russian and after
    // it under English. Within each script the order stays the same.
    EXPECT_EQ(sorted(mixed, LocalizedCollator("ru_RU.UTF-8")),
              (std::vector<std::string>{"Арбуз", "яблоко", "apple", "Zebra"}));
    EXPECT_EQ(sorted(mixed, LocalizedCollator("en_US.UTF-8")),
              (std::vector<std::string>{"apple", "Zebra", "Арбуз", "яблоко"}));
    EXPECT_EQ(LocalizedCollator("ru_RU.UTF-8").localeName(), "ru_RU");
    EXPECT_EQ(LocalizedCollator("C").localeName(), "");
}

TEST(LocalizedCollatorTest, NumericOptionAndIllFormedText) {
    const LocalizedCollator plain("en");
    const LocalizedCollator numeric("en", {LocalizedCollator::Strength::secondary, true});
    // Without the numeric option digits compare one by one, so "1" puts "Tool 10" before "Tool 9".
    // With it, 10 and 9 compare as numbers.
    EXPECT_LT(plain.compare("Tool 10", "Tool 9"), 0);
    EXPECT_GT(numeric.compare("Tool 10", "Tool 9"), 0);
    // Bad bytes compare without a crash, consistently.
    const std::string bad = "a\xff";
    EXPECT_EQ(plain.compare(bad, bad), 0);
    // Exactly one of the two directions must be "less"; a tie would fail too.
    EXPECT_EQ(plain.compare(bad, "b") < 0, !(plain.compare("b", bad) < 0));
}

// Sorting by keys must give what sorting by compare() gives, for every pair.
TEST(LocalizedCollatorTest, SortKeysOrderAsCompareDoes) {
    const std::vector<std::string> names{"Tool 10", "Tool 9", "tool 9",   "Ёлка",  "ёлка", "Елка",
                                         "Арбуз",   "яблоко", "apple",    "Zebra", "",     "résumé",
                                         "resume",  "a\xff",  "Tool 010", "ß",     "ss",   "日本"};
    for (const char* locale : {"ru_RU.UTF-8", "en_US", "C"}) {
        const LocalizedCollator collator(locale, {LocalizedCollator::Strength::secondary, true});
        for (const std::string& a : names) {
            for (const std::string& b : names) {
                const int byCompare = collator.compare(a, b);
                // Keys are compared as plain bytes. Only the sign is checked against compare(),
                // since the size of either result means nothing.
                const int byKey = collator.sortKey(a).compare(collator.sortKey(b));
                EXPECT_EQ(byCompare < 0, byKey < 0) << locale << ": " << a << " / " << b;
                EXPECT_EQ(byCompare == 0, byKey == 0) << locale << ": " << a << " / " << b;
            }
        }
    }
}

} // namespace
} // namespace sorvel::localized_collator_test
