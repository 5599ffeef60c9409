/*
 * Checks the closing messages after a cleanup and after a maintenance run, and the text of the
 * pnpm row. The helpers wrap statuses into results, the outcome functions turn these into a text
 * and a tone, and both are compared with a table. The tone is a warning as soon as something did
 * not go through.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/system/MaintenancePresentation.hpp>
#include <app/presentation/window/OutcomeMessage.hpp>

namespace sorvel {
namespace {

// The path is the same for all items, since the message gives sizes and counts but no paths.
RemovalItemResult item(RemovalStatus status, std::optional<std::uint64_t> size) {
    return {URL::fileURL("/home/me/.cache/item"), std::nullopt, std::move(status), size, std::nullopt};
}

// A random id and a default date will do, because neither appears in the expected texts.
RemovalResult result(std::vector<RemovalItemResult> items) {
    return {UUID::random(), Date{}, std::move(items)};
}

MaintenanceResult ran(MaintenanceTask task, MaintenanceStatus status) {
    return {UUID::random(), Date{}, task, std::move(status)};
}

// Only the sizes of deleted items are added up: 700'000 and 800'000 give 1,5 МБ. A deleted item
// without a size turns the sum into a lower bound, but the run still counts as done. Skipped and
// failed items are counted together as not deleted.
TEST(OutcomeMessage, ACleanupSaysWhatItFreedAndIsAWarningOnlyWhenSomethingStayed) {
    const RemovalItemResult deleted = item(RemovalStatus::deleted(), 700'000);
    const RemovalItemResult alsoDeleted = item(RemovalStatus::deleted(), 800'000);
    const RemovalItemResult unmeasured = item(RemovalStatus::deleted(), std::nullopt);
    // The size is large enough to change the text if it were added by mistake: 5,7 МБ instead of
    // 700 КБ.
    const RemovalItemResult skipped = item(RemovalStatus::skipped("Файл используется"), 5'000'000);
    const RemovalItemResult failed = item(RemovalStatus::failed("Нет доступа"), 1);
    struct Case {
        const char* name;
        std::vector<RemovalItemResult> items;
        const char* text;
        MessageTone tone;
    };
    // An empty result reads the same as one where nothing was deleted, and is a warning too. In
    // the last case the unsigned maximum is about 18,4 ЭБ, but the text says 9,22 ЭБ, the largest
    // signed 64-bit number of bytes, so the count stops there instead of wrapping.
    const Case cases[] = {
        {"everything deleted",
         {deleted, alsoDeleted},
         "Операция завершена: освобождено 1,5\u00A0МБ. Точные результаты доступны в истории.",
         MessageTone::done},
        {"one deleted item without a size",
         {deleted, unmeasured},
         "Операция завершена: освобождено не менее 700\u00A0КБ. Точные результаты доступны в истории.",
         MessageTone::done},
        {"some stayed: their sizes are not freed",
         {deleted, skipped, failed},
         "Операция завершена: освобождено 700\u00A0КБ; не удалено: 2 объекта. Точные результаты доступны в "
         "истории.",
         MessageTone::warning},
        {"nothing deleted",
         {skipped, failed},
         "Операция завершена: ни один объект не удалён. Точные результаты доступны в истории.",
         MessageTone::warning},
        {"an empty result",
         {},
         "Операция завершена: ни один объект не удалён. Точные результаты доступны в истории.",
         MessageTone::warning},
        {"sizes beyond the count saturate",
         {item(RemovalStatus::deleted(), std::numeric_limits<std::uint64_t>::max()), deleted},
         "Операция завершена: освобождено 9,22\u00A0ЭБ. Точные результаты доступны в истории.",
         MessageTone::done},
    };
    for (const Case& c : cases) {
        const OutcomeMessage outcome = cleanupOutcome(result(c.items));
        EXPECT_EQ(outcome.text, c.text) << c.name;
        EXPECT_EQ(outcome.tone, c.tone) << c.name;
    }
}

// Tasks are grouped as done, skipped and failed, and a group without tasks is left out. Inside a
// group they keep the order of the run: dns comes before spotlight although quickLook ran between
// them.
TEST(OutcomeMessage, AMaintenanceRunNamesTheTasksByTheirOutcome) {
    using Task = MaintenanceTask;
    // The texts inside the statuses do not reach the message in the ordinary cases, which name
    // only the tasks.
    const MaintenanceStatus done = MaintenanceStatus::completed("Команда завершена.");
    const MaintenanceStatus skipped = MaintenanceStatus::skipped("Нужны права администратора.");
    struct Case {
        const char* name;
        std::vector<MaintenanceResult> results;
        const char* text;
        MessageTone tone;
    };
    // In the last case both entries carry the same task. The failure to keep the history is quoted
    // with its reason instead of being listed as an error of quickLook, so the task is named once,
    // as done.
    const Case cases[] = {
        {"everything ran",
         {ran(Task::quickLook, done), ran(Task::pnpmStore, done)},
         "Обслуживание завершено. Выполнено: Обновить кэш миниатюр, Очистить неиспользуемые пакеты pnpm. "
         "Результаты доступны в истории.",
         MessageTone::done},
        {"ran, skipped and failed",
         {ran(Task::dns, skipped), ran(Task::quickLook, done), ran(Task::spotlight, skipped),
          ran(Task::pnpmStore, MaintenanceStatus::failed("pnpm store prune завершился с кодом 1."))},
         "Обслуживание завершено. Выполнено: Обновить кэш миниатюр. Пропущено: Обновить DNS-кэш, "
         "Перестроить поисковый индекс. Ошибка: Очистить неиспользуемые пакеты pnpm. Результаты доступны "
         "в истории.",
         MessageTone::warning},
        {"nothing could run",
         {ran(Task::dns, skipped)},
         "Обслуживание завершено. Пропущено: Обновить DNS-кэш. Результаты доступны в истории.",
         MessageTone::warning},
        {"the history could not be kept",
         {ran(Task::quickLook, done),
          ran(Task::quickLook,
              MaintenanceStatus::failed("Не удалось сохранить историю обслуживания: диск заполнен"))},
         "Обслуживание завершено. Выполнено: Обновить кэш миниатюр. Не удалось сохранить историю "
         "обслуживания: диск заполнен. Результаты доступны в истории.",
         MessageTone::warning},
    };
    for (const Case& c : cases) {
        const OutcomeMessage outcome = maintenanceOutcome(c.results);
        EXPECT_EQ(outcome.text, c.text) << c.name;
        // One skipped task is enough for a warning, even when nothing failed.
        EXPECT_EQ(outcome.tone, c.tone) << c.name;
    }
}

// The flag says whether pnpm is installed. Leaving it out means the same as true, and the text for
// false speaks of what pnpm will do once it is there.
TEST(MaintenancePresentation, ThePnpmRowSpeaksOfAnInstalledPnpmOnlyWhereThereIsOne) {
    EXPECT_EQ(description(MaintenanceTask::pnpmStore, true), description(MaintenanceTask::pnpmStore));
    EXPECT_EQ(description(MaintenanceTask::pnpmStore, false),
              "Когда pnpm установлен, он выполнит store prune для стандартного хранилища. Пользовательские "
              "пути из конфигурации не используются. Удаляются только неиспользуемые пакеты; размер "
              "освобождённого места заранее неизвестен.");
    // For another task the flag changes nothing.
    EXPECT_EQ(description(MaintenanceTask::quickLook, false), description(MaintenanceTask::quickLook));
}

} // namespace
} // namespace sorvel
