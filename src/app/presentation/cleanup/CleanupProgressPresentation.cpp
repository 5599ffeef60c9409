/*
 * Turns a scan's progress report and the reasons for a manual choice into Russian text for the
 * user. cleanupProgressFace builds a whole card from one report, taking the headline from
 * phaseTitle unless the access-only wording replaces it. The other functions work apart from it:
 * two map a reason to fixed text, and the size line is left to CleanupPresentation. Nothing is
 * kept between calls.
 */
#include <utility>

#include <app/presentation/cleanup/CleanupProgressPresentation.hpp>
#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>

namespace sorvel {
namespace {

// Returns views of string literals, so a title stays valid after the progress report it was chosen
// for is gone.
std::string_view phaseTitle(CleanupScanProgress::Phase phase) {
    using Phase = CleanupScanProgress::Phase;
    switch (phase) {
    case Phase::preparingAccess:
        return "Проверяем доступ к папкам";
    case Phase::discovering:
        return "Ищем файлы для проверки";
    case Phase::checkingFiles:
        return "Проверяем файлы и размер";
    case Phase::checkingActivity:
        return "Проверяем использование файлов";
    case Phase::finalizing:
        return "Перепроверяем результаты";
    }
    // Each phase listed above returns; reaching this point is undefined behaviour, so a new phase
    // needs its own case first.
    std::unreachable();
}

} // namespace

CleanupProgressFace cleanupProgressFace(const std::optional<CleanupScanProgress>& progress, bool accessOnly) {
    CleanupProgressFace face;
    // Tested before the report, so an access check keeps this title whatever phase is reported.
    if (accessOnly) {
        face.title = "Проверяем доступ к папкам";
    } else if (!progress) {
        face.title = "Подготавливаем проверку";
    } else {
        face.title = phaseTitle(progress->phase);
    }
    face.closingNote = accessOnly
                           ? "Проверка доступа ничего не удаляет."
                           : "Проверка ничего не удаляет. После завершения вы сможете проверить список.";
    // The title and closing note are already set, so a card without a report still has both, and
    // its optional lines stay absent.
    if (!progress) {
        return face;
    }
    if (progress->category && !accessOnly) {
        face.category = title(*progress->category);
    }
    if (progress->currentURL) {
        face.path = progress->currentURL->path();
    }
    // Sequence 0 already shows counts; at -1 both count lines stay absent, though the category and
    // path set above remain.
    if (progress->sequence >= 0) {
        face.checks = "Выполнено проверок: " + std::to_string(progress->visitedItemCount);
        if (!accessOnly) {
            // The lower-bound prefix applies to the size alone, not to the object count before it.
            face.found = objectCount(progress->foundItemCount) + " · " +
                         (progress->foundSizeIsPartial ? "Не менее " : "") + sizeText(progress->foundBytes);
        }
    }
    return face;
}

std::string currentPathLabel(std::string_view path) {
    return "Текущий путь: " + std::string(path);
}

std::string_view title(CleanupSelectionReason reason) {
    switch (reason) {
    case CleanupSelectionReason::handlesUnknown:
        return "Не удалось проверить использование";
    case CleanupSelectionReason::boundedHandles:
        return "Система не раскрыла все пути";
    case CleanupSelectionReason::empty:
        return "Не освобождают место";
    case CleanupSelectionReason::fresh:
        return "Недавние пересоздаваемые файлы";
    case CleanupSelectionReason::other:
        return "Нужно проверить назначение";
    }
    std::unreachable();
}

std::string_view explanation(CleanupSelectionReason reason) {
    switch (reason) {
    case CleanupSelectionReason::handlesUnknown:
        return "Не удалось определить, используются ли файлы сейчас. Проверьте их перед выбором.";
    case CleanupSelectionReason::boundedHandles:
        return "Часть путей открытых файлов недоступна для проверки, поэтому использование этих объектов не "
               "подтверждено. Решите, нужно ли их удалять.";
    case CleanupSelectionReason::empty:
        // The no-break space keeps the zero and its unit on one line.
        return "Измеренный размер этих объектов — 0\u00A0Б. Их удаление не освободит место.";
    case CleanupSelectionReason::fresh:
        return "Эти файлы недавно созданы или изменены. Приложения могут пересоздать их после удаления; "
               "решите, "
               "нужны ли они сейчас.";
    case CleanupSelectionReason::other:
        return "Автоматическая рекомендация недоступна. Проверьте назначение файлов и решите, нужно ли их "
               "удалять.";
    }
    std::unreachable();
}

std::string selectionReasonDetail(const CleanupMeasuredSize& size, std::size_t count) {
    // The card value is passed as the explanation part of the detail line.
    return CleanupPresentation::cardDetail(size, static_cast<long long>(count),
                                           CleanupPresentation::cardValue(size));
}

} // namespace sorvel
