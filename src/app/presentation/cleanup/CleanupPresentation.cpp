/*
 * Turns cleanup scan data into the Russian texts, counts and groups that the cleanup screens show,
 * and decides whether an item can be selected. The decision comes first: the availability
 * functions weigh the exclusion state, the exclusion rules and the item's own eligibility, and
 * answer with a flag, a reason code and an optional text. The status title and the reason groups
 * then read such an answer instead of judging the item again. Grouping itself is done on row
 * numbers, which are turned back into copies of the items here. The functions keep no state
 * between calls, so an answer is as current as the inputs it was given.
 */
#include <algorithm>
#include <numeric>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/cleanup/CleanupSizeTree.hpp>
#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <core/policy/ExclusionPathComparison.hpp>

namespace sorvel {
namespace {

std::string formattedSize(std::uint64_t bytes) {
    return sizeText(bytes);
}

// Lists the rows 0 to count - 1, so a count of 3 gives 0, 1, 2 and a count of 0 an empty list. It
// lets the grouping functions, which expect chosen rows, run over a whole item list.
std::vector<std::size_t> allRows(std::size_t count) {
    std::vector<std::size_t> rows(count);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    return rows;
}

// Copies the items out in the order of `rows`; a row given twice yields two copies. The index is
// not checked, so `rows` must come from this same list.
std::vector<CleanupCandidate> candidatesAt(const std::vector<CleanupCandidate>& items,
                                           const std::vector<std::size_t>& rows) {
    std::vector<CleanupCandidate> result;
    result.reserve(rows.size());
    for (const std::size_t row : rows) {
        result.push_back(items[row]);
    }
    return result;
}

// A recommended item needs no explanation, so its eligibility text is left out of the availability
// message.
bool eligibilityCarriesReason(const CleanupEligibility& eligibility) {
    return eligibility.kind != CleanupEligibility::Kind::recommended;
}

} // namespace

std::string_view rawValue(CleanupSelectionReason reason) {
    switch (reason) {
    case CleanupSelectionReason::handlesUnknown:
        return "handlesUnknown";
    case CleanupSelectionReason::boundedHandles:
        return "boundedHandles";
    case CleanupSelectionReason::empty:
        return "empty";
    case CleanupSelectionReason::fresh:
        return "fresh";
    case CleanupSelectionReason::other:
        return "other";
    }
    // Reached only by a value outside the listed cases, which is undefined behaviour. A new
    // enumerator therefore needs its own case above.
    std::unreachable();
}

// The skipped number is derived, not stored: 12 visible with 9 available reads as 3 skipped. This
// holds as long as the available rows are counted among the visible ones.
std::string CleanupVisibleCounts::explanation() const {
    return std::to_string(visibleCount) + " показано · " + std::to_string(availableCount) + " доступны · " +
           std::to_string(visibleCount - availableCount) + " пропущено";
}

std::optional<std::string> CleanupCoverageCounts::note() const {
    // The cast on the first operand carries the whole sum in long long, so adding the three counts
    // cannot overflow a narrower type. With all three at zero there is nothing to tell and no
    // note.
    if (static_cast<long long>(recommendedCount) + requiresSelectionCount + skippedCount < 1) {
        return std::nullopt;
    }
    return "Система не раскрыла путь части открытых файлов. Пересоздаваемые кэши доступны после проверки "
           "владельцев; остальные объекты требуют выбора или сохранены. Объекты: рекомендовано — " +
           std::to_string(recommendedCount) + ", требуют выбора — " + std::to_string(requiresSelectionCount) +
           ", пропущено — " + std::to_string(skippedCount) + ".";
}

namespace CleanupPresentation {

// Builds a size tree over the whole list for this one call. A caller that needs several sizes of
// the same list does better to keep one tree.
CleanupMeasuredSize measuredSize(const std::vector<CleanupCandidate>& items) {
    return CleanupSizeTree(items).measuredSize();
}

std::string cardValue(const CleanupMeasuredSize& size) {
    // Nothing measured while something is unmeasured has no number to show. An empty size, with
    // both counts at zero, passes this test and is shown as a plain byte size.
    if (size.measuredCount <= 0 && size.unmeasuredCount != 0) {
        return "Не измерено";
    }
    // Either cause makes the sum a lower bound: items without a measurement, or measurements that
    // are themselves partial. Three measured and two unmeasured items thus read "Не менее " and
    // the bytes of the three.
    const bool lowerBound = size.unmeasuredCount > 0 || size.isPartial;
    return (lowerBound ? "Не менее " : "") + formattedSize(size.bytes);
}

// Whether anything is available is asked before the size, so a size is not shown for a list with
// nothing to choose from. An incomplete scan matters only in that case, where it keeps "nothing
// available" from sounding final.
std::string primaryValue(const CleanupMeasuredSize& size, bool hasAvailable, bool isIncomplete) {
    if (!hasAvailable) {
        return isIncomplete ? "Проверка не завершена" : "Нет доступных объектов";
    }
    return cardValue(size);
}

// Joins the object count, the unmeasured part if there is one, and the explanation. Five objects
// with two unmeasured give the count text of 5, then " · не измерено: 2 · " and the explanation.
std::string cardDetail(const CleanupMeasuredSize& size, long long count, std::string_view explanation) {
    std::string text = objectCount(count);
    if (size.unmeasuredCount > 0) {
        text += " · не измерено: " + std::to_string(size.unmeasuredCount);
    }
    text += " · ";
    text += explanation;
    return text;
}

// One state other than complete is enough. An empty map counts as not incomplete, since there is
// no state to object.
bool isIncomplete(const std::map<CleanupCategory, CleanupCategoryState>& states) {
    return std::ranges::any_of(
        states, [](const auto& entry) { return entry.second.kind != CleanupCategoryState::Kind::complete; });
}

// A missing size and a size of zero differ: the first reads as not measured, the second is
// formatted like other numbers. `isPartial` has no effect without a size.
std::string fileSize(std::optional<std::uint64_t> size, bool isPartial) {
    if (!size) {
        return "Размер не измерен";
    }
    return (isPartial ? "Не менее " : "") + sizeText(size);
}

std::string statusTitle(const CleanupCandidate& item, const CleanupAvailability& availability) {
    // For a selectable item the eligibility kind gives the title and the reason code is ignored.
    // An unverified cache that can be selected is therefore titled by its kind, while its doubt is
    // told in the reason text.
    if (availability.canSelect) {
        switch (item.eligibility.kind) {
        case CleanupEligibility::Kind::requiresSelection:
            return "Требует выбора";
        case CleanupEligibility::Kind::protected_:
            return "Защищено";
        case CleanupEligibility::Kind::unavailable:
            return "Недоступно";
        case CleanupEligibility::Kind::recommended:
            return "Рекомендовано";
        }
        std::unreachable();
    }
    if (!availability.reason) {
        return "Пропущено";
    }
    // Several reasons share one short title: ownerActive and openHandles both read "Используется",
    // where reasonTitle tells them apart. Reasons without a case, such as excluded or
    // unknownOwner, fall to the default, and so would a newly added reason, without a compiler
    // warning.
    switch (*availability.reason) {
    case CleanupDecisionReason::sensitiveData:
        return "Защищено";
    case CleanupDecisionReason::tooRecent:
    case CleanupDecisionReason::freshRecreatable:
        return "Недавние файлы";
    case CleanupDecisionReason::ownerActive:
    case CleanupDecisionReason::openHandles:
        return "Используется";
    case CleanupDecisionReason::accessDenied:
        return "Нет доступа";
    default:
        return "Пропущено";
    }
}

// Has no default on purpose of coverage: each reason listed needs its own title, and a value
// without a case would run into std::unreachable. An absent reason is a group of its own, "Другие
// причины".
std::string reasonTitle(std::optional<CleanupDecisionReason> reason) {
    if (!reason) {
        return "Другие причины";
    }
    switch (*reason) {
    case CleanupDecisionReason::unknownOwner:
        return "Владелец не подтверждён";
    case CleanupDecisionReason::unsupportedRecipe:
        return "Назначение не подтверждено";
    case CleanupDecisionReason::sensitiveData:
        return "Защищённые данные";
    case CleanupDecisionReason::tooRecent:
        return "Недавние файлы";
    case CleanupDecisionReason::freshRecreatable:
        return "Недавние пересоздаваемые файлы";
    case CleanupDecisionReason::unverifiedRecreatable:
        return "Использование кэша не проверено";
    case CleanupDecisionReason::unresolvedVnode:
        return "Использование не подтверждено системой";
    case CleanupDecisionReason::ownerActive:
        return "Приложение работает";
    case CleanupDecisionReason::ownerActivityUnknown:
        return "Активность не проверена";
    case CleanupDecisionReason::openHandles:
        return "Файлы используются";
    case CleanupDecisionReason::handlesUnknown:
        return "Использование не проверено";
    case CleanupDecisionReason::excluded:
        return "Исключения";
    case CleanupDecisionReason::accessDenied:
        return "Нет доступа";
    case CleanupDecisionReason::unsafeFilesystem:
        return "Безопасность пути не подтверждена";
    case CleanupDecisionReason::changed:
        return "Файлы изменились";
    case CleanupDecisionReason::incompleteScan:
        return "Проверка не завершена";
    case CleanupDecisionReason::enumerationLimit:
        return "Достигнут лимит проверки";
    }
    std::unreachable();
}

std::vector<CleanupReasonGroup>
reasonGroups(const std::vector<CleanupCandidate>& items,
             const std::function<CleanupAvailability(const CleanupCandidate&)>& availability) {
    // The callback is asked once per item, in list order, so that answers[i] belongs to items[i].
    // The grouping looks both up by the same row number.
    std::vector<CleanupAvailability> answers;
    answers.reserve(items.size());
    for (const CleanupCandidate& item : items) {
        answers.push_back(availability(item));
    }
    std::vector<CleanupReasonGroup> groups;
    // The judged items are spans over `items` and `answers`, so both vectors must outlive the
    // call. The result owns its row lists and no longer depends on them.
    for (CleanupReasonRows& rows : reasonGroupRows({items, answers}, allRows(items.size()))) {
        // The id and title are moved out, but the row list is still read twice, for the count and
        // for the copies, so it must stay unmoved here.
        groups.push_back({std::move(rows.id), std::move(rows.title), static_cast<int>(rows.rows.size()),
                          candidatesAt(items, rows.rows)});
    }
    return groups;
}

std::vector<CleanupSelectionReasonGroup>
selectionReasonGroups(const std::vector<CleanupCandidate>& items,
                      const std::function<bool(const CleanupCandidate&)>& canSelect) {
    std::vector<CleanupAvailability> answers;
    answers.reserve(items.size());
    for (const CleanupCandidate& item : items) {
        // Only the yes or no answer is known here, so the reason and text stay empty. The grouping
        // gets selectability from these answers and the rest from the items.
        answers.push_back({canSelect(item), std::nullopt, std::nullopt});
    }
    std::vector<CleanupSelectionReasonGroup> groups;
    for (const CleanupSelectionReasonRows& rows :
         selectionReasonGroupRows({items, answers}, allRows(items.size()))) {
        groups.push_back({rows.reason, candidatesAt(items, rows.rows)});
    }
    return groups;
}

// A single fresh recreatable item is enough for the note. The list is taken to be the user's
// selection, as the text speaks of what was chosen.
std::optional<std::string> freshSelectionNote(const std::vector<CleanupCandidate>& items) {
    const bool fresh = std::ranges::any_of(items, [](const CleanupCandidate& item) {
        return item.decisionReason == CleanupDecisionReason::freshRecreatable;
    });
    if (!fresh) {
        return std::nullopt;
    }
    return "Вы выбрали недавние пересоздаваемые файлы. Приложение создаст их заново; для файлов разработки "
           "потребуется пересборка. Перед удалением использование и состояние файлов проверяются повторно.";
}

std::optional<std::string> unverifiedHandleSelectionNote(const std::vector<CleanupCandidate>& items,
                                                         const std::set<std::string>& unverifiedIDs) {
    using Reason = CleanupDecisionReason;
    const bool caches = std::ranges::any_of(items, [](const CleanupCandidate& item) {
        return item.decisionReason == Reason::unverifiedRecreatable;
    });
    // An unresolved item counts if its eligibility lets it be selected; an item named in
    // `unverifiedIDs` counts without that test. Unverified caches are kept out of the second way,
    // because the cache text already covers them and they would otherwise draw both warnings.
    const bool manual = std::ranges::any_of(items, [&](const CleanupCandidate& item) {
        return (item.decisionReason == Reason::unresolvedVnode && item.eligibility.canSelect()) ||
               (unverifiedIDs.contains(item.id) && item.decisionReason != Reason::unverifiedRecreatable);
    });
    if (!caches && !manual) {
        return std::nullopt;
    }
    std::string text;
    if (caches) {
        text =
            "Кэши можно восстановить, но система не позволила полностью проверить, используются ли они. "
            "Файлы "
            "с подтверждённым использованием остаются исключёнными из выбора. Удаление непроверенных кэшей "
            "может прервать работу программы.";
    }
    // Both warnings can apply to a mixed selection. The cache text then comes first, with one
    // space between them.
    if (manual) {
        if (!text.empty()) {
            text += ' ';
        }
        text += "Не удалось полностью проверить использование этих файлов: система не раскрыла все пути. Вы "
                "выбрали их вручную. Проверьте назначение каждого объекта: удаление может прервать работу "
                "программы, а восстановление данных не гарантировано. Подтвердите очистку, если готовы к "
                "этому риску.";
    }
    return text;
}

} // namespace CleanupPresentation

// The tests run from the least to the most known: no items, items without a measurement, then a
// size. Five items of which three are measured give the size of the three and " · не измерено: 2".
std::string measuredCleanup(const CleanupMeasuredSize& size, std::size_t itemCount) {
    if (itemCount == 0) {
        return "Нет доступных объектов";
    }
    if (size.measuredCount < 1) {
        return "Размер не измерен";
    }
    // The lower bound is the measurements' own; what was not measured is told apart.
    std::string text = (size.isPartial ? "Измерено не менее " : "Измерено ") + formattedSize(size.bytes);
    if (size.unmeasuredCount >= 1) {
        text += " · не измерено: " + std::to_string(size.unmeasuredCount);
    }
    return text;
}

std::string measuredCleanup(const std::vector<CleanupCandidate>& items) {
    return measuredCleanup(CleanupPresentation::measuredSize(items), items.size());
}

std::string_view title(CleanupCategory category) {
    switch (category) {
    case CleanupCategory::caches:
        return "Кэши";
    case CleanupCategory::logs:
        return "Журналы";
    case CleanupCategory::temporary:
        return "Временные файлы";
    case CleanupCategory::browsers:
        return "Кэш браузеров";
    case CleanupCategory::developer:
        return "Файлы разработки";
    case CleanupCategory::leftovers:
        return "Неподтверждённые файлы";
    case CleanupCategory::protectedAreas:
        return "Защищённые области";
    case CleanupCategory::projectArtifacts:
        return "Файлы сборки";
    case CleanupCategory::installers:
        return "Установщики";
    case CleanupCategory::largeFiles:
        return "Крупные файлы";
    }
    std::unreachable();
}

// The cheap tests on the rule stand before the path comparison. A rule for all scopes matches
// whatever scope is asked, but asking with ExclusionScope::all does not match rules of a narrower
// scope.
bool excluded(const URL& url, ExclusionScope scope, std::span<const ExclusionRule> rules) {
    return std::ranges::any_of(rules, [&](const ExclusionRule& rule) {
        return rule.isEnabled && (rule.scope == ExclusionScope::all || rule.scope == scope) &&
               ExclusionPathComparison::previewOverlaps(url, rule.url());
    });
}

namespace {

// `known`: whether the rules cover the item, when the caller knows; else they are
// asked, and only once the rules count at all.
CleanupAvailability availability(const CleanupCandidate& item, const CleanupAvailabilityInputs& inputs,
                                 std::optional<bool> known) {
    // The exclusion state comes before the rules and the item: while rules are being saved or are
    // not ready, no item can be selected, even if `known` says that it is not covered.
    if (inputs.exclusionsSaving) {
        return {false, CleanupDecisionReason::incompleteScan,
                "Исключения сохраняются. Выбор временно недоступен."};
    }
    if (!inputs.exclusionsReady) {
        return {false, CleanupDecisionReason::incompleteScan,
                "Исключения ещё не проверены. Выбор недоступен."};
    }
    // Tests whether `known` holds an answer, not what the answer is. A known false skips the rules
    // just as a known true does.
    if (known ? *known : excluded(item.url, inputs.scope, inputs.rules)) {
        return {false, CleanupDecisionReason::excluded, "Добавлено в исключения"};
    }
    // From here on the item's eligibility alone decides selectability. The branches below differ
    // in the reason and text, so an item may be selectable and still carry a warning.
    const bool canSelect = item.eligibility.canSelect();
    if (item.decisionReason == CleanupDecisionReason::unverifiedRecreatable) {
        std::string message =
            "Кэш можно восстановить, но система не позволила полностью проверить, используется ли он.";
        // The item's own reason goes before the general cache message, joined by a space. An empty
        // reason is left out, so that the message does not begin with a blank.
        if (eligibilityCarriesReason(item.eligibility) && !item.eligibility.reason.empty()) {
            message = item.eligibility.reason + " " + message;
        }
        return {canSelect, CleanupDecisionReason::unverifiedRecreatable, std::move(message)};
    }
    if (item.eligibility.kind == CleanupEligibility::Kind::recommended) {
        return {canSelect, item.decisionReason, std::nullopt};
    }
    // Other kinds hand on their eligibility text together with the decision reason, whether or not
    // they can be selected.
    return {canSelect, item.decisionReason, item.eligibility.reason};
}

} // namespace

CleanupAvailability cleanupAvailability(const CleanupCandidate& item,
                                        const CleanupAvailabilityInputs& inputs) {
    return availability(item, inputs, std::nullopt);
}

CleanupAvailability cleanupAvailability(const CleanupCandidate& item, const CleanupAvailabilityInputs& inputs,
                                        bool excluded) {
    return availability(item, inputs, excluded);
}

// Judges a whole list, with one answer per item in the same order. Rule paths are prepared once
// and item paths once per item, rather than again for each pair of item and rule.
std::vector<CleanupAvailability> cleanupAvailabilities(std::span<const CleanupCandidate> items,
                                                       const CleanupAvailabilityInputs& inputs) {
    using ExclusionPathComparison::PreviewPath;
    std::vector<PreviewPath> rulePaths;
    for (const ExclusionRule& rule : inputs.rules) {
        // The same filter as in `excluded`; the two must change together, or a list and a single
        // item would be judged by different rules.
        if (rule.isEnabled && (rule.scope == ExclusionScope::all || rule.scope == inputs.scope)) {
            rulePaths.push_back(ExclusionPathComparison::previewPath(rule.url()));
        }
    }
    // While saving or not ready, the answer does not depend on the rules, and with no applicable
    // rule nothing can be covered. In these cases the item paths are not prepared at all.
    const bool rulesAsked = !inputs.exclusionsSaving && inputs.exclusionsReady && !rulePaths.empty();
    // Uncovered items are judged with this copy, whose empty rule list makes `excluded` answer
    // false at once. The saving and ready flags stay as given, so those answers are unchanged.
    CleanupAvailabilityInputs withoutRules = inputs;
    withoutRules.rules = {};
    std::vector<CleanupAvailability> answers;
    answers.reserve(items.size());
    for (const CleanupCandidate& item : items) {
        bool covered = false;
        if (rulesAsked) {
            const PreviewPath path = ExclusionPathComparison::previewPath(item.url);
            covered = std::ranges::any_of(rulePaths, [&](const PreviewPath& rule) {
                return ExclusionPathComparison::previewOverlaps(path, rule);
            });
        }
        // A covered item is judged with the rules themselves, so its answer is theirs.
        answers.push_back(cleanupAvailability(item, covered ? inputs : withoutRules));
    }
    return answers;
}

} // namespace sorvel
