/*
 * Turns the state of a cleanup run into what its screen shows: texts, page, block, footer and
 * access page. Nearly all of it is pure functions over values the caller passes in, so the caller
 * must ask again after a change. The one part with memory is SmartCleanupDetailState, which keeps
 * the opened page and the last run state and report it was told about; its detail then goes into
 * smartCleanupLayout.
 */
#include <utility>

#include <app/presentation/smart/SmartCleanupPresentation.hpp>
#include <core/model/RussianCount.hpp>

namespace sorvel {

std::string_view rawValue(SmartCleanupState state) {
    switch (state) {
    case SmartCleanupState::ready:
        return "ready";
    case SmartCleanupState::preparingAccess:
        return "preparingAccess";
    case SmartCleanupState::running:
        return "running";
    case SmartCleanupState::stopping:
        return "stopping";
    case SmartCleanupState::completed:
        return "completed";
    case SmartCleanupState::stopped:
        return "stopped";
    case SmartCleanupState::failed:
        return "failed";
    }
    std::unreachable();
}

bool isBusy(SmartCleanupState state) {
    return state == SmartCleanupState::preparingAccess || state == SmartCleanupState::running ||
           state == SmartCleanupState::stopping;
}

// Without progress the answer is false, as nothing proves that no object was removed. Skipped
// objects do not count: a run with 0 removed, 0 failed and 12 skipped still gives true.
bool completedWithoutRemoval(SmartCleanupState state, const CleanupStreamingProgress* progress) {
    return state == SmartCleanupState::completed && progress != nullptr && progress->removedItemCount == 0 &&
           progress->failedItemCount == 0;
}

std::string_view smartCleanupTitle(SmartCleanupState state, bool withoutRemoval) {
    switch (state) {
    case SmartCleanupState::ready:
        return "Умная очистка";
    case SmartCleanupState::preparingAccess:
    case SmartCleanupState::running:
        // The access page covers the heading while the access is prepared.
        return "Проверяем и очищаем компьютер";
    case SmartCleanupState::stopping:
        return "Останавливаем очистку";
    case SmartCleanupState::completed:
        return withoutRemoval ? "Ничего не удалено" : "Очистка завершена";
    case SmartCleanupState::stopped:
        return "Очистка остановлена";
    case SmartCleanupState::failed:
        return "Очистка прервана";
    }
    std::unreachable();
}

std::string_view smartCleanupSubtitle(SmartCleanupState state, bool withoutRemoval) {
    // This wins over every state, so the flag should come from completedWithoutRemoval, which is
    // true only for a completed run.
    if (withoutRemoval) {
        return "Проверка завершена. Сохранённые объекты и причины указаны в отчёте.";
    }
    if (state == SmartCleanupState::ready) {
        return "Проверка и очистка подходящих пересоздаваемых кэшей за один запуск.";
    }
    // Must stay ahead of the busy test, which also covers stopping and would promise further
    // deletions.
    if (state == SmartCleanupState::stopping) {
        return "Завершаем текущий объект. Новые объекты не начинаем.";
    }
    if (isBusy(state)) {
        return "Подходящие объекты удаляются во время проверки. Остальные сохраняются.";
    }
    // Left for completed, stopped and failed runs.
    return "Результат отражает выполненные удаления. Новый запуск начнёт проверку заново.";
}

std::string_view rawValue(SmartCleanupDetail detail) {
    switch (detail) {
    case SmartCleanupDetail::summary:
        return "summary";
    case SmartCleanupDetail::manual:
        return "manual";
    case SmartCleanupDetail::report:
        return "report";
    }
    std::unreachable();
}

void SmartCleanupDetailState::showManual() noexcept {
    // The choice page opens only from the main page; from the report the call does nothing.
    if (m_detail == SmartCleanupDetail::summary) {
        m_detail = SmartCleanupDetail::manual;
    }
}

void SmartCleanupDetailState::showReport() noexcept {
    // From the choice page the report cannot be opened directly; the user has to go back to the
    // main page first.
    if (m_detail != SmartCleanupDetail::manual) {
        m_detail = SmartCleanupDetail::report;
    }
}

void SmartCleanupDetailState::observeState(SmartCleanupState state) noexcept {
    // The first state is only recorded, since there is nothing to compare it with. Later,
    // completed to running returns to the main page, while running to stopping or completed leaves
    // the open page alone.
    const bool changed = m_state && *m_state != state;
    m_state = state;
    if (changed && (state == SmartCleanupState::ready || state == SmartCleanupState::running)) {
        m_detail = SmartCleanupDetail::summary;
    }
}

void SmartCleanupDetailState::observeReport(const std::optional<UUID>& reportID) noexcept {
    const bool changed = m_reportSeen && m_reportID != reportID;
    m_reportSeen = true;
    m_reportID = reportID;
    // Only the loss of a report closes the choice page: going from report A to B keeps it open,
    // from B to none closes it. The full report page is not affected.
    if (changed && !reportID && m_detail == SmartCleanupDetail::manual) {
        m_detail = SmartCleanupDetail::summary;
    }
}

SmartCleanupLayout smartCleanupLayout(SmartCleanupState state, SmartCleanupDetail detail, bool hasReport,
                                      bool hasResult) {
    // The access check takes the whole screen, whatever detail page was open, and offers neither a
    // way back nor a footer.
    if (state == SmartCleanupState::preparingAccess) {
        return {SmartCleanupPage::accessCheck, false, SmartCleanupFooterKind::none};
    }
    SmartCleanupLayout layout;
    if (detail == SmartCleanupDetail::manual && hasReport) {
        layout.page = SmartCleanupPage::manual;
    } else if (detail == SmartCleanupDetail::report && hasResult) {
        layout.page = SmartCleanupPage::report;
    } else {
        layout.page = SmartCleanupPage::summary;
    }
    // The button and the footer follow the page the user opened, not the page shown. With manual
    // open and no report, the main page appears with the back button and the cleanup footer.
    layout.backButton = detail != SmartCleanupDetail::summary;
    layout.footer = detail == SmartCleanupDetail::manual ? SmartCleanupFooterKind::cleanupFooter
                                                         : SmartCleanupFooterKind::smartFooter;
    return layout;
}

SmartCleanupBlock smartCleanupBlock(SmartCleanupState state, bool hasProgress, bool hasResult) {
    if (state == SmartCleanupState::ready) {
        return SmartCleanupBlock::ready;
    }
    // Tested before the busy states, so a running cleanup that has no progress yet shows the note
    // and not an empty progress block.
    if (!hasProgress) {
        return SmartCleanupBlock::note;
    }
    if (isBusy(state)) {
        return SmartCleanupBlock::progress;
    }
    return hasResult ? SmartCleanupBlock::result : SmartCleanupBlock::nothing;
}

std::string smartCleanupNote(const std::optional<std::string>& message) {
    // Only an absent message gets the fixed text; a present but empty one is returned as it is.
    return message.value_or("Очистка не началась. Можно запустить новую проверку.");
}

std::optional<std::string> limitedDeletionNote(std::size_t count) {
    if (count == 0) {
        return std::nullopt;
    }
    return "Для " + russianCount(static_cast<long long>(count), counted::deletedObjectsGenitive) +
           " проверка использования была ограничена. Это не подтверждение отсутствия "
           "использования; подробности в отчёте.";
}

SmartCleanupFooterFace smartCleanupFooterFace(const SmartCleanupFooterInputs& inputs) {
    constexpr std::string_view permanent =
        "Удаление навсегда. Восстановление и продолжение с места остановки недоступны.";
    SmartCleanupFooterFace face;
    face.busy = isBusy(inputs.state);
    // A busy footer returns early, so the report and start fields keep their defaults and both
    // actions stay off.
    if (face.busy) {
        face.title = "Очистка выполняется";
        face.subtitle = "Можно остановить после текущего объекта.";
        const bool stopping = inputs.state == SmartCleanupState::stopping;
        face.stopText = stopping ? "Останавливаем…" : "Остановить";
        // While stopping, the button stays visible with its new text but is disabled, so a stop
        // cannot be asked for twice.
        face.stopEnabled = !stopping;
        return face;
    }
    face.subtitle = permanent;
    // The result is tested first: without one, withoutRemoval has no effect on the title.
    if (!inputs.hasResult) {
        face.title = "Готовы начать?";
    } else if (inputs.withoutRemoval) {
        face.title = "Удаление не выполнялось";
    } else {
        face.title = "Выполненные удаления сохранены";
    }
    face.reportButton = inputs.hasResult;
    face.startText = inputs.hasResult ? "Новая очистка" : "Начать очистку";
    // Start is also blocked while the cleanup flags report preparing or removing, even though this
    // run is not busy.
    face.startEnabled = !inputs.cleanupPreparing && !inputs.cleanupRemoving;
    return face;
}

SmartCleanupAccessFace smartCleanupAccessFace(const SmartCleanupAccessInputs& inputs) {
    SmartCleanupAccessFace face;
    face.title = inputs.checking ? "Проверяем доступ к папкам" : "Нужно проверить доступ";
    face.checkingCard = inputs.checking;
    // The path is copied only during a check, so one left from an earlier check is not shown.
    if (inputs.checking) {
        face.checkingPath = inputs.currentPath;
    }
    // Independent of the check: an error that is still set during a new check shows its note and
    // settings card next to the checking card. Without an error, revealError is dropped too.
    if (inputs.error) {
        face.errorNote = inputs.error;
        face.settingsCard = true;
        // Without a known place the file manager has nothing to show.
        face.revealButton = inputs.hasRefusedPlaces;
        face.revealError = inputs.revealError;
    }
    face.retryButton = !inputs.checking;
    return face;
}

} // namespace sorvel
