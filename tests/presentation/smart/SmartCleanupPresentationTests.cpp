/*
 * Pins the smart cleanup screen as pure functions of its state, plus one small object that
 * remembers which detail page is open. The run state and a few flags decide the title, page, block
 * and footer, while SmartCleanupDetailState moves between pages on button calls and on observed
 * changes. That object keeps the last state and report it was told, so the order of calls matters
 * in its test. The other tests are tables in which each row stands alone. The access check has a
 * face of its own, covered last.
 */
#include <gtest/gtest.h>

#include <app/presentation/smart/SmartCleanupPresentation.hpp>

namespace sorvel {
namespace {

using State = SmartCleanupState;
using Detail = SmartCleanupDetail;

// Only the removed and failed counts matter to these tests. The phase stays at removing even for
// finished runs, so the checks below rest on the state passed beside the progress, not on this
// phase.
CleanupStreamingProgress progressWith(std::int64_t removed, std::int64_t failed) {
    return CleanupStreamingProgress(UUID::random(), 3, CleanupStreamingPhase::removing, {}, removed,
                                    removed * 1000, 0, 0, failed, {}, {});
}

TEST(SmartCleanupScreen, TitlesAndSubtitles) {
    const CleanupStreamingProgress nothing = progressWith(0, 0);
    const CleanupStreamingProgress failedOnly = progressWith(0, 1);
    const CleanupStreamingProgress removed = progressWith(2, 0);
    // The answer is true just for a completed run that has progress with nothing removed and
    // nothing failed. One failure is enough to make it false, since something was attempted.
    // Missing progress also gives false: nothing is known about the run.
    EXPECT_TRUE(completedWithoutRemoval(State::completed, &nothing));
    EXPECT_FALSE(completedWithoutRemoval(State::completed, &failedOnly));
    EXPECT_FALSE(completedWithoutRemoval(State::completed, &removed));
    EXPECT_FALSE(completedWithoutRemoval(State::completed, nullptr));
    EXPECT_FALSE(completedWithoutRemoval(State::stopped, &nothing));
    EXPECT_FALSE(completedWithoutRemoval(State::failed, &nothing));

    const std::string_view result =
        "Результат отражает выполненные удаления. Новый запуск начнёт проверку заново.";
    struct Case {
        State state;
        bool withoutRemoval;
        std::string_view title;
        std::string_view subtitle;
    };
    // The flag changes the texts of a completed run. The other endings share one result text and
    // differ in the title alone, because removals made before a stop or a failure remain done.
    const Case cases[] = {
        {State::ready, false, "Умная очистка",
         "Проверка и очистка подходящих пересоздаваемых кэшей за один запуск."},
        {State::running, false, "Проверяем и очищаем компьютер",
         "Подходящие объекты удаляются во время проверки. Остальные сохраняются."},
        {State::stopping, false, "Останавливаем очистку",
         "Завершаем текущий объект. Новые объекты не начинаем."},
        {State::completed, true, "Ничего не удалено",
         "Проверка завершена. Сохранённые объекты и причины указаны в отчёте."},
        {State::completed, false, "Очистка завершена", result},
        {State::stopped, false, "Очистка остановлена", result},
        {State::failed, false, "Очистка прервана", result},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smartCleanupTitle(c.state, c.withoutRemoval), c.title) << rawValue(c.state);
        EXPECT_EQ(smartCleanupSubtitle(c.state, c.withoutRemoval), c.subtitle) << rawValue(c.state);
    }
    // Walks the whole enum, so a state added later is expected to be idle until it is named in
    // this condition.
    for (const State state : EnumCases<State>::all) {
        EXPECT_EQ(isBusy(state),
                  state == State::preparingAccess || state == State::running || state == State::stopping)
            << rawValue(state);
    }
}

TEST(SmartCleanupScreen, DetailPageMovesOnButtonsAndOnChangesOnly) {
    SmartCleanupDetailState detail;
    EXPECT_EQ(detail.detail(), Detail::summary);
    detail.showReport();
    EXPECT_EQ(detail.detail(), Detail::report);
    detail.showManual(); // the choice card is on the main page only
    EXPECT_EQ(detail.detail(), Detail::report);
    detail.showSummary();
    detail.showManual();
    EXPECT_EQ(detail.detail(), Detail::manual);
    detail.showReport(); // the manual page has the cleanup footer, without "Отчёт"
    EXPECT_EQ(detail.detail(), Detail::manual);

    // The first values the screen sees move nothing, whatever they are.
    detail.observeState(State::running);
    // Made once and used again in the steps, so that a report with the same id can come back after
    // going away.
    const UUID first = UUID::random();
    detail.observeReport(std::nullopt);
    EXPECT_EQ(detail.detail(), Detail::manual);
    // Told again unchanged: no move.
    detail.observeState(State::running);
    detail.observeReport(std::nullopt);
    EXPECT_EQ(detail.detail(), Detail::manual);

    struct Step {
        const char* name;
        std::optional<State> state;
        // Two levels of optional keep two meanings apart. An empty outer value means the step
        // tells nothing about the report; a filled outer value with an empty inner one means the
        // screen is told that the report is gone.
        std::optional<std::optional<UUID>> report;
        Detail before;
        Detail after;
    };
    const UUID second = UUID::random();
    // All steps act on the same object, so each starts from the state and report left by the ones
    // before, and reordering them changes what counts as a change. Losing the report closes the
    // manual page but not the report page. A change to running or ready leaves the report page for
    // the summary, while stopping does not.
    const Step steps[] = {
        {"a report arrives", std::nullopt, std::optional<UUID>(first), Detail::manual, Detail::manual},
        {"the run completes", State::completed, std::nullopt, Detail::manual, Detail::manual},
        {"the report is replaced", std::nullopt, std::optional<UUID>(second), Detail::manual, Detail::manual},
        {"the report goes away", std::nullopt, std::optional<UUID>(), Detail::manual, Detail::summary},
        {"a report again, on the report page", std::nullopt, std::optional<UUID>(first), Detail::report,
         Detail::report},
        {"it goes away there", std::nullopt, std::optional<UUID>(), Detail::report, Detail::report},
        {"a new run starts", State::running, std::nullopt, Detail::report, Detail::summary},
        {"it stops", State::stopping, std::nullopt, Detail::report, Detail::report},
        {"back at the start", State::ready, std::nullopt, Detail::report, Detail::summary},
        {"the access is prepared", State::preparingAccess, std::nullopt, Detail::manual, Detail::manual},
    };
    for (const Step& step : steps) {
        // Goes through the summary first, because showReport does nothing on the manual page and
        // showManual does nothing on the report page. Without that, a step could not reach its
        // starting page from the other one.
        if (step.before == Detail::report) {
            detail.showSummary();
            detail.showReport();
        } else if (step.before == Detail::manual) {
            detail.showSummary();
            detail.showManual();
        }
        // Confirms the starting page before anything is observed; otherwise a wrong start could
        // pass for a move, or hide one.
        ASSERT_EQ(detail.detail(), step.before) << step.name;
        if (step.state) {
            detail.observeState(*step.state);
        }
        if (step.report) {
            // The inner value may be empty here, and is passed on as such: that is how the loss of
            // a report is told.
            detail.observeReport(*step.report);
        }
        EXPECT_EQ(detail.detail(), step.after) << step.name;
    }

    // A first report id of none, then none again, is no change either.
    SmartCleanupDetailState fresh;
    fresh.showManual();
    fresh.observeReport(first);
    EXPECT_EQ(fresh.detail(), Detail::manual);
}

TEST(SmartCleanupScreen, PagesFootersAndBlocks) {
    using Page = SmartCleanupPage;
    using Footer = SmartCleanupFooterKind;
    struct Case {
        const char* name;
        State state;
        Detail detail;
        bool hasReport, hasResult;
        SmartCleanupLayout layout;
    };
    // preparingAccess wins over the chosen detail. The manual page needs a report, and the report
    // page needs a result, not a report. When the needed one is absent, only the page falls back
    // to the summary: the flag and the footer still follow the chosen detail, so manual without a
    // report gives the summary page with cleanupFooter.
    const Case cases[] = {
        {"access check",
         State::preparingAccess,
         Detail::manual,
         true,
         true,
         {Page::accessCheck, false, Footer::none}},
        {"main page",
         State::completed,
         Detail::summary,
         true,
         true,
         {Page::summary, false, Footer::smartFooter}},
        {"manual page",
         State::completed,
         Detail::manual,
         true,
         true,
         {Page::manual, true, Footer::cleanupFooter}},
        {"manual without a report",
         State::completed,
         Detail::manual,
         false,
         true,
         {Page::summary, true, Footer::cleanupFooter}},
        {"report page",
         State::stopped,
         Detail::report,
         false,
         true,
         {Page::report, true, Footer::smartFooter}},
        {"report without a result",
         State::ready,
         Detail::report,
         true,
         false,
         {Page::summary, true, Footer::smartFooter}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smartCleanupLayout(c.state, c.detail, c.hasReport, c.hasResult), c.layout) << c.name;
    }

    using Block = SmartCleanupBlock;
    // The ready state wins over both flags. Otherwise a false first flag leads to the note, a busy
    // state then shows progress whatever the second flag says, and a completed run shows its
    // result only if the second flag is set.
    EXPECT_EQ(smartCleanupBlock(State::ready, true, true), Block::ready);
    EXPECT_EQ(smartCleanupBlock(State::failed, false, false), Block::note);
    EXPECT_EQ(smartCleanupBlock(State::running, false, false), Block::note);
    EXPECT_EQ(smartCleanupBlock(State::running, true, false), Block::progress);
    EXPECT_EQ(smartCleanupBlock(State::stopping, true, true), Block::progress);
    EXPECT_EQ(smartCleanupBlock(State::completed, true, true), Block::result);
    EXPECT_EQ(smartCleanupBlock(State::completed, true, false), Block::nothing);
    // Without a message the note falls back to a general text; a given message is shown unchanged.
    EXPECT_EQ(smartCleanupNote(std::nullopt), "Очистка не началась. Можно запустить новую проверку.");
    EXPECT_EQ(smartCleanupNote("Не удалось начать очистку: нет доступа"),
              "Не удалось начать очистку: нет доступа");
    // Zero gives no note at all, not a sentence about 0 objects.
    EXPECT_EQ(limitedDeletionNote(0), std::nullopt);
    EXPECT_EQ(limitedDeletionNote(3),
              "Для 3 удалённых объектов проверка использования была ограничена. Это не "
              "подтверждение отсутствия использования; подробности в отчёте.");
    // After "Для" the noun is in the genitive, so the forms differ from objectCount: 3 takes
    // "объектов" and 21 takes "объекта", where objectCount gives "3 объекта" and "21 объект".
    EXPECT_EQ(limitedDeletionNote(21),
              "Для 21 удалённого объекта проверка использования была ограничена. Это не "
              "подтверждение отсутствия использования; подробности в отчёте.");
}

TEST(SmartCleanupScreen, FooterFaces) {
    const std::string_view permanent =
        "Удаление навсегда. Восстановление и продолжение с места остановки недоступны.";
    struct Case {
        const char* name;
        SmartCleanupFooterInputs inputs;
        SmartCleanupFooterFace face;
    };
    // Inputs left out of the braces keep their defaults. Preparing the access shares the running
    // face, including an enabled stop button; stopping keeps the same texts but renames and
    // disables that button. A plan being prepared or deleted changes just the last value, so the
    // start button keeps its label and is disabled.
    const Case cases[] = {
        {"ready",
         {State::ready},
         {"Готовы начать?", permanent, false, "", false, false, "Начать очистку", true}},
        {"running",
         {State::running, true},
         {"Очистка выполняется", "Можно остановить после текущего объекта.", true, "Остановить", true, false,
          "", false}},
        {"stopping",
         {State::stopping},
         {"Очистка выполняется", "Можно остановить после текущего объекта.", true, "Останавливаем…", false,
          false, "", false}},
        {"preparing the access",
         {State::preparingAccess},
         {"Очистка выполняется", "Можно остановить после текущего объекта.", true, "Остановить", true, false,
          "", false}},
        {"completed without removal",
         {State::completed, true, true},
         {"Удаление не выполнялось", permanent, false, "", false, true, "Новая очистка", true}},
        {"completed",
         {State::completed, true},
         {"Выполненные удаления сохранены", permanent, false, "", false, true, "Новая очистка", true}},
        {"a plan is prepared",
         {State::stopped, true, false, true},
         {"Выполненные удаления сохранены", permanent, false, "", false, true, "Новая очистка", false}},
        {"a plan is deleted",
         {State::ready, false, false, false, true},
         {"Готовы начать?", permanent, false, "", false, false, "Начать очистку", false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smartCleanupFooterFace(c.inputs), c.face) << c.name;
    }
}

TEST(SmartCleanupAccess, FacesWhileCheckingAndAfterARefusal) {
    const std::string path = "/home/u/.cache/npm";
    const std::string refusal = "Система отказала в доступе. Недоступных путей: 1";
    const std::string revealError = "Не удалось открыть файловый менеджер. Откройте эти папки вручную.";
    struct Case {
        const char* name;
        SmartCleanupAccessInputs inputs;
        SmartCleanupAccessFace face;
    };
    // The path is shown only while checking; after a refusal it is dropped even if known, and the
    // refusal text remains. The refusal text is also kept during a new check. In each row the
    // sixth face value equals the fourth input, and the last value is the opposite of the first
    // input, so it is on only when no check is going.
    const Case cases[] = {
        {"checking",
         {true, path, refusal, true},
         {"Проверяем доступ к папкам", true, path, refusal, true, true, std::nullopt, false}},
        {"checking, no place yet",
         {true},
         {"Проверяем доступ к папкам", true, std::nullopt, std::nullopt, false, false, std::nullopt, false}},
        {"refused",
         {false, path, refusal, true},
         {"Нужно проверить доступ", false, std::nullopt, refusal, true, true, std::nullopt, true}},
        {"refused, no place known",
         {false, std::nullopt, refusal, false},
         {"Нужно проверить доступ", false, std::nullopt, refusal, true, false, std::nullopt, true}},
        {"both errors",
         {false, std::nullopt, refusal, true, revealError},
         {"Нужно проверить доступ", false, std::nullopt, refusal, true, true, revealError, true}},
        {"nothing to say",
         {false},
         {"Нужно проверить доступ", false, std::nullopt, std::nullopt, false, false, std::nullopt, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smartCleanupAccessFace(c.inputs), c.face) << c.name;
    }
    EXPECT_EQ(smartTexts::accessHint,
              "Проверьте владельца и права папки. Полная инструкция доступна по ссылке «Доступ к файлам…».");
    EXPECT_EQ(smartTexts::revealPlaces, "Показать в файловом менеджере");
    EXPECT_EQ(smartTexts::readyNote,
              "Используемые, защищённые, изменившиеся и исключённые объекты пропускаются. "
              "Для некоторых пересоздаваемых кэшей проверка использования в системе может "
              "быть ограничена.");
    // This warning and the ready note above differ in strength: the note says that the usage check
    // may be limited, while this one also says that a removal can interrupt a program and will be
    // marked in the report.
    EXPECT_EQ(
        smartTexts::consentWarning,
        "Для некоторых точных пересоздаваемых кэшей система не позволяет полностью проверить использование. "
        "Их удаление может прервать работу программы. Такие удаления будут отдельно отмечены в отчёте.");
}

} // namespace
} // namespace sorvel
