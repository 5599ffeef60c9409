#pragma once

// The scan progress card and the card of why selectable items still wait for the
// user's choice: what each line says for a progress report, and the fixed title and
// explanation of every reason.

#include <optional>
#include <string>
#include <string_view>

#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <core/progress/CleanupScanProgress.hpp>

namespace sorvel {

// The progress card of a scan, or of the file-access check (`accessOnly`), which
// only walks the places and finds nothing. Absent lines are not drawn.
struct CleanupProgressFace {
    std::string_view title;
    std::optional<std::string_view> category; // the category's title
    std::optional<std::string> path;          // under progressTexts::currentPlace
    std::optional<std::string> checks;        // "Выполнено проверок: N"
    // Under progressTexts::foundHeading, followed by progressTexts::recheckHint.
    std::optional<std::string> found;
    std::string_view closingNote;

    bool operator==(const CleanupProgressFace&) const = default;
};

// `progress` is absent before the first report; one with a negative sequence is the
// placeholder a scan starts with, which has no counts yet.
CleanupProgressFace cleanupProgressFace(const std::optional<CleanupScanProgress>& progress, bool accessOnly);

// "Текущий путь: " and the path, the path's accessibility label.
std::string currentPathLabel(std::string_view path);

std::string_view title(CleanupSelectionReason reason);
std::string_view explanation(CleanupSelectionReason reason);
// The third line of a reason group: its count, the unmeasured count and the card
// value of its measured size.
std::string selectionReasonDetail(const CleanupMeasuredSize& size, std::size_t count);

namespace progressTexts {
inline constexpr std::string_view currentPlace = "Текущая папка или файл";
inline constexpr std::string_view foundHeading = "Найдено для очистки · Предварительно";
inline constexpr std::string_view recheckHint =
    "Повторная проверка может уменьшить итог. Используемые и защищённые файлы будут пропущены.";
} // namespace progressTexts

} // namespace sorvel
