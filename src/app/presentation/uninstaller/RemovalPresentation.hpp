#pragma once

// What the permanent-removal confirmation sheet and the result banner say: the
// sheet's title and icon for a plan, its notes, the list of applications that
// must quit, its confirm button, the symbol of a file row, the banner's label,
// and the message of a refused quit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <system/applications/RunningApplicationRecord.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view genericRemovalTitle = "Удалить выбранные файлы навсегда?";
inline constexpr std::string_view removalWarning = "Выбранные файлы будут удалены навсегда.";
inline constexpr std::string_view removalIsFinal = "Файлы не попадут в Корзину. Отменить удаление нельзя.";
inline constexpr std::string_view administratorNote =
    "При необходимости система запросит пароль администратора для удаления пакета приложения.";
inline constexpr std::string_view personalDataNote =
    "Будут удалены локальные данные: настройки, сохранённые сеансы и другие личные данные приложения.";
inline constexpr std::string_view runningPrefix = "Сначала нужно закрыть работающие приложения: ";
inline constexpr std::string_view confirmRemoval = "Удалить навсегда";
inline constexpr std::string_view quitAndRemove = "Закрыть и удалить";
inline constexpr std::string_view cancelRemoval = "Отмена";
inline constexpr std::string_view selectedFilesTitle = "Выбранные файлы";
inline constexpr std::string_view expandedValue = "Развёрнуто";
inline constexpr std::string_view collapsedValue = "Свёрнуто";
inline constexpr std::string_view hideFilesHint = "Скрыть список файлов";
inline constexpr std::string_view showFilesHint = "Показать список файлов";
inline constexpr std::string_view quitFailedPrefix = "Не удалось закрыть: ";
inline constexpr std::string_view closeResult = "Закрыть результат";
inline constexpr std::string_view checkingInstalledPrograms = "Проверка установленных программ…";
} // namespace texts

// The sheet's header: its title, the bundle whose icon it shows (none: the
// fallback symbol's name).
struct ConfirmationIdentity {
    std::string title;
    std::optional<URL> iconURL;
    std::string fallbackIcon;

    bool operator==(const ConfirmationIdentity&) const = default;
};

// The whole application when the plan holds its bundle (compared as standardized
// file URLs, so "." and ".." spellings match), its files, a leftover group's files,
// or, for an empty plan or one of several or no owners, the generic selection.
ConfirmationIdentity confirmationIdentity(const std::vector<FileCandidate>& items,
                                          const ApplicationRecord* application,
                                          const LeftoverGroup* leftover);

// "3 объекта · 1,2 МБ".
std::string planSummary(const RemovalPlan& plan);
bool showsAdministratorNote(const RemovalPlan& plan);
// Empty when nothing runs.
std::string runningText(const std::vector<RunningApplicationRecord>& running);
std::string_view confirmTitle(bool ownersRunning);
bool confirmEnabled(const std::optional<RemovalPlan>& plan, bool removing);
// What the sheet says beside its progress while the removal runs (`running`), and the
// command bar while a plan is prepared: the check of the installed programs while their
// list is read, which may take seconds; empty otherwise.
std::string_view waitNote(bool running, bool readingPrograms);
// The file row's symbol: the bundle's window, or a document.
std::string_view fileSymbol(FileCategory category);

// "Не удалось закрыть: A, B".
std::string quitFailureMessage(const std::vector<std::string>& names);

// "Удалено навсегда: 3 из 5 объектов", and ", частично: 1" when items were deleted in
// part; an item's line is the history's statusText().
std::string resultLabel(const RemovalResult& result);
// The banner's list is as tall as its first rows, this many, each whole: the result of
// a usual deletion shows every row at once, and a longer one scrolls below a row's
// end, never through a row.
inline constexpr int resultListShownRows = 5;

} // namespace sorvel
