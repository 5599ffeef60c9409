#pragma once

// What the application detail column says: the entry's name and subtitle lines,
// the files heading and summary, the waiting and empty notes, the dates, the
// command bar and the empty state; and the one rule of the scroll hint.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <app/presentation/common/DateText.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <core/model/Models.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view relatedFilesHeading = "Связанные файлы";
inline constexpr std::string_view showFiles = "Посмотреть файлы";
inline constexpr std::string_view overview = "Обзор";
inline constexpr std::string_view reviewCategories = "Проверьте категории";
inline constexpr std::string_view reviewEachFile = "Проверьте каждый файл";
inline constexpr std::string_view checkingRelatedFiles = "Проверка связанных файлов…";
inline constexpr std::string_view noRelatedFiles = "Связанные файлы не найдены";
inline constexpr std::string_view selectionNote =
    "Подтверждённые файлы выбраны, включая локальные данные. Общие и непроверенные файлы защищены.";
inline constexpr std::string_view datesNote =
    "\nДаты основаны на файловых атрибутах; они могут быть недоступны.";
inline constexpr std::string_view unknownDate = "Неизвестно";
inline constexpr std::string_view revealInFileManager = "Показать в файловом менеджере";
inline constexpr std::string_view removalIsPermanent = "Выбранные файлы будут удалены безвозвратно.";
inline constexpr std::string_view moreBelow = "Ещё ниже ↓";
inline constexpr std::string_view moreBelowLabel = "Ниже есть дополнительные сведения";
inline constexpr std::string_view searchingApplications = "Поиск приложений…";
inline constexpr std::string_view chooseApplication = "Выберите приложение";
inline constexpr std::string_view pickApplication = "Выбрать приложение…";
inline constexpr std::string_view applicationFallbackName = "Приложение";
inline constexpr std::string_view leftoversFallbackName = "Остатки";
} // namespace texts

// The header's name: the application's, the leftover group's, or the fallback of
// the module.
std::string detailName(Module module, const ApplicationRecord* application, const LeftoverGroup* leftover);
// Version and identifier, a missing or empty one left out, joined by " · ".
std::string versionLine(const ApplicationRecord& application);
// "Добавлено: … · Последний запуск: …" and the note on a second line.
std::string datesText(const ApplicationRecord& application, const AbbreviatedDateFormatter& dates);

std::string_view filesToggleTitle(bool flat);
std::string_view summaryTitle(bool flat);
// "Категорий: 3" grouped, the file count flat.
std::string summaryCount(bool flat, std::size_t categoryCount, std::size_t candidateCount);

// The note while the list is empty: checking while the application's report is
// not there yet, else none found. Nothing while there are candidates.
std::optional<std::string_view> emptyFilesNote(Module module, bool hasReport, std::size_t candidateCount);

struct CommandBarTexts {
    std::string size;
    std::string count;
    bool enabled = false;

    bool operator==(const CommandBarTexts&) const = default;
};

// The selected files' total, their count with " выбрано" and the personal-data
// mark, and whether "Удалить навсегда" may prepare a plan.
CommandBarTexts commandBar(const std::vector<FileCandidate>& selectedFiles, bool preparing, bool removing);

// What the command bar says of the selected (confirmed) files, gathered one file at
// a time where the selection is counted in place rather than copied out.
struct SelectedFilesTally {
    std::size_t count = 0;
    std::uint64_t sum = 0;
    bool sized = true; // every size is known and the sum fits
    bool personalData = false;

    void add(const FileCandidate& file);
};

CommandBarTexts commandBar(const SelectedFilesTally& selected, bool preparing, bool removing);

std::string_view emptyStateTitle(bool loading);

// Whether content lies below the visible part of a scroll area: more than 2
// points below, in a viewport that has a height.
bool hasContentBelow(double distanceBelow, double viewportHeight);

} // namespace sorvel
