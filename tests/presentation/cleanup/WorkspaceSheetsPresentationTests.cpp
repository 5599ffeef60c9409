/*
 * Pins what two confirmation sheets show before work starts: the one for permanent file removal
 * and the one for maintenance tasks. For removal, a plan pointer, a skipped count and three busy
 * flags go into one function, which returns a face holding the texts, enabled states and notes;
 * the tests compare that face field by field. For maintenance, free functions turn an optional
 * task list and a running flag into cards and button rules. Expected strings are written out in
 * Russian, so a change of wording in the presentation code must be made here too.
 */
#include <gtest/gtest.h>

#include <app/presentation/cleanup/CleanupConfirmationPresentation.hpp>
#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/system/MaintenanceConfirmationPresentation.hpp>
#include <app/presentation/system/MaintenancePresentation.hpp>

namespace sorvel {
namespace {

using Reason = CleanupDecisionReason;

// Builds a candidate in which just the path, the size and the decision reason vary. An empty size
// stands for an item that was not measured, which differs from a size of 0. The reason is empty by
// default because reasons such as unverifiedRecreatable add a note to the sheet, and the table
// test expects no notes.
CleanupCandidate item(const std::string& path, std::optional<std::uint64_t> size,
                      std::optional<Reason> reason = std::nullopt) {
    return CleanupCandidate(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt, size, false,
                            std::nullopt, "", false, CleanupEligibility::recommended(), reason);
}

// The total is passed in, not summed from the items, so a test can build a plan whose total is
// unknown. Callers that give sizes must keep the two in step themselves.
CleanupRemovalPlan plan(std::vector<CleanupCandidate> items, std::optional<std::uint64_t> total) {
    return CleanupRemovalPlan{UUID::random(), std::move(items), total, ExclusionScope::clean, false, {}, {}};
}

TEST(CleanupConfirmationPresentation, FacesOverThePlanAndTheBusyFlags) {
    // The inputs hold the address of a plan, so these locals must stay alive while the cases are
    // used. Sizes are decimal: 2'000'000 + 10'000'000 bytes is 12'000'000, shown as 12 МБ.
    const CleanupRemovalPlan two =
        plan({item("/home/me/.cache/a", 2'000'000), item("/home/me/.cache/b", 10'000'000)}, 12'000'000);
    const CleanupRemovalPlan empty = plan({}, 0);
    const CleanupRemovalPlan noTotal = plan({item("/home/me/.cache/a", std::nullopt)}, std::nullopt);
    struct Case {
        const char* name;
        CleanupConfirmationInputs inputs;
        const char* title;
        const char* subtitle;
        const char* cancel;
        bool cancelEnabled;
        bool dismissible;
        bool deleteEnabled;
        bool removeEnabled;
        bool progress;
        // One expectation covers hasItems, showsWarning and showsClosingNote, which must agree in
        // each case: a plan without items has nothing to warn about.
        bool warningAndClosingNote;
        bool skippedCard;
    };
    const char* withItems = "Удалить выбранные файлы навсегда?";
    const char* withoutItems = "Нет файлов для удаления";
    // The inputs are the plan, the skipped count, then three flags: preparing, removing,
    // maintenance running. Preparing blocks deleting and editing the plan but leaves Cancel
    // usable. Removing blocks Cancel and dismissal as well. Maintenance blocks deletion alone,
    // with no progress shown, so items can still be taken out of the plan. With the plan present
    // but empty, the subtitle still gives a count and a total, while a null plan gives the
    // preparation text.
    const Case cases[] = {
        {"no plan, as the sheet closes", {nullptr, 0, false, false, false}, withoutItems,
         "Подготовка точного плана…", "Закрыть", true, true, false, true, false, false, false},
        {"every selected item skipped", {&empty, 3, false, false, false}, withoutItems,
         "0 объектов · 0\u00A0Б · Пропущено: 3", "Закрыть", true, true, false, true, false, false, true},
        {"two planned, one skipped", {&two, 1, false, false, false}, withItems,
         "2 объекта · 12\u00A0МБ · Пропущено: 1", "Отмена", true, true, true, true, false, true, true},
        {"no total", {&noTotal, 0, false, false, false}, withItems, "1 объект · Недоступно", "Отмена", true, true,
         true, true, false, true, false},
        {"re-preparation after a removal", {&two, 0, true, false, false}, withItems, "2 объекта · 12\u00A0МБ",
         "Отмена", true, true, false, false, true, true, false},
        {"removing", {&two, 0, false, true, false}, withItems, "2 объекта · 12\u00A0МБ", "Отмена", false, false, false,
         false, true, true, false},
        {"maintenance running", {&two, 0, false, false, true}, withItems, "2 объекта · 12\u00A0МБ", "Отмена", true,
         true, false, true, false, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CleanupConfirmationFace face = cleanupConfirmationFace(test.inputs);
        EXPECT_EQ(face.title, test.title);
        EXPECT_EQ(face.subtitle, test.subtitle);
        EXPECT_EQ(face.cancelText, test.cancel);
        EXPECT_EQ(face.cancelEnabled, test.cancelEnabled);
        EXPECT_EQ(face.dismissible, test.dismissible);
        EXPECT_EQ(face.deleteEnabled, test.deleteEnabled);
        EXPECT_EQ(face.removeEnabled, test.removeEnabled);
        EXPECT_EQ(face.showsProgress, test.progress);
        EXPECT_EQ(face.hasItems, test.warningAndClosingNote);
        EXPECT_EQ(face.showsWarning, test.warningAndClosingNote);
        EXPECT_EQ(face.showsClosingNote, test.warningAndClosingNote);
        EXPECT_EQ(face.showsSkipped, test.skippedCard);
        EXPECT_TRUE(face.notes.empty());
    }
    // The table checks only whether the skipped card is shown; its label, with the count in it, is
    // checked here.
    const CleanupConfirmationFace skipped = cleanupConfirmationFace({&two, 1, false, false, false});
    EXPECT_EQ(skipped.skippedLabel, "Пропущено при подготовке: 1");
}

TEST(CleanupConfirmationPresentation, NotesShowTogetherInTheirOrder) {
    // Each item brings a different reason and the plan gets the personal data flag, so all three
    // notes have a cause at once and their order can be seen.
    CleanupRemovalPlan mixed = plan({item("/home/me/.cache/a", 1, Reason::unverifiedRecreatable),
                                     item("/home/me/.cache/b", 1, Reason::freshRecreatable)},
                                    2);
    mixed.containsPersonalData = true;
    const CleanupConfirmationFace face = cleanupConfirmationFace({&mixed, 0, false, false, false});
    ASSERT_EQ(face.notes.size(), 3U);
    EXPECT_EQ(face.notes[0], "В плане есть личные данные. Убедитесь, что они больше не нужны.");
    // This note and the next are compared with the helpers that word them, given the same items.
    // That checks which notes appear and in what order, while their wording is free to change in
    // CleanupPresentation.
    EXPECT_EQ(face.notes[1],
              CleanupPresentation::unverifiedHandleSelectionNote(mixed.items, mixed.unverifiedHandleItemIDs));
    EXPECT_EQ(face.notes[2], CleanupPresentation::freshSelectionNote(mixed.items));

    // Clearing the flag and dropping the last item, the fresh one, removes two of the three
    // causes. The unverified note must then move up to index 0, with no gap left. The face has to
    // be computed again, since the earlier one was made from the plan as it was.
    mixed.containsPersonalData = false;
    mixed.items.pop_back();
    const CleanupConfirmationFace one = cleanupConfirmationFace({&mixed, 0, false, false, false});
    ASSERT_EQ(one.notes.size(), 1U);
    EXPECT_EQ(one.notes[0],
              CleanupPresentation::unverifiedHandleSelectionNote(mixed.items, mixed.unverifiedHandleItemIDs));
}

TEST(CleanupConfirmationPresentation, RowTexts) {
    // An unmeasured size gets words of its own, so it cannot be mistaken for an empty file, which
    // shows 0 Б.
    EXPECT_EQ(planItemSize(std::nullopt), "Размер не измерен");
    EXPECT_EQ(planItemSize(0), "0\u00A0Б");
    EXPECT_EQ(planItemSize(1'500'000), "1,5\u00A0МБ");
    EXPECT_EQ(removeFromPlanLabel("Cache.db"), "Убрать Cache.db из плана");
    EXPECT_EQ(cleanupConfirmationTexts::removeTooltip, "Убрать из плана");
    EXPECT_EQ(cleanupConfirmationTexts::warning, "Файлы не попадут в Корзину.");
    EXPECT_EQ(cleanupConfirmationTexts::warningDetail,
              "Отменить удаление нельзя. Проверьте точный список: в него не добавятся другие файлы.");
    EXPECT_EQ(cleanupConfirmationTexts::closingNote,
              "Перед удалением Sorvel повторно проверит доступ и состояние файлов. Изменившиеся и используемые "
              "объекты будут пропущены.");
    EXPECT_EQ(cleanupConfirmationTexts::deleteForever, "Удалить навсегда");
}

// The sheet and the maintenance screen share one table of task words.
TEST(MaintenanceConfirmation, CardsFollowThePlanWithTheScreensTaskTexts) {
    using namespace MaintenanceConfirmation;
    EXPECT_TRUE(cards(std::nullopt).empty());
    EXPECT_TRUE(cards(std::vector<MaintenanceTask>{}).empty());
    // The tasks are listed in an arbitrary order on purpose of the check: cards must come out in
    // plan order, without sorting or grouping.
    const std::vector plan{MaintenanceTask::pnpmStore, MaintenanceTask::dns, MaintenanceTask::spotlight,
                           MaintenanceTask::quickLook};
    const auto shown = cards(plan);
    // Must be an ASSERT: the loop below runs to shown.size() and indexes expected with it, so
    // extra cards would read past the end of that array.
    ASSERT_EQ(shown.size(), 4U);
    const std::tuple<MaintenanceTask, const char*, const char*> expected[] = {
        {MaintenanceTask::pnpmStore, "Очистить неиспользуемые пакеты pnpm",
         "Установленный pnpm выполнит store prune для стандартного хранилища. Пользовательские пути из "
         "конфигурации не используются. Удаляются только неиспользуемые пакеты; размер освобождённого места "
         "заранее неизвестен. Может потребоваться повторная загрузка пакетов."},
        {MaintenanceTask::dns, "Обновить DNS-кэш",
         "Обновление кэша сетевых адресов. При отсутствии необходимых прав задача будет пропущена."},
        {MaintenanceTask::spotlight, "Перестроить поисковый индекс",
         "Повторная индексация поиска. Может занять время и увеличить нагрузку."},
        {MaintenanceTask::quickLook, "Обновить кэш миниатюр",
         "Пересоздание кэша миниатюр и предварительного просмотра файлов."},
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The bound names differ from title and description because those would hide the functions
        // of the same names, which are called at the end of the loop.
        const auto& [task, taskTitle, taskDescription] = expected[i];
        EXPECT_EQ(shown[i].task, task);
        EXPECT_EQ(shown[i].title, taskTitle);
        EXPECT_EQ(shown[i].description, taskDescription);
        EXPECT_EQ(shown[i].title, title(task));
        EXPECT_EQ(shown[i].description, description(task));
    }
}

TEST(MaintenanceConfirmation, RunCancelAndDismissal) {
    using namespace MaintenanceConfirmation;
    const std::vector one{MaintenanceTask::dns};
    struct Case {
        const char* name;
        std::optional<std::vector<MaintenanceTask>> plan;
        bool running;
        bool run;
        bool cancelDrops;
    };
    // A missing plan and an empty one behave alike: nothing can run, yet Cancel still drops the
    // plan. Once a run is going, the same single task can be neither started again nor dropped,
    // and the sheet cannot be dismissed until the flag clears.
    const Case cases[] = {
        {"no plan", std::nullopt, false, false, true},
        {"empty plan", std::vector<MaintenanceTask>{}, false, false, true},
        {"one task", one, false, true, true},
        {"running", one, true, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(canRun(test.plan, test.running), test.run);
        EXPECT_EQ(cancelDropsPlan(test.running), test.cancelDrops);
        EXPECT_EQ(dismissible(test.running), !test.running);
    }
    EXPECT_EQ(texts::title, "Выполнить обслуживание?");
    EXPECT_EQ(texts::subtitle, "Будут запущены только перечисленные системные задачи.");
    EXPECT_EQ(texts::note, "Задачи, требующие недоступных прав, будут пропущены. Если задача недоступна или "
                           "завершится с ошибкой, причина появится в истории.");
}

} // namespace
} // namespace sorvel
