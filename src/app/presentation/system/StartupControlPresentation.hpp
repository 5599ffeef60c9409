#pragma once

// The startup control panel's rules: whether the application switches an item
// itself, the state line, the outcome of the last change, the switch button and
// the note on what a change means, and the disable confirmation's texts.
//
// Where the launch tool is missing (switchAvailable false) nothing can be switched:
// the note says so instead of explaining a change.

#include <string>
#include <string_view>

#include <app/presentation/common/ColorPair.hpp>
#include <system/startup/StartupControlModels.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel::StartupControlPresentation {

// Capability direct, a revision, and a known state.
bool canControl(const SystemItem& item);

std::string_view stateText(StartupAutostartState state);

// The sentence for the state, and for a directly controlled item a line saying the
// permission stays as it is.
std::string actionNote(const StartupControlSnapshot& snapshot, bool switchAvailable = true);

// The title and colour of the last change's outcome.
std::string_view resultTitle(const StartupControlResult& result);
ColorPair resultColor(StartupChangeVerification verification);

// "Отключить автозапуск" for an enabled item, "Включить автозапуск" otherwise.
std::string_view switchTitle(StartupAutostartState state);
// Switching off asks first; switching on does not.
bool switchNeedsConfirmation(StartupAutostartState state);

// The confirmation's "Label: " line: a switchable item's name is its launchd label.
std::string labelLine(const SystemItem& item);

namespace texts {
inline constexpr std::string_view panelTitle = "Автозапуск";
inline constexpr std::string_view panelSubtitle = "Текущий пользователь";
inline constexpr std::string_view busy = "Изменение и проверка…";
inline constexpr std::string_view checkAgain = "Проверить снова";
inline constexpr std::string_view switchUnavailable =
    "В этой системе Sorvel не переключает автозапуск: службы запуска этих компонентов здесь нет.";
inline constexpr std::string_view confirmationTitle = "Отключить автозапуск?";
inline constexpr std::string_view confirmationBody =
    "Изменение касается только текущего пользователя. Будущий автозапуск будет отключён; уже работающий "
    "процесс не завершается. Файл компонента остаётся на диске.";
inline constexpr std::string_view cancel = "Отмена";
inline constexpr std::string_view confirm = "Отключить автозапуск";
} // namespace texts

} // namespace sorvel::StartupControlPresentation
