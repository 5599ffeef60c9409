#pragma once

// What the cleanup confirmation sheet says and allows over a prepared plan: its
// heading, which of its notes show, and which of its buttons act while a
// preparation, the deletion or a maintenance run goes on. The sheet reads the plan
// and the skips accumulated over its re-preparations; nothing here is cached.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>

namespace sorvel {

struct CleanupConfirmationInputs {
    const CleanupRemovalPlan* plan = nullptr; // none while the sheet closes
    std::size_t skippedCount = 0;             // skips accumulated over this plan's preparations
    bool preparing = false;
    bool removing = false;
    bool maintenanceRunning = false;
    // The plan's notes as cleanupConfirmationNotes made them, once per plan (they
    // read every item); none: made here.
    const std::vector<std::string>* notes = nullptr;
};

struct CleanupConfirmationFace {
    bool hasItems = false; // a plan with at least one item
    std::string title;
    std::string subtitle;
    bool showsProgress = false;
    std::string_view cancelText;
    bool cancelEnabled = false;
    // The standard cancel key asks for the cancel; the re-preparation keeps it.
    bool dismissible = false;
    bool deleteEnabled = false;
    bool removeEnabled = false; // every row's remove button
    bool showsWarning = false;  // cleanupConfirmationTexts::warning and its detail
    bool showsClosingNote = false;
    bool showsSkipped = false; // the card of skipped items
    std::string skippedLabel;  // the card's label, "Пропущено при подготовке: N"
    // Personal data, unverified handles, fresh files: those that apply, in this order.
    std::vector<std::string> notes;
};

CleanupConfirmationFace cleanupConfirmationFace(const CleanupConfirmationInputs& inputs);
// Personal data, unverified handles, fresh files: those that apply, in this order.
std::vector<std::string> cleanupConfirmationNotes(const CleanupRemovalPlan& plan);

// A plan row's size: "Размер не измерен", or the size without a partial mark.
std::string planItemSize(std::optional<std::uint64_t> size);
// "Убрать <name> из плана", the row's remove button to a screen reader.
std::string removeFromPlanLabel(std::string_view name);

namespace cleanupConfirmationTexts {
inline constexpr std::string_view titleWithItems = "Удалить выбранные файлы навсегда?";
inline constexpr std::string_view titleWithoutItems = "Нет файлов для удаления";
inline constexpr std::string_view preparing = "Подготовка точного плана…";
inline constexpr std::string_view warning = "Файлы не попадут в Корзину.";
inline constexpr std::string_view warningSymbol = "trash";
inline constexpr std::string_view warningDetail =
    "Отменить удаление нельзя. Проверьте точный список: в него не добавятся другие файлы.";
inline constexpr std::string_view personalData =
    "В плане есть личные данные. Убедитесь, что они больше не нужны.";
inline constexpr std::string_view closingNote =
    "Перед удалением Sorvel повторно проверит доступ и состояние "
    "файлов. Изменившиеся и используемые объекты будут пропущены.";
inline constexpr std::string_view cancel = "Отмена";
inline constexpr std::string_view close = "Закрыть";
inline constexpr std::string_view deleteForever = "Удалить навсегда";
inline constexpr std::string_view itemSymbol = "doc.text";
inline constexpr std::string_view removeSymbol = "minus.circle";
inline constexpr std::string_view removeTooltip = "Убрать из плана";
inline constexpr std::string_view sizeNotMeasured = "Размер не измерен";
} // namespace cleanupConfirmationTexts

} // namespace sorvel
