/*
 * Checks the rules that turn cleanup candidates into what a user sees and may select: measured
 * totals, size texts, status titles, groups of reasons, warnings and availability. The tests write
 * candidates as short Item rows, turn them into real objects through candidate() and candidates(),
 * and compare the functions' results with literal expectations, often from a table of cases. They
 * share helpers but no mutable state, so they can run in whatever order. Russian texts are
 * compared character for character, non-breaking spaces included, so rewording one means changing
 * it here too.
 */
#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupPresentation.hpp>

namespace sorvel {
namespace {

using Reason = CleanupDecisionReason;
// Decimal, to match the size texts: 1'500'000'000 bytes is expected as 1,5 ГБ, not as a count in
// powers of 1024.
constexpr std::uint64_t MB = 1'000'000;

// Holds just the properties these tests vary. The constructor is not explicit, so a braced row
// such as {"/a", 1} converts straight to an Item, with the trailing arguments defaulting to a
// complete, recommended candidate that has no reason.
struct Item {
    Item(std::string path_, std::optional<std::uint64_t> size_, bool partial_ = false,
         CleanupEligibility eligibility_ = CleanupEligibility::recommended(),
         std::optional<Reason> reason_ = {})
        : path(std::move(path_)), size(size_), partial(partial_), eligibility(std::move(eligibility_)),
          reason(reason_) {}

    std::string path;
    // nullopt means never measured, which differs from a measured 0: the selection groups put a
    // zero size under "empty" and a missing size under "other".
    std::optional<std::uint64_t> size;
    // True when size is only a lower bound; such sizes are shown with "Не менее".
    bool partial;
    CleanupEligibility eligibility;
    std::optional<Reason> reason;
};

// Fixes the category and leaves the other optional properties unset, so differences between
// results come from the Item's own fields. Later tests look candidates up by id and rely on it
// being equal to the plain path given here.
CleanupCandidate candidate(const Item& item) {
    return CleanupCandidate(URL::fileURL(item.path), CleanupCategory::caches, std::nullopt, std::nullopt,
                            item.size, item.partial, std::nullopt, "", false, item.eligibility, item.reason);
}

std::vector<CleanupCandidate> candidates(std::initializer_list<Item> items) {
    std::vector<CleanupCandidate> result;
    for (const Item& item : items) {
        result.push_back(candidate(item));
    }
    return result;
}

// A candidate that can be selected but is not recommended. The tests using this helper do not
// compare its text; the availability row that checks such a text builds its own eligibility.
CleanupEligibility choice() {
    return CleanupEligibility::requiresSelection("Нужен выбор");
}

// Files inside a measured folder must not be added to it a second time, and two entries for one
// path must count as one.
TEST(CleanupMeasuredSize, CountsNestedAndRepeatedPathsOnce) {
    struct Case {
        const char* name;
        std::vector<CleanupCandidate> items;
        // In order: total bytes, number of measured entries, number of unmeasured entries, and
        // whether a partial size went into the total.
        CleanupMeasuredSize expected;
    };
    // A complete folder absorbs what lies below it, so 10 MB with a 2 MB file stays 10 MB. A
    // partial folder gives the larger of its own size and the sum of its files: 5 against 4 + 4
    // gives 8, 5 against 1 + 1 gives 5. For a repeated path, complete beats partial in either
    // order even when smaller (20 over 30); between equals the larger stays. The last row must
    // stop at UINT64_MAX, where plain addition would wrap round to 3.
    const Case cases[] = {
        {"empty", {}, {0, 0, 0, false}},
        {"complete folder holds its file and its unmeasured file",
         candidates({{"/c/a", 10 * MB}, {"/c/a/f", 2 * MB}, {"/c/a/g", std::nullopt}}),
         {10 * MB, 1, 0, false}},
        {"partial folder below its complete files",
         candidates({{"/c/a", 5 * MB, true}, {"/c/a/f", 4 * MB}, {"/c/a/g", 4 * MB}}),
         {8 * MB, 1, 0, true}},
        {"partial folder above its complete files",
         candidates({{"/c/a", 5 * MB, true}, {"/c/a/f", MB}, {"/c/a/g", MB}}),
         {5 * MB, 1, 0, true}},
        {"unmeasured folder with two measured files",
         candidates({{"/c/a", std::nullopt}, {"/c/a/f", MB}, {"/c/a/g", MB}}),
         {2 * MB, 2, 1, false}},
        {"same path twice, complete",
         candidates({{"/c/a", 10 * MB}, {"/c/a", 20 * MB}}),
         {20 * MB, 1, 0, false}},
        {"partial then complete",
         candidates({{"/c/a", 30 * MB, true}, {"/c/a", 20 * MB}}),
         {20 * MB, 1, 0, false}},
        {"complete then partial",
         candidates({{"/c/a", 20 * MB}, {"/c/a", 30 * MB, true}}),
         {20 * MB, 1, 0, false}},
        {"partial twice keeps the larger",
         candidates({{"/c/a", 20 * MB, true}, {"/c/a", 30 * MB, true}}),
         {30 * MB, 1, 0, true}},
        {"unmeasured below a partial folder counts",
         candidates({{"/c/a", 5 * MB, true}, {"/c/a/g", std::nullopt}}),
         {5 * MB, 1, 1, true}},
        {"saturates", candidates({{"/a", UINT64_MAX - 1}, {"/b", 5}}), {UINT64_MAX, 2, 0, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupPresentation::measuredSize(c.items), c.expected) << c.name;
    }
}

TEST(CleanupPresentation, CardValuesAndDetails) {
    using namespace CleanupPresentation;
    // Zero bytes has two meanings. With nothing unmeasured it is a real 0, but with two unmeasured
    // entries and no measured one the card must say that the size is unknown.
    EXPECT_EQ(cardValue({0, 0, 0, false}), "0\u00A0Б");
    EXPECT_EQ(cardValue({0, 0, 2, false}), "Не измерено");
    // Either one unmeasured entry or a partial size is enough to turn the total into a lower
    // bound.
    EXPECT_EQ(cardValue({MB, 1, 1, false}), "Не менее 1\u00A0МБ");
    EXPECT_EQ(cardValue({MB, 1, 0, true}), "Не менее 1\u00A0МБ");
    EXPECT_EQ(cardValue({1'500'000'000, 3, 0, false}), "1,5\u00A0ГБ");
    // With nothing measured and the first flag false, the second flag chooses between "nothing
    // available" and "check not finished". With 1 MB measured and both flags true, the size text
    // is shown instead.
    EXPECT_EQ(primaryValue({0, 0, 0, false}, false, false), "Нет доступных объектов");
    EXPECT_EQ(primaryValue({0, 0, 0, false}, false, true), "Проверка не завершена");
    EXPECT_EQ(primaryValue({MB, 1, 1, false}, true, true), "Не менее 1\u00A0МБ");
    // The noun follows the Russian plural rules (1 объект, 3 объекта), and the unmeasured part
    // appears only when it is not zero. In the second case the 3 objects are 2 measured plus 1
    // unmeasured.
    EXPECT_EQ(cardDetail({0, 1, 0, false}, 1, "Можно пересоздать"), "1 объект · Можно пересоздать");
    EXPECT_EQ(cardDetail({0, 2, 1, true}, 3, "Кэши"), "3 объекта · не измерено: 1 · Кэши");
    EXPECT_EQ(fileSize(std::nullopt, true), "Размер не измерен");
    EXPECT_EQ(fileSize(2 * MB, false), "2\u00A0МБ");
    EXPECT_EQ(fileSize(2 * MB, true), "Не менее 2\u00A0МБ");

    // No categories at all counts as finished, not as incomplete.
    EXPECT_FALSE(isIncomplete({}));
    EXPECT_FALSE(isIncomplete({{CleanupCategory::caches, CleanupCategoryState::complete()}}));
    for (const auto& state : {CleanupCategoryState::partial("p"), CleanupCategoryState::unavailable("u"),
                              CleanupCategoryState::failed("f")}) {
        // One unfinished category is enough, even beside a complete one.
        EXPECT_TRUE(isIncomplete(
            {{CleanupCategory::caches, CleanupCategoryState::complete()}, {CleanupCategory::logs, state}}));
    }

    // The skipped number is derived as shown minus available: 5 - 5 = 0 here and 7 - 2 = 5 below.
    // The extra parentheses are required because the preprocessor would split the macro arguments
    // at the comma inside the braces.
    EXPECT_EQ((CleanupVisibleCounts{5, 5}.explanation()), "5 показано · 5 доступны · 0 пропущено");
    EXPECT_EQ((CleanupVisibleCounts{7, 2}.explanation()), "7 показано · 2 доступны · 5 пропущено");
    // With all three counts at zero there is nothing to explain, so the note is absent and not an
    // empty string.
    EXPECT_EQ((CleanupCoverageCounts{0, 0, 0}.note()), std::nullopt);
    EXPECT_EQ(
        (CleanupCoverageCounts{1, 2, 3}.note()),
        "Система не раскрыла путь части открытых файлов. Пересоздаваемые кэши доступны после проверки "
        "владельцев; остальные объекты требуют выбора или сохранены. Объекты: рекомендовано — 1, требуют "
        "выбора — 2, пропущено — 3.");
    EXPECT_EQ(title(CleanupCategory::leftovers), "Неподтверждённые файлы");
    EXPECT_EQ(title(CleanupCategory::projectArtifacts), "Файлы сборки");
}

TEST(CleanupPresentation, StatusTitles) {
    // Selectable by its own eligibility, so the refused rows below prove that a refusal in the
    // availability takes precedence over the item's own state.
    const CleanupCandidate item = candidate({"/c/a", MB, false, choice()});
    struct Case {
        CleanupAvailability availability;
        const char* expected;
    };
    // When selection is refused, the title comes from the reason. Several reasons share one title,
    // and both an exclusion and a missing reason end up as "Пропущено".
    const Case cases[] = {
        {{true, std::nullopt, std::nullopt}, "Требует выбора"},
        {{false, Reason::sensitiveData, ""}, "Защищено"},
        {{false, Reason::tooRecent, ""}, "Недавние файлы"},
        {{false, Reason::freshRecreatable, ""}, "Недавние файлы"},
        {{false, Reason::ownerActive, ""}, "Используется"},
        {{false, Reason::openHandles, ""}, "Используется"},
        {{false, Reason::accessDenied, ""}, "Нет доступа"},
        {{false, Reason::excluded, ""}, "Пропущено"},
        {{false, std::nullopt, ""}, "Пропущено"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupPresentation::statusTitle(item, c.availability), c.expected);
    }
    // With selection allowed and no reason given, the title comes from the candidate's
    // eligibility, even where that eligibility is itself protected or unavailable.
    const CleanupAvailability selectable{true, std::nullopt, std::nullopt};
    EXPECT_EQ(CleanupPresentation::statusTitle(candidate({"/a", 1}), selectable), "Рекомендовано");
    EXPECT_EQ(CleanupPresentation::statusTitle(
                  candidate({"/a", 1, false, CleanupEligibility::protected_("p")}), selectable),
              "Защищено");
    EXPECT_EQ(CleanupPresentation::statusTitle(
                  candidate({"/a", 1, false, CleanupEligibility::unavailable("u")}), selectable),
              "Недоступно");
    EXPECT_EQ(CleanupPresentation::reasonTitle(std::nullopt), "Другие причины");
    EXPECT_EQ(CleanupPresentation::reasonTitle(Reason::unresolvedVnode),
              "Использование не подтверждено системой");
    // A missing reason has the title "Другие причины", so no real reason may use it. A reason
    // newly added to EnumCases therefore needs a title of its own; the raw value in the message
    // tells which one lacks it.
    for (const Reason reason : EnumCases<Reason>::all) {
        EXPECT_NE(CleanupPresentation::reasonTitle(reason), "Другие причины") << rawValue(reason);
    }
}

TEST(CleanupPresentation, ReasonGroupsOrderBySizeThenId) {
    // The input starts with ownerActive on purpose: the expected order differs from the order of
    // first appearance, so a missing sort would be noticed.
    const auto items = candidates({
        {"/a", 1, false, CleanupEligibility::unavailable(""), Reason::ownerActive},
        {"/b", 1, false, CleanupEligibility::unavailable(""), Reason::accessDenied},
        {"/c", 1, false, CleanupEligibility::unavailable(""), std::nullopt},
        {"/d", 1, false, CleanupEligibility::unavailable(""), std::nullopt},
        {"/e", 1},
    });
    // Groups only candidates whose availability refuses selection, which is why the recommended /e
    // appears in none of them.
    const auto groups = CleanupPresentation::reasonGroups(items, [](const CleanupCandidate& item) {
        return CleanupAvailability{item.eligibility.canSelect(), item.decisionReason, std::nullopt};
    });
    // ASSERT stops the test here on a wrong count, since the checks below index into the vector
    // and would read past its end.
    ASSERT_EQ(groups.size(), 3U);
    // The two items without a reason form the largest group, so it comes first. The remaining
    // groups hold one file each and are ordered by id, accessDenied before ownerActive.
    EXPECT_EQ(groups[0].id, "other");
    EXPECT_EQ(groups[0].title, "Другие причины");
    EXPECT_EQ(groups[0].count, 2);
    EXPECT_EQ(groups[0].files[0].id, "/c");
    EXPECT_EQ(groups[0].files[1].id, "/d");
    EXPECT_EQ(groups[1].id, "accessDenied");
    EXPECT_EQ(groups[1].title, "Нет доступа");
    EXPECT_EQ(groups[2].id, "ownerActive");
}

TEST(CleanupPresentation, SelectionReasonGroups) {
    // For unverifiedRecreatable the size decides: 0 goes to empty, a complete 5 to fresh, and a
    // partial or missing size to other. For freshRecreatable a missing size makes no difference.
    const auto items = candidates({
        {"/r", 1},                                                            // recommended: never listed
        {"/refused", 1, false, choice(), std::nullopt},                       // refused by canSelect
        {"/v", 5, false, choice(), Reason::unresolvedVnode},                  // boundedHandles
        {"/h", 5, false, choice(), Reason::handlesUnknown},                   // handlesUnknown
        {"/e", 0, false, choice(), Reason::unverifiedRecreatable},            // empty
        {"/f", 5, false, choice(), Reason::unverifiedRecreatable},            // fresh
        {"/p", 5, true, choice(), Reason::unverifiedRecreatable},             // other: partial
        {"/n", std::nullopt, false, choice(), Reason::unverifiedRecreatable}, // other: no size
        {"/fr", std::nullopt, false, choice(), Reason::freshRecreatable},     // fresh
        {"/o", 5, false, choice(), std::nullopt},                             // other
        {"/o", 5, false, choice(), Reason::handlesUnknown},                   // repeated id: first wins
    });
    const auto groups = CleanupPresentation::selectionReasonGroups(
        items, [](const CleanupCandidate& item) { return item.id != "/refused"; });
    // Flattened to raw names and ids so that one comparison covers the order of the groups, their
    // members and the order of files within each.
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    for (const auto& group : groups) {
        std::vector<std::string> ids;
        for (const auto& file : group.files) {
            ids.push_back(file.id);
        }
        seen.emplace_back(rawValue(group.reason), ids);
    }
    // Sizes 3, 2, 1, 1, 1; the three single-file groups are ordered by raw name. Files keep their
    // input order, and /o is listed once, under other, so the later duplicate adds nothing to
    // handlesUnknown.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"other", {"/p", "/n", "/o"}}, {"fresh", {"/f", "/fr"}},
        {"boundedHandles", {"/v"}},    {"empty", {"/e"}},
        {"handlesUnknown", {"/h"}},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(fromRawValue<CleanupSelectionReason>("fresh"), CleanupSelectionReason::fresh);
    // Raw names are matched with case, and an unknown one yields nullopt instead of a default
    // reason.
    EXPECT_EQ(fromRawValue<CleanupSelectionReason>("Fresh"), std::nullopt);
}

TEST(CleanupPresentation, ConfirmationWarnings) {
    const std::string caches =
        "Кэши можно восстановить, но система не позволила полностью проверить, используются "
        "ли они. Файлы с подтверждённым использованием остаются исключёнными из выбора. "
        "Удаление непроверенных кэшей может прервать работу программы.";
    const std::string manual =
        "Не удалось полностью проверить использование этих файлов: система не раскрыла все пути. Вы выбрали "
        "их "
        "вручную. Проверьте назначение каждого объекта: удаление может прервать работу программы, а "
        "восстановление данных не гарантировано. Подтвердите очистку, если готовы к этому риску.";
    using CleanupPresentation::unverifiedHandleSelectionNote;
    const auto cacheItems = candidates({{"/a", 1, false, choice(), Reason::unverifiedRecreatable}});
    EXPECT_EQ(unverifiedHandleSelectionNote({}, {}), std::nullopt);
    // A recreatable cache gets the milder text even though its id is in the second argument.
    EXPECT_EQ(unverifiedHandleSelectionNote(cacheItems, {"/a"}), caches);
    // An unresolvedVnode reason brings the stronger warning by itself, with no id listed.
    EXPECT_EQ(
        unverifiedHandleSelectionNote(candidates({{"/a", 1, false, choice(), Reason::unresolvedVnode}}), {}),
        manual);
    // The same reason gives no warning when the candidate cannot be selected.
    EXPECT_EQ(unverifiedHandleSelectionNote(candidates({{"/a", 1, false, CleanupEligibility::unavailable("u"),
                                                         Reason::unresolvedVnode}}),
                                            {}),
              std::nullopt);
    // A mixed selection gets both texts, caches first, joined by one space. Here /b has no reason
    // of its own, but its id is in the second argument.
    EXPECT_EQ(
        unverifiedHandleSelectionNote(candidates({{"/a", 1, false, choice(), Reason::unverifiedRecreatable},
                                                  {"/b", 1, false, choice(), std::nullopt}}),
                                      {"/b"}),
        caches + " " + manual);

    // Only freshRecreatable leads to this note; an unverified cache is covered by the warning
    // above.
    EXPECT_EQ(CleanupPresentation::freshSelectionNote(cacheItems), std::nullopt);
    EXPECT_EQ(
        CleanupPresentation::freshSelectionNote(
            candidates({{"/a", 1, false, choice(), Reason::freshRecreatable}})),
        "Вы выбрали недавние пересоздаваемые файлы. Приложение создаст их заново; для файлов разработки "
        "потребуется пересборка. Перед удалением использование и состояние файлов проверяются повторно.");
}

TEST(CleanupAvailability, FollowsExclusionsThenTheItemsOwnJudgement) {
    // The ids are random because no expectation depends on them. The rules differ in what matters:
    // one applies to every scope, one only to projects, and one is switched off.
    const std::vector<ExclusionRule> rules{
        ExclusionRule(UUID::random(), URL::fileURL("/c/excluded"), ExclusionScope::all, true),
        ExclusionRule(UUID::random(), URL::fileURL("/c/projects-only"), ExclusionScope::projects, true),
        ExclusionRule(UUID::random(), URL::fileURL("/c/disabled"), ExclusionScope::all, false),
    };
    // Not saving, exclusions loaded, and a report of the clean scope: the state in which rules and
    // the candidate's own judgement are actually consulted.
    const CleanupAvailabilityInputs ready{false, true, ExclusionScope::clean, rules};
    const std::string cacheText =
        "Кэш можно восстановить, но система не позволила полностью проверить, используется ли он.";
    struct Case {
        const char* name;
        CleanupAvailabilityInputs inputs;
        Item item;
        CleanupAvailability expected;
    };
    // Checks run in a fixed order: saving, not ready, exclusions, then the candidate itself. A
    // rule covers paths below it and also folders above it, since /c contains /c/excluded. For an
    // unverified cache, cacheText follows the eligibility's text after a space, or stands alone
    // when that text is empty; it never makes an unavailable item selectable.
    const Case cases[] = {
        {"saving wins even before the first load",
         {true, false, ExclusionScope::clean, rules},
         {"/c/a", 1},
         {false, Reason::incompleteScan, "Исключения сохраняются. Выбор временно недоступен."}},
        {"not ready",
         {false, false, ExclusionScope::clean, rules},
         {"/c/a", 1},
         {false, Reason::incompleteScan, "Исключения ещё не проверены. Выбор недоступен."}},
        {"covered although recommended",
         ready,
         {"/c/excluded/x", 1},
         {false, Reason::excluded, "Добавлено в исключения"}},
        {"a folder holding an excluded path",
         ready,
         {"/c", 1},
         {false, Reason::excluded, "Добавлено в исключения"}},
        {"rule of another scope", ready, {"/c/projects-only", 1}, {true, std::nullopt, std::nullopt}},
        {"rule of the report's scope",
         {false, true, ExclusionScope::projects, rules},
         {"/c/projects-only", 1},
         {false, Reason::excluded, "Добавлено в исключения"}},
        {"disabled rule", ready, {"/c/disabled", 1}, {true, std::nullopt, std::nullopt}},
        {"recommended", ready, {"/c/a", 1}, {true, std::nullopt, std::nullopt}},
        {"unverified cache with a reason",
         ready,
         {"/c/a", 1, false, CleanupEligibility::requiresSelection("Нужен выбор."),
          Reason::unverifiedRecreatable},
         {true, Reason::unverifiedRecreatable, "Нужен выбор. " + cacheText}},
        {"unverified cache recommended",
         ready,
         {"/c/a", 1, false, CleanupEligibility::recommended(), Reason::unverifiedRecreatable},
         {true, Reason::unverifiedRecreatable, cacheText}},
        {"unverified cache with an empty reason",
         ready,
         {"/c/a", 1, false, CleanupEligibility::unavailable(""), Reason::unverifiedRecreatable},
         {false, Reason::unverifiedRecreatable, cacheText}},
        {"own judgement",
         ready,
         {"/c/a", 1, false, CleanupEligibility::unavailable("Работает"), Reason::ownerActive},
         {false, Reason::ownerActive, "Работает"}},
        {"own judgement, empty text",
         ready,
         {"/c/a", 1, false, CleanupEligibility::protected_(""), std::nullopt},
         {false, std::nullopt, ""}},
    };
    std::vector<CleanupCandidate> all;
    for (const Case& c : cases) {
        const CleanupCandidate item = candidate(c.item);
        EXPECT_EQ(cleanupAvailability(item, c.inputs), c.expected) << c.name;
        // Runs the same case through the batch function as a span of one, so both entry points are
        // held to the same expectation.
        EXPECT_EQ(cleanupAvailabilities(std::span(&item, 1), c.inputs),
                  std::vector<CleanupAvailability>{c.expected})
            << c.name;
        all.push_back(item);
    }
    // A report's worth at once answers each item as it would be answered alone.
    for (const CleanupAvailabilityInputs& inputs :
         {ready, CleanupAvailabilityInputs{false, true, ExclusionScope::projects, rules},
          CleanupAvailabilityInputs{false, true, ExclusionScope::clean, {}}}) {
        // Expected values come from the single-item function, so this checks agreement and order
        // of results under three inputs: the ready state, another scope, and no rules.
        std::vector<CleanupAvailability> alone;
        for (const CleanupCandidate& item : all) {
            alone.push_back(cleanupAvailability(item, inputs));
        }
        EXPECT_EQ(cleanupAvailabilities(all, inputs), alone);
    }
    EXPECT_TRUE(cleanupAvailabilities({}, ready).empty());
    EXPECT_FALSE(excluded(URL::fileURL("/c/a"), ExclusionScope::all, {}));
    // Asking with scope all does not match a rule limited to projects; only a rule whose own scope
    // is all applies everywhere.
    EXPECT_FALSE(excluded(URL::fileURL("/c/projects-only"), ExclusionScope::all, rules));
}

// A caller that keeps the rules' answer with its report passes it in: it counts
// instead of the rules, but only where the rules would be asked.
TEST(CleanupAvailability, AKnownAnswerStandsForTheRules) {
    // Covers /c/excluded/x, the path the second case declares free, so that case passes only if
    // the supplied answer replaces the rule. The first case does the reverse, with no rules at
    // all.
    const std::vector<ExclusionRule> rules = {
        ExclusionRule(UUID::random(), URL::fileURL("/c/excluded"), ExclusionScope::all, true)};
    struct Case {
        const char* name;
        CleanupAvailabilityInputs inputs;
        std::string path;
        // The answer already known to the caller, passed as the third argument.
        bool excluded;
        CleanupAvailability expected;
    };
    const Case cases[] = {
        {"known to be covered, whatever the rules say",
         {false, true, ExclusionScope::clean, {}},
         "/c/a",
         true,
         {false, Reason::excluded, "Добавлено в исключения"}},
        {"known to be free, whatever the rules say",
         {false, true, ExclusionScope::clean, rules},
         "/c/excluded/x",
         false,
         {true, std::nullopt, std::nullopt}},
        {"saving wins over what is known",
         {true, true, ExclusionScope::clean, rules},
         "/c/a",
         true,
         {false, Reason::incompleteScan, "Исключения сохраняются. Выбор временно недоступен."}},
        {"not ready wins over what is known",
         {false, false, ExclusionScope::clean, {}},
         "/c/a",
         false,
         {false, Reason::incompleteScan, "Исключения ещё не проверены. Выбор недоступен."}},
    };
    for (const Case& c : cases) {
        // In the last two cases the supplied answer must have no effect, because saving and not
        // being ready are decided before exclusions matter.
        EXPECT_EQ(cleanupAvailability(candidate({c.path, 1}), c.inputs, c.excluded), c.expected) << c.name;
    }
}

} // namespace
} // namespace sorvel
