/*
 * Builds the strings and flags of the application detail column from records handed in by the
 * caller. The free functions keep no state, so a screen can call them again after a change. The
 * exception is SelectedFilesTally, which is filled file by file through add() and then read by the
 * second commandBar(); the first commandBar() takes the selected files as a list instead.
 */
#include <algorithm>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/uninstaller/DetailPresentation.hpp>

namespace sorvel {
namespace {

std::string dateOrUnknown(const std::optional<Date>& date, const AbbreviatedDateFormatter& dates) {
    return date ? dates.format(*date) : std::string(texts::unknownDate);
}

} // namespace

std::string detailName(Module module, const ApplicationRecord* application, const LeftoverGroup* leftover) {
    if (module == Module::leftovers) {
        return leftover ? leftover->name : std::string(texts::leftoversFallbackName);
    }
    return application ? application->name : std::string(texts::applicationFallbackName);
}

std::string versionLine(const ApplicationRecord& application) {
    std::string line;
    // Pointers into the record let a missing version and an empty string take the same skip below,
    // without copying either part.
    for (const std::string* part :
         {application.version ? &*application.version : nullptr, &application.bundleIdentifier}) {
        if (part == nullptr || part->empty()) {
            continue;
        }
        // The separator goes in only after earlier text, so a record without a version yields the
        // bare identifier, with no leading " · ".
        if (!line.empty()) {
            line += " · ";
        }
        line += *part;
    }
    return line;
}

std::string datesText(const ApplicationRecord& application, const AbbreviatedDateFormatter& dates) {
    return "Добавлено: " + dateOrUnknown(application.addedAt, dates) +
           " · Последний запуск: " + dateOrUnknown(application.lastUsedAt, dates) +
           std::string(texts::datesNote);
}

std::string_view filesToggleTitle(bool flat) {
    return flat ? texts::overview : texts::showFiles;
}

std::string_view summaryTitle(bool flat) {
    return flat ? texts::reviewEachFile : texts::reviewCategories;
}

std::string summaryCount(bool flat, std::size_t categoryCount, std::size_t candidateCount) {
    return flat ? objectCount(static_cast<long long>(candidateCount))
                : "Категорий: " + std::to_string(categoryCount);
}

std::optional<std::string_view> emptyFilesNote(Module module, bool hasReport, std::size_t candidateCount) {
    if (candidateCount > 0) {
        return std::nullopt;
    }
    // Only the applications module waits for a report; leftovers without candidates get the final
    // note at once, whatever `hasReport` says.
    if (module == Module::applications && !hasReport) {
        return texts::checkingRelatedFiles;
    }
    return texts::noRelatedFiles;
}

CommandBarTexts commandBar(const std::vector<FileCandidate>& selectedFiles, bool preparing, bool removing) {
    std::string count = chosenObjectCount(static_cast<long long>(selectedFiles.size()));
    if (std::ranges::any_of(selectedFiles,
                            [](const FileCandidate& file) { return file.containsPersonalData; })) {
        count += " · Включая локальные данные";
    }
    // An empty selection, a plan in preparation or a running removal each disable the button by
    // themselves.
    return {sizeText(total(selectedFiles)), std::move(count),
            !selectedFiles.empty() && !preparing && !removing};
}

void SelectedFilesTally::add(const FileCandidate& file) {
    ++count;
    // `sized` never returns to true: one unknown size or one overflow clears it, and the short
    // circuit then leaves `sum` alone. After an overflow `sum` holds the wrapped value, so read it
    // only while `sized` is true.
    sized = sized && file.size && !__builtin_add_overflow(sum, *file.size, &sum);
    personalData = personalData || file.containsPersonalData;
}

CommandBarTexts commandBar(const SelectedFilesTally& selected, bool preparing, bool removing) {
    std::string count = chosenObjectCount(static_cast<long long>(selected.count));
    if (selected.personalData) {
        count += " · Включая локальные данные";
    }
    // A tally that has seen no file still has `sized` true and a sum of 0, so the count is tested
    // too; otherwise an empty selection would pass on a known size of zero.
    const std::optional<std::uint64_t> size =
        selected.count > 0 && selected.sized ? std::optional(selected.sum) : std::nullopt;
    return {sizeText(size), std::move(count), selected.count > 0 && !preparing && !removing};
}

std::string_view emptyStateTitle(bool loading) {
    return loading ? texts::searchingApplications : texts::chooseApplication;
}

// Both bounds are strict: a distance of exactly 2.0 shows no hint, 2.5 does, and a viewport of
// height 0 never does.
bool hasContentBelow(double distanceBelow, double viewportHeight) {
    return distanceBelow > 2.0 && viewportHeight > 0.0;
}

} // namespace sorvel
