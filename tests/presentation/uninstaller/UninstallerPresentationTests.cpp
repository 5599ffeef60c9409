/*
 * Checks the functions that turn uninstaller data into list titles, subtitles, totals and order,
 * and the date formatter that the subtitles use. The helpers build the input: december15 gives one
 * fixed moment, file a candidate for removal, result a removal with the given statuses. Several
 * tests walk a table of cases in a local struct and stream the case into the failure text, so a
 * failed row can be told from the others. The formatter gets its locale and zone as arguments;
 * only the last test changes the process environment, and it puts the saved values back at the
 * end.
 */
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/common/DateText.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// 15 December 2026, noon UTC: the same day in every zone within 11 hours.
Date december15() {
    return std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 12h;
}

// Only the path, the eligibility and the size differ between the candidates of these tests; the
// rest is fixed filler. The path goes into three of the values, so two candidates with different
// paths differ in each of them.
FileCandidate file(std::string path, CandidateEligibility eligibility, std::optional<std::uint64_t> size) {
    // The values go by position, so their order has to follow the record's. The path is copied,
    // while the eligibility is moved because it is not used again here.
    return FileCandidate{
        path,  URL::fileURL(path),     path,         "org.example.tool", FileCategory::cache, size,
        false, std::move(eligibility), std::nullopt, std::nullopt};
}

// The texts are written out in full, so a change of wording has to be made here too.
TEST(UninstallerPresentation, TitlesOfModulesSortOrdersAndDirections) {
    EXPECT_EQ(rawValue(Module::applications), "Приложения");
    EXPECT_EQ(rawValue(Module::leftovers), "Остатки");
    EXPECT_EQ(rawValue(Module::startup), "Автозапуск");
    EXPECT_EQ(rawValue(Module::extensions), "Расширения");
    EXPECT_EQ(rawValue(Module::history), "История");
    EXPECT_EQ(rawValue(SortOrder::name), "Имя");
    EXPECT_EQ(rawValue(SortOrder::size), "Общий размер");
    EXPECT_EQ(rawValue(SortOrder::lastUse), "Последний запуск");
    EXPECT_EQ(rawValue(SortOrder::added), "Дата добавления");

    struct Case {
        SortOrder sort;
        bool ascending;
        const char* title;
    };
    // The first element names Case, which fixes the type of the whole list; the plain braces after
    // it could not be deduced alone. Each order has its own pair of titles, but lastUse and added
    // share theirs, since both sort by a date.
    for (const Case c : {Case{SortOrder::name, true, "От А до Я"},
                         {SortOrder::name, false, "От Я до А"},
                         {SortOrder::size, true, "Сначала маленькие"},
                         {SortOrder::size, false, "Сначала большие"},
                         {SortOrder::lastUse, true, "Сначала старые"},
                         {SortOrder::lastUse, false, "Сначала новые"},
                         {SortOrder::added, true, "Сначала старые"},
                         {SortOrder::added, false, "Сначала новые"}}) {
        EXPECT_EQ(directionTitle(c.sort, c.ascending), c.title) << rawValue(c.sort) << " " << c.ascending;
    }

    // Copies the options into a vector, which can be compared with a written list, so both the
    // members and their order are checked.
    const auto options = [](Module module) {
        const auto span = sortOptions(module);
        return std::vector<SortOrder>(span.begin(), span.end());
    };
    EXPECT_EQ(options(Module::applications),
              (std::vector{SortOrder::name, SortOrder::size, SortOrder::lastUse, SortOrder::added}));
    // Leftovers offer neither of the two date orders.
    EXPECT_EQ(options(Module::leftovers), (std::vector{SortOrder::name, SortOrder::size}));
}

// The result says whether lhs goes before rhs. A missing value goes after a present one in both
// directions, so a descending sort cannot be had by swapping the arguments: 1 against a missing
// value gives true whether ascending or not. Equal values and two missing ones give false both
// ways, as a sort needs from a strict order.
TEST(UninstallerPresentation, OptionalValuesComeLastInBothDirections) {
    struct Case {
        std::optional<int> lhs;
        std::optional<int> rhs;
        bool ascending;
        bool expected;
    };
    for (const Case c : {Case{std::nullopt, std::nullopt, true, false},
                         {std::nullopt, std::nullopt, false, false},
                         {std::nullopt, 1, true, false},
                         {std::nullopt, 1, false, false},
                         {1, std::nullopt, true, true},
                         {1, std::nullopt, false, true},
                         {1, 2, true, true},
                         {1, 2, false, false},
                         {2, 1, false, true},
                         {1, 1, true, false},
                         {1, 1, false, false}}) {
        // A missing value is printed as -1, a number that the table does not use.
        EXPECT_EQ(optionalCompare(c.lhs, c.rhs, c.ascending), c.expected)
            << c.lhs.value_or(-1) << " " << c.rhs.value_or(-1) << " " << c.ascending;
    }
}

// The total is a known sum or nothing. It is missing when no candidate is confirmed, when one
// confirmed candidate has no size, and when the sum does not fit. Candidates that are not
// confirmed have no influence, with or without a size.
TEST(UninstallerPresentation, TotalCountsConfirmedFilesOnly) {
    const auto confirmed = CandidateEligibility::confirmed();
    const auto protected_ = CandidateEligibility::protected_("Защищённый пакет");
    // Unsigned addition wraps, so max + 1 would give 0 and look like an empty file; the case
    // expects no value instead. With max - 1 and 1 the sum is exactly max, which still fits.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::vector<FileCandidate> candidates;
        std::optional<std::uint64_t> expected;
    };
    // In the mixed case 10 + 20 gives 30 and the protected 1000 is left out. The zero case keeps a
    // known size of 0 apart from an unknown one.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"protected only", {file("/a", protected_, 10)}, std::nullopt},
        {"confirmed without size", {file("/a", confirmed, std::nullopt)}, std::nullopt},
        {"unknown size beside a known one",
         {file("/a", confirmed, 5), file("/b", confirmed, std::nullopt)},
         std::nullopt},
        {"two confirmed and a protected",
         {file("/a", confirmed, 10), file("/b", confirmed, 20), file("/c", protected_, 1000)},
         30},
        {"a protected file without size does not matter",
         {file("/a", confirmed, 10), file("/c", protected_, std::nullopt)},
         10},
        {"zero bytes", {file("/a", confirmed, 0)}, 0},
        {"sum beyond 64 bits", {file("/a", confirmed, max), file("/b", confirmed, 1)}, std::nullopt},
        {"largest sum", {file("/a", confirmed, max - 1), file("/b", confirmed, 1)}, max},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(total(c.candidates), c.expected) << c.name;
    }
}

// The sort order picks what the subtitle shows: a date for added and lastUse, the measured size
// for name and size. A date needs no report, so it appears even while the report is null.
TEST(UninstallerPresentation, SubtitleFollowsTheSortOrder) {
    // A fixed locale and zone keep the expected text the same on every machine.
    const AbbreviatedDateFormatter dates("ru_RU.UTF-8", "UTC");
    // The date is the value of addedAt. The record has no last use, which is why sorting by
    // lastUse gives the unknown date even for this one.
    ApplicationRecord dated{"/Applications/Tool.app",
                            URL::fileURL("/Applications/Tool.app", true),
                            "org.example.tool",
                            "Tool",
                            std::nullopt,
                            std::nullopt,
                            december15(),
                            std::nullopt,
                            false};
    // A copy that differs in the addition date alone, so the changed subtitle can have no other
    // cause.
    ApplicationRecord undated = dated;
    undated.addedAt.reset();
    // No candidates at all, so there is no total to show and the subtitle is a dash, the same as
    // for a candidate of unknown size.
    const RelatedFilesReport empty{dated, {}, {}};
    const RelatedFilesReport unknownSize{
        dated, {file("/a", CandidateEligibility::confirmed(), std::nullopt)}, {}};
    // Only the confirmed 1'500'000 bytes count and give 1,5 МБ. With the ambiguous file the text
    // would be 10,5 МБ.
    const RelatedFilesReport measured{
        dated,
        {file("/a", CandidateEligibility::confirmed(), 1'500'000),
         file("/b", CandidateEligibility::ambiguous("Нет подтверждения"), 9'000'000)},
        {}};
    struct Case {
        SortOrder sort;
        const ApplicationRecord* application;
        // Null stands for a report that is not ready, which is shown as counting; a report without
        // a total is shown as a dash.
        const RelatedFilesReport* report;
        const char* expected;
    };
    const Case cases[] = {
        {SortOrder::added, &dated, nullptr, "15 дек. 2026\u202Fг."},
        {SortOrder::added, &undated, &measured, "Дата неизвестна"},
        {SortOrder::lastUse, &dated, &measured, "Дата неизвестна"},
        {SortOrder::name, &dated, nullptr, "Подсчёт…"},
        {SortOrder::size, &dated, nullptr, "Подсчёт…"},
        {SortOrder::name, &dated, &empty, "—"},
        {SortOrder::size, &dated, &unknownSize, "—"},
        {SortOrder::name, &dated, &measured, "1,5\u00A0МБ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applicationSubtitle(c.sort, *c.application, c.report, dates), c.expected)
            << rawValue(c.sort) << " " << c.expected;
    }
}

TEST(UninstallerPresentation, HeaderCountAndEmptyNote) {
    // The two counts differ, so the answer shows which of them the module takes: the first for
    // applications, the second for leftovers.
    EXPECT_EQ(listHeaderCount(Module::applications, 7, 3), 7);
    EXPECT_EQ(listHeaderCount(Module::leftovers, 7, 3), 3);
    struct Case {
        Module module;
        bool loading;
        std::size_t filtered;
        std::size_t leftovers;
        bool shown;
    };
    // The note needs a finished load and an empty list. Applications look at the filtered count
    // alone, so 5 leftovers do not hide their note; leftovers look at the count of leftovers, so 4
    // of them hide it though the filter left none.
    for (const Case c : {Case{Module::applications, false, 0, 5, true},
                         {Module::applications, true, 0, 5, false},
                         {Module::applications, false, 2, 0, false},
                         {Module::leftovers, false, 0, 0, true},
                         {Module::leftovers, false, 0, 4, false}, // a search that hides every group
                         {Module::leftovers, true, 0, 0, false}}) {
        EXPECT_EQ(showsEmptyListNote(c.module, c.loading, c.filtered, c.leftovers), c.shown)
            << rawValue(c.module) << " loading " << c.loading << " " << c.filtered << " " << c.leftovers;
    }
}

// Without a URL the message stays as it is, with no line break after it. With one, the path
// follows the break, and the space at the end of the message is kept.
TEST(UninstallerPresentation, WarningLineAddsThePathOnASecondLine) {
    EXPECT_EQ(warningLine({std::nullopt, "Достигнут предел сканирования"}), "Достигнут предел сканирования");
    EXPECT_EQ(warningLine({URL::fileURL("/home/u/Library/Caches", true), "Не удалось прочитать папку: "}),
              "Не удалось прочитать папку: \n/home/u/Library/Caches");
}

// The id has to be a well-formed UUID, because the parsed value is dereferenced at once. The
// statuses are taken by value so that the loop can move them out.
RemovalResult result(const char* id, Date date, std::vector<RemovalStatus> statuses = {}) {
    RemovalResult made{*UUID::parse(id), date, {}};
    for (RemovalStatus& status : statuses) {
        // The items share one path and carry no other data, since the functions under test look at
        // the status.
        made.items.push_back(
            {URL::fileURL("/x"), std::nullopt, std::move(status), std::nullopt, std::nullopt});
    }
    return made;
}

TEST(UninstallerPresentation, NewestFirstKeepsTheFirstOfEachIdAndTheOrderOfEqualDates) {
    const Date day = december15();
    const char* a = "00000000-0000-0000-0000-00000000000A";
    const char* b = "00000000-0000-0000-0000-00000000000B";
    const char* c = "00000000-0000-0000-0000-00000000000C";
    const char* d = "00000000-0000-0000-0000-00000000000D";
    // The first a, at day - 1h, wins over the later a at day + 5h, so it ends last. Were
    // duplicates dropped after the sort, the newer a would stay and come first. The equal dates of
    // b and c keep their input order.
    const auto ordered = newestFirst({result(a, day - 1h, {RemovalStatus::deleted()}), result(b, day),
                                      result(a, day + 5h), result(c, day), result(d, day + 1h)});
    std::vector<std::string> ids;
    for (const RemovalResult& r : ordered) {
        ids.push_back(r.id.string());
    }
    // The comparison is by text, so it also relies on string() writing the hexadecimal letters in
    // upper case, as the ids above do.
    EXPECT_EQ(ids, (std::vector<std::string>{d, b, c, a}));
    EXPECT_EQ(ordered.back().items.size(), 1u); // the first occurrence stayed
}

// A trashed item is not counted as permanently deleted, and skipped and failed ones count for
// neither question.
TEST(UninstallerPresentation, CountsOfDeletedAndTrashedItems) {
    const Date day = december15();
    const RemovalResult mixed = result("00000000-0000-0000-0000-000000000001", day,
                                       {RemovalStatus::deleted(), RemovalStatus::trashed(),
                                        RemovalStatus::skipped("Приложение запущено"),
                                        RemovalStatus::failed("Нет доступа"), RemovalStatus::deleted()});
    // Five statuses, two of them deleted.
    EXPECT_EQ(permanentlyDeletedCount(mixed), 2);
    EXPECT_EQ(permanentlyDeletedCount(result("00000000-0000-0000-0000-000000000002", day)), 0);
    // The trashed item is in the second result, so the search has to go on past the first, which
    // has no items.
    EXPECT_TRUE(containsTrashHistory({result("00000000-0000-0000-0000-000000000002", day), mixed}));
    EXPECT_FALSE(containsTrashHistory({}));
    EXPECT_FALSE(containsTrashHistory({result("00000000-0000-0000-0000-000000000003", day,
                                              {RemovalStatus::deleted(), RemovalStatus::skipped("Нет")})}));
}

// ICU writes a narrow no-break space (U+202F) before "г.".
TEST(AbbreviatedDateFormatter, WritesTheLanguagesMediumDate) {
    struct Case {
        const char* locale;
        // The locale that the formatter settles on, without the encoding or the modifier.
        const char* icu;
        const char* text;
    };
    // An empty name, the C and POSIX locales and a language without data fall back to ru_RU. A
    // known language keeps its own order and punctuation, and de_DE@euro loses the part after the
    // at sign.
    for (const Case c :
         {Case{"ru_RU.UTF-8", "ru_RU", "15 дек. 2026\u202Fг."},
          {"", "ru_RU", "15 дек. 2026\u202Fг."},
          {"C", "ru_RU", "15 дек. 2026\u202Fг."},
          {"C.UTF-8", "ru_RU", "15 дек. 2026\u202Fг."},
          {"POSIX", "ru_RU", "15 дек. 2026\u202Fг."},
          {"qq_QQ.UTF-8", "ru_RU", "15 дек. 2026\u202Fг."}, // no data: never the root's "2026 M12 15"
          {"en_US.UTF-8", "en_US", "Dec 15, 2026"},
          {"de_DE@euro", "de_DE", "15.12.2026"}}) {
        const AbbreviatedDateFormatter formatter(c.locale, "UTC");
        EXPECT_EQ(formatter.localeName(), c.icu) << c.locale;
        EXPECT_EQ(formatter.format(december15()), c.text) << c.locale;
    }
    // The zone decides the day.
    EXPECT_EQ(AbbreviatedDateFormatter("ru_RU", "Pacific/Kiritimati").format(december15() + 11h),
              "16 дек. 2026\u202Fг.");
}

// The variables are set from the weakest to the strongest and the weaker ones stay set, so each
// new answer shows that the stronger one wins.
TEST(AbbreviatedDateFormatter, EnvironmentOrderIsLcAllThenLcTimeThenLang) {
    // Makes a copy of the text, because the pointer from getenv may stop being valid once the
    // environment is changed. A variable that is not set stays apart from one set to an empty
    // text.
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // All three are saved before the first one is removed, so the values the machine had do not
    // leak into the checks.
    const auto all = keep("LC_ALL"), time = keep("LC_TIME"), lang = keep("LANG");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_TIME");
    ::unsetenv("LANG");
    EXPECT_EQ(AbbreviatedDateFormatter::environmentLocale(), "");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(AbbreviatedDateFormatter::environmentLocale(), "de_DE.UTF-8");
    ::setenv("LC_TIME", "en_GB.UTF-8", 1);
    EXPECT_EQ(AbbreviatedDateFormatter::environmentLocale(), "en_GB.UTF-8");
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(AbbreviatedDateFormatter::environmentLocale(), "C");
    ::setenv("LC_ALL", "", 1);
    // LC_ALL is set but empty here, which counts as not set, so the answer goes back to LC_TIME.
    EXPECT_EQ(AbbreviatedDateFormatter::environmentLocale(), "en_GB.UTF-8");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_TIME");
    ::unsetenv("LANG");
    // The variables were removed just above, so those that were not set before the test stay
    // unset. The checks use EXPECT, which lets the test run on to this loop after a mismatch.
    for (const auto& [name, value] : {std::pair{"LC_ALL", all}, {"LC_TIME", time}, {"LANG", lang}}) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        }
    }
}

} // namespace
} // namespace sorvel
