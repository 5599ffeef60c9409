/*
 * Fixed Russian messages about maintenance history, folder choice, a stopped scan, exclusions and
 * smart cleanup, held as compile-time views of string literals. The literals live as long as the
 * program, so a view may be kept without copying its text. The texts that end in a colon and a
 * space are prefixes for a reason to follow; the others are complete sentences.
 */
#pragma once

// The workspace view model's own texts.

#include <string_view>

namespace sorvel::texts {

inline constexpr std::string_view maintenanceHistoryLoadFailed =
    "Не удалось прочитать историю обслуживания: ";
inline constexpr std::string_view chooseProjectsFolderFirst = "Сначала выберите папку проектов.";
inline constexpr std::string_view chooseInstallersFolderFirst = "Сначала выберите папку установщиков.";
inline constexpr std::string_view scanStoppedState = "Проверка остановлена.";
inline constexpr std::string_view scanStoppedWarning =
    "Проверка остановлена; непроверенные области недоступны для выбора.";
// Keep the trailing space: a reason appended directly would otherwise run into the colon.
inline constexpr std::string_view exclusionsLoadFailed = "Не удалось прочитать исключения: ";
inline constexpr std::string_view exclusionsNotLoaded =
    "Исключения ещё не загружены. Сохранение недоступно до успешного чтения существующих правил.";
inline constexpr std::string_view exclusionsAlreadySaving = "Сохранение исключений уже выполняется.";
// A prefix as well, unlike the two complete refusals above it.
inline constexpr std::string_view exclusionsSaveFailed = "Не удалось сохранить исключения: ";

inline constexpr std::string_view smartCleanupCannotStart =
    "Не удалось начать очистку. Дождитесь завершения другой операции и повторите попытку.";
inline constexpr std::string_view smartCleanupUnsupported =
    "Служба не поддерживает умную очистку во время проверки.";
inline constexpr std::string_view waitForRemovalThenCheck =
    "Дождитесь завершения удаления и повторите проверку.";
inline constexpr std::string_view smartCleanupStoppedBeforeStart = "Очистка остановлена до начала проверки.";

} // namespace sorvel::texts
