/*
 * Turns cleanup scan results into the figures, Russian texts, groups and selectability answers for
 * display. cleanupAvailability decides whether one item can be selected and why, looking at the
 * exclusions before the item's own eligibility; statusTitle and reasonGroups work from such
 * answers, the latter through a callback. measuredSize adds items up in a path tree so that nested
 * paths count once, and cardValue, primaryValue and cardDetail word its result. Nothing is kept
 * between calls, so a result depends on the arguments alone.
 */
#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <app/presentation/ByteSizePresentation.hpp>
#include <app/presentation/CleanupPresentation.hpp>
#include <app/presentation/ObjectCount.hpp>
#include <core/policy/ExclusionPathComparison.hpp>

namespace sorvel {
namespace {

// The test comes before the addition because an unsigned sum wraps silently. With a = max - 1 and
// b = 3, a exceeds max - 3, so the result is max instead of 1.
std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

std::string formattedSize(std::uint64_t bytes) {
    return sizeText(bytes);
}

// One node of the path tree that counts nested and repeated items once.
struct MeasurementNode {
    // Keyed by one path component; each node owns its subtree.
    std::unordered_map<std::string, std::unique_ptr<MeasurementNode>> children;
    // Empty until a measured item ends exactly at this path; folders that are merely passed
    // through keep it empty.
    std::optional<std::uint64_t> size;
    bool isPartial = false;
    // Counts only while size is empty: one measurement of the path outweighs a repeated item
    // without a size.
    bool hasUnknown = false;

    // Merges repeated items for one path so that their order does not matter. A complete size
    // replaces a partial one even when smaller, and between equals the larger wins: partial 10,
    // complete 8, partial 20 ends as complete 8.
    void record(const CleanupCandidate& item) {
        if (!item.size) {
            hasUnknown = true;
        } else if (!size) {
            size = item.size;
            isPartial = item.sizeIsPartial;
        } else if (isPartial && item.sizeIsPartial) {
            size = std::max(*size, *item.size);
        } else if (isPartial) {
            size = item.size; // a complete measurement beats a lower bound
            isPartial = false;
        } else if (!item.sizeIsPartial) {
            size = std::max(*size, *item.size);
        }
    }

    // Recurses with total(), one level per path component. An unmeasured or partial child marks
    // the sum through its own fields, so the caller can still tell a lower bound from a full
    // figure.
    CleanupMeasuredSize childrenTotal() const {
        CleanupMeasuredSize sum;
        for (const auto& [name, child] : children) {
            const CleanupMeasuredSize part = child->total();
            sum.bytes = saturatingSum(sum.bytes, part.bytes);
            sum.measuredCount += part.measuredCount;
            sum.unmeasuredCount += part.unmeasuredCount;
            sum.isPartial = sum.isPartial || part.isPartial;
        }
        return sum;
    }

    // A complete size ends the descent, and unknown items below it are dropped too. Without any
    // size the children's sum stands, plus one unmeasured item if one was recorded here. A partial
    // size is combined with what lies below.
    CleanupMeasuredSize total() const {
        if (size && !isPartial) {
            // A completely measured folder already holds everything below it.
            return {*size, 1, 0, false};
        }
        CleanupMeasuredSize below = childrenTotal();
        if (!size) {
            below.unmeasuredCount += hasUnknown ? 1 : 0;
            return below;
        }
        // Both figures are lower bounds for the same folder, so the larger is taken, not their
        // sum. A partial 10 over children of 4 and 9 gives 13, counted as one measured item and
        // still partial.
        return {std::max(*size, below.bytes), 1, below.unmeasuredCount, true};
    }
};

bool eligibilityCarriesReason(const CleanupEligibility& eligibility) {
    return eligibility.kind != CleanupEligibility::Kind::recommended;
}

} // namespace

// The texts also serve as the tie-break in selectionReasonGroups, so changing one can reorder
// groups of equal size.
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
    // Reaching this point is undefined behaviour, so a new enumerator needs its own case above.
    std::unreachable();
}

// The skipped number is derived, not stored: 10 visible and 7 available give 3. It relies on the
// available items being a subset of the visible ones.
std::string CleanupVisibleCounts::explanation() const {
    return std::to_string(visibleCount) + " показано · " + std::to_string(availableCount) + " доступны · " +
           std::to_string(visibleCount - availableCount) + " пропущено";
}

std::optional<std::string> CleanupCoverageCounts::note() const {
    // Widening the first operand makes the additions run in long long, so counts of a narrower
    // type cannot overflow on the way. With no objects in the three counts there is no note.
    if (static_cast<long long>(recommendedCount) + requiresSelectionCount + skippedCount < 1) {
        return std::nullopt;
    }
    return "macOS не раскрыла путь части открытых файлов. Пересоздаваемые кэши доступны после проверки "
           "владельцев; остальные объекты требуют выбора или сохранены. Объекты: рекомендовано — " +
           std::to_string(recommendedCount) + ", требуют выбора — " + std::to_string(requiresSelectionCount) +
           ", пропущено — " + std::to_string(skippedCount) + ".";
}

namespace CleanupPresentation {

// Places each item at its path and reads the total from the root. A complete 100 bytes at /a and
// 40 at /a/b give 100, where a plain sum would count the nested 40 twice.
CleanupMeasuredSize measuredSize(const std::vector<CleanupCandidate>& items) {
    MeasurementNode root;
    for (const CleanupCandidate& item : items) {
        MeasurementNode* node = &root;
        for (const std::string& component : item.url.pathComponents()) {
            // Indexing inserts a null pointer for a component not seen before, and the check below
            // fills it; a known component leads to the existing node, which is how repeated paths
            // meet.
            auto& child = node->children[component];
            if (!child) {
                child = std::make_unique<MeasurementNode>();
            }
            node = child.get();
        }
        node->record(item);
    }
    return root.total();
}

// "Not measured" needs at least one unmeasured item and no measured one. An empty list has neither
// and so shows a size of zero.
std::string cardValue(const CleanupMeasuredSize& size) {
    if (size.measuredCount <= 0 && size.unmeasuredCount != 0) {
        return "Не измерено";
    }
    // One unmeasured item is enough to make the sum a lower bound, even if the measured ones are
    // complete.
    const bool lowerBound = size.unmeasuredCount > 0 || size.isPartial;
    return (lowerBound ? "Не менее " : "") + formattedSize(size.bytes);
}

// Without available objects the size is ignored, and the text depends on whether the check
// finished: an unfinished one must not claim that there is nothing to clean.
std::string primaryValue(const CleanupMeasuredSize& size, bool hasAvailable, bool isIncomplete) {
    if (!hasAvailable) {
        return isIncomplete ? "Проверка не завершена" : "Нет доступных объектов";
    }
    return cardValue(size);
}

// The unmeasured part appears only when it is above zero; the separator and the explanation are
// appended even if the explanation is empty.
std::string cardDetail(const CleanupMeasuredSize& size, long long count, std::string_view explanation) {
    std::string text = objectCount(count);
    if (size.unmeasuredCount > 0) {
        text += " · не измерено: " + std::to_string(size.unmeasuredCount);
    }
    text += " · ";
    text += explanation;
    return text;
}

// An empty map counts as finished, since no state in it differs from complete.
bool isIncomplete(const std::map<CleanupCategory, CleanupCategoryState>& states) {
    return std::ranges::any_of(
        states, [](const auto& entry) { return entry.second.kind != CleanupCategoryState::Kind::complete; });
}

// A missing size wins over isPartial, so the lower-bound prefix never stands before an unknown
// size.
std::string fileSize(std::optional<std::uint64_t> size, bool isPartial) {
    if (!size) {
        return "Размер не измерен";
    }
    return (isPartial ? "Не менее " : "") + sizeText(size);
}

// For a selectable item the title comes from its eligibility and the availability reason is
// ignored; otherwise the reason decides, and eligibility is ignored.
std::string statusTitle(const CleanupCandidate& item, const CleanupAvailability& availability) {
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

// Gives reasonGroups its group titles. No reason is a group of its own, matching the "other" key
// used there.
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
        return "Использование не подтверждено macOS";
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

// Groups the items that cannot be selected by the reason in their availability answer. Repeated
// ids are counted again here, unlike in selectionReasonGroups.
std::vector<CleanupReasonGroup>
reasonGroups(const std::vector<CleanupCandidate>& items,
             const std::function<CleanupAvailability(const CleanupCandidate&)>& availability) {
    std::vector<CleanupReasonGroup> groups;
    for (const CleanupCandidate& item : items) {
        // Asked once per item and kept, so the filter, the key and the title rest on the same
        // answer.
        const CleanupAvailability answer = availability(item);
        if (answer.canSelect) {
            continue;
        }
        const std::string key = answer.reason ? std::string(rawValue(*answer.reason)) : "other";
        const auto found = std::ranges::find(groups, key, &CleanupReasonGroup::id);
        if (found != groups.end()) {
            ++found->count;
            found->files.push_back(item);
        } else {
            groups.push_back({key, reasonTitle(answer.reason), 1, {item}});
        }
    }
    // Larger groups come first. Ids are unique among the groups, so breaking ties by id fixes the
    // order, which the unstable sort would not do alone.
    std::ranges::sort(groups, [](const CleanupReasonGroup& a, const CleanupReasonGroup& b) {
        return a.count != b.count ? a.count > b.count : a.id < b.id;
    });
    return groups;
}

// Groups the selectable items that need the user's own choice, taking each id once and giving it
// exactly one reason.
std::vector<CleanupSelectionReasonGroup>
selectionReasonGroups(const std::vector<CleanupCandidate>& items,
                      const std::function<bool(const CleanupCandidate&)>& canSelect) {
    using Reason = CleanupDecisionReason;
    std::map<CleanupSelectionReason, std::vector<CleanupCandidate>> byReason;
    std::unordered_set<std::string> taken;
    for (const CleanupCandidate& item : items) {
        if (!canSelect(item) || item.eligibility.kind != CleanupEligibility::Kind::requiresSelection) {
            continue;
        }
        // Marked as taken only after the filter above, so a rejected item does not block a later
        // one with the same id.
        if (!taken.insert(item.id).second) {
            continue;
        }
        // A partial size is a lower bound, so a partial zero does not prove that the item is
        // empty.
        const bool completeSize = item.size && !item.sizeIsPartial;
        CleanupSelectionReason reason = CleanupSelectionReason::other;
        // The order of the tests sets priority. Unknown use of the files comes before size, so a
        // zero-byte item with unresolvedVnode lands in boundedHandles, not in empty.
        if (item.decisionReason == Reason::unresolvedVnode) {
            reason = CleanupSelectionReason::boundedHandles;
        } else if (item.decisionReason == Reason::handlesUnknown) {
            reason = CleanupSelectionReason::handlesUnknown;
        } else if (completeSize && *item.size == 0) {
            reason = CleanupSelectionReason::empty;
        } else if (!item.decisionReason) {
            reason = CleanupSelectionReason::other;
        } else if (item.decisionReason == Reason::freshRecreatable) {
            reason = CleanupSelectionReason::fresh;
        } else if (item.decisionReason == Reason::unverifiedRecreatable && completeSize && *item.size > 0) {
            reason = CleanupSelectionReason::fresh;
        }
        byReason[reason].push_back(item);
    }
    std::vector<CleanupSelectionReasonGroup> groups;
    // The lists are moved out, so byReason must not be read after this loop.
    for (auto& [reason, files] : byReason) {
        groups.push_back({reason, std::move(files)});
    }
    // The map's order follows the enum; this replaces it with the number of files, largest first,
    // then the reason's text.
    std::ranges::sort(groups, [](const CleanupSelectionReasonGroup& a, const CleanupSelectionReasonGroup& b) {
        return a.files.size() != b.files.size() ? a.files.size() > b.files.size()
                                                : rawValue(a.reason) < rawValue(b.reason);
    });
    return groups;
}

// One fresh item among the selection is enough for the note; an empty selection gives none.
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

// Builds up to two warnings, for caches and for files chosen by hand, and returns nothing when
// neither applies.
std::optional<std::string> unverifiedHandleSelectionNote(const std::vector<CleanupCandidate>& items,
                                                         const std::set<std::string>& unverifiedIDs) {
    using Reason = CleanupDecisionReason;
    const bool caches = std::ranges::any_of(items, [](const CleanupCandidate& item) {
        return item.decisionReason == Reason::unverifiedRecreatable;
    });
    // An unverified cache listed in unverifiedIDs is left out here because the cache warning
    // already covers it. A mixed selection can still set both flags, and the two texts are then
    // joined by a space.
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
            "Кэши можно восстановить, но macOS не позволила полностью проверить, используются ли они. Файлы "
            "с подтверждённым использованием остаются исключёнными из выбора. Удаление непроверенных кэшей "
            "может прервать работу программы.";
    }
    if (manual) {
        if (!text.empty()) {
            text += ' ';
        }
        text += "Не удалось полностью проверить использование этих файлов: macOS не раскрыла все пути. Вы "
                "выбрали их вручную. Проверьте назначение каждого объекта: удаление может прервать работу "
                "программы, а восстановление данных не гарантировано. Подтвердите очистку, если готовы к "
                "этому риску.";
    }
    return text;
}

} // namespace CleanupPresentation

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

// One enabled rule that covers the scope and overlaps the path is enough; without rules nothing is
// excluded.
bool excluded(const URL& url, ExclusionScope scope, std::span<const ExclusionRule> rules) {
    return std::ranges::any_of(rules, [&](const ExclusionRule& rule) {
        return rule.isEnabled && (rule.scope == ExclusionScope::all || rule.scope == scope) &&
               ExclusionPathComparison::previewOverlaps(url, rule.url());
    });
}

// The first matching check wins. While exclusions are being saved or are not ready, nothing can be
// selected, because the rules to compare against are not settled yet.
CleanupAvailability cleanupAvailability(const CleanupCandidate& item,
                                        const CleanupAvailabilityInputs& inputs) {
    if (inputs.exclusionsSaving) {
        return {false, CleanupDecisionReason::incompleteScan,
                "Исключения сохраняются. Выбор временно недоступен."};
    }
    if (!inputs.exclusionsReady) {
        return {false, CleanupDecisionReason::incompleteScan,
                "Исключения ещё не проверены. Выбор недоступен."};
    }
    // An answer supplied by the caller replaces the rule scan, including a supplied false.
    if (inputs.excluded ? *inputs.excluded : excluded(item.url, inputs.scope, inputs.rules)) {
        return {false, CleanupDecisionReason::excluded, "Добавлено в исключения"};
    }
    const bool canSelect = item.eligibility.canSelect();
    // Tested before the recommended case, which returns no message: a recommended cache whose use
    // is unverified must still carry this warning.
    if (item.decisionReason == CleanupDecisionReason::unverifiedRecreatable) {
        std::string message =
            "Кэш можно восстановить, но macOS не позволила полностью проверить, используется ли он.";
        // The eligibility reason goes in front only if there is one, so the message does not begin
        // with a stray space.
        if (eligibilityCarriesReason(item.eligibility) && !item.eligibility.reason.empty()) {
            message = item.eligibility.reason + " " + message;
        }
        return {canSelect, CleanupDecisionReason::unverifiedRecreatable, std::move(message)};
    }
    if (item.eligibility.kind == CleanupEligibility::Kind::recommended) {
        return {canSelect, item.decisionReason, std::nullopt};
    }
    // The remaining kinds pass on their eligibility reason as the message, whether or not the item
    // can be selected.
    return {canSelect, item.decisionReason, item.eligibility.reason};
}

} // namespace sorvel
