/*
 * Supplies the category titles, group order, checkbox states and refusal reasons for the
 * related-file list. The functions are independent and stateless, apart from the two label
 * builders, which take their wording from title().
 */
#include <algorithm>
#include <array>

#include <app/presentation/uninstaller/RelatedFilePresentation.hpp>

namespace sorvel {

std::string_view title(FileCategory category) {
    switch (category) {
    case FileCategory::application:
        return "Приложение";
    case FileCategory::cache:
        return "Кэши";
    case FileCategory::preferences:
        return "Настройки";
    case FileCategory::applicationSupport:
        return "Данные приложения";
    case FileCategory::savedState:
        return "Сохранённое состояние";
    case FileCategory::logs:
        return "Журналы";
    case FileCategory::webKit:
        return "Данные браузера";
    case FileCategory::httpStorage:
        return "Хранилище HTTP";
    case FileCategory::container:
        return "Контейнеры";
    case FileCategory::shared:
        return "Общие файлы";
    case FileCategory::other:
        return "Другие файлы";
    }
    // Reached only by a value outside the enumerators, which gets an empty title.
    return "";
}

std::vector<FileCategory> visibleCategories(const std::vector<FileCandidate>& candidates) {
    // One flag for each category, indexed by the enumerator's value. This needs the values to run
    // from 0 without gaps and `EnumCases` to list them all; otherwise the index below leaves the
    // array.
    std::array<bool, EnumCases<FileCategory>::all.size()> present{};
    for (const FileCandidate& candidate : candidates) {
        present[static_cast<std::size_t>(candidate.category)] = true;
    }
    std::vector<FileCategory> categories;
    // Walking the enumerators rather than the candidates fixes the order and drops duplicates:
    // candidates of logs, cache and logs give cache once and logs once, in the order of `all`.
    for (const FileCategory category : EnumCases<FileCategory>::all) {
        if (present[static_cast<std::size_t>(category)]) {
            categories.push_back(category);
        }
    }
    return categories;
}

SelectionMarkState selectionMarkState(std::size_t selectableCount, std::size_t selectedCount) {
    using Tone = SelectionMarkState::Tone;
    // Has to be tested first: with nothing selectable, 0 >= 0 would otherwise pass for a full
    // selection. It is also the one state that disables the box.
    if (selectableCount == 0) {
        return {"lock.fill", Tone::warning, false, "Ничего не выбрано"};
    }
    if (selectedCount == 0) {
        return {"square", Tone::accent, true, "Ничего не выбрано"};
    }
    // Of 3 selectable files, 2 selected fall through to the partial mark and 3 give the full one;
    // a count above the selectable one also reads as full.
    if (selectedCount >= selectableCount) {
        return {"checkmark.square.fill", Tone::accent, true, "Все выбраны"};
    }
    return {"minus.square.fill", Tone::accent, true, "Часть выбрана"};
}

std::string selectionMarkLabel(std::optional<FileCategory> firstCategory) {
    return "Выбрать " + std::string(firstCategory ? title(*firstCategory) : "файлы");
}

std::string expandLabel(FileCategory category) {
    return "Раскрыть " + std::string(title(category));
}

std::optional<std::string> candidateReason(const CandidateEligibility& eligibility, bool excluded) {
    // Checked before eligibility, so an excluded file shows the exclusion even when it is
    // confirmed.
    if (excluded) {
        return std::string(texts::pathExcludedEverywhere);
    }
    if (eligibility.isConfirmed()) {
        return std::nullopt;
    }
    return eligibility.reason;
}

} // namespace sorvel
