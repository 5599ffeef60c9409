/*
 * Fixes the wording of finished work: result dates per language, the history of removals with its
 * sizes and partial deletions, and the titles, statuses and command bar of maintenance tasks. For
 * removals, each item's status and its optional partial deletion decide three things together: the
 * item's own line, the counts in the summary and the total size. A size may be exact, a lower
 * bound or unknown, and the weakest item decides for the whole sum. The statusText and statusColor
 * calls are overloads chosen by the argument's type, for removals and for maintenance alike.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/common/DateText.hpp>
#include <app/presentation/system/MaintenancePresentation.hpp>
#include <app/presentation/uninstaller/HistoryPresentation.hpp>

namespace sorvel {
namespace {

// Used to push sums beyond what 64 bits can hold.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Despite its name the helper takes whichever status a test needs, including skipped and failed.
// The items share one path, so they can be told apart only by status and size.
RemovalItemResult removed(RemovalStatus status, std::optional<std::uint64_t> size) {
    return {URL::fileURL("/home/me/.cache/item"), std::nullopt, std::move(status), size, std::nullopt};
}

TEST(ResultDateFormatter, NumericDateAndShortTimeOfTheLanguage) {
    using namespace std::chrono_literals;
    // 15 December 2026, 14:05:30 UTC.
    const Date date = Date(1'797'343'530s);
    struct Case {
        const char* locale;
        const char* icu;
        const char* text;
    };
    // An empty locale, C and an unknown one fall back to ru_RU, and the encoding suffix is dropped
    // from the name. German and Russian give the same text, so there the locale name is what tells
    // them apart. The US time has a narrow no-break space before PM, not a plain one.
    for (const Case c : {Case{"ru_RU.UTF-8", "ru_RU", "15.12.2026, 14:05"},
                         {"", "ru_RU", "15.12.2026, 14:05"},
                         {"C.UTF-8", "ru_RU", "15.12.2026, 14:05"},
                         {"qq_QQ", "ru_RU", "15.12.2026, 14:05"},
                         {"en_US.UTF-8", "en_US", "12/15/2026, 2:05\u202FPM"},
                         {"de_DE", "de_DE", "15.12.2026, 14:05"}}) {
        // The zone is passed explicitly, so the expected hours do not depend on the machine
        // running the test. The 30 seconds are cut off.
        const ResultDateFormatter formatter(c.locale, "UTC");
        EXPECT_EQ(formatter.localeName(), c.icu) << c.locale;
        EXPECT_EQ(formatter.format(date), c.text) << c.locale;
    }
    // Moscow is three hours ahead of UTC, so 14:05 becomes 17:05.
    EXPECT_EQ(ResultDateFormatter("ru_RU", "Europe/Moscow").format(date), "15.12.2026, 17:05");
}

TEST(HistoryPresentation, DeletedSizeCountsOnlyPermanentDeletions) {
    struct Case {
        const char* name;
        std::vector<RemovalItemResult> items;
        const char* expected;
    };
    // Only deleted items enter the sum: 1,024 + 1,024 = 2,048 bytes read 2 КБ, and the trashed
    // 5,000,000 are left out. One deleted item without a size makes the whole size unavailable
    // instead of showing the 10 known bytes. Plain addition of largest - 5 and 10 would wrap to 4,
    // so the sum has to saturate. The text then tops out at 9,22 ЭБ, which is the largest signed
    // 64-bit count, 2^63 - 1.
    const Case cases[] = {
        {"two deleted and one trashed",
         {removed(RemovalStatus::deleted(), 1'024), removed(RemovalStatus::deleted(), 1'024),
          removed(RemovalStatus::trashed(), 5'000'000)},
         "2\u00A0КБ"},
        {"only trashed", {removed(RemovalStatus::trashed(), 10)}, "Ничего не удалено"},
        {"no items", {}, "Ничего не удалено"},
        {"skipped and failed do not count",
         {removed(RemovalStatus::skipped("занят"), 10),
          removed(RemovalStatus::failed("нет прав"), std::nullopt)},
         "Ничего не удалено"},
        {"a deleted item without size",
         {removed(RemovalStatus::deleted(), 10), removed(RemovalStatus::deleted(), std::nullopt)},
         "Размер недоступен"},
        {"a sum past the 64-bit range holds at the largest count",
         {removed(RemovalStatus::deleted(), largest - 5), removed(RemovalStatus::deleted(), 10),
          removed(RemovalStatus::deleted(), largest)},
         "9,22\u00A0ЭБ"},
        {"the largest count itself", {removed(RemovalStatus::deleted(), largest)}, "9,22\u00A0ЭБ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deletedSize(RemovalResult{UUID::random(), Date{}, c.items}), c.expected) << c.name;
    }
    // Takes the items of the first row above, so that row has to stay first. Its trashed item is
    // not counted, hence 2.
    EXPECT_EQ(deletedSummary(RemovalResult{UUID::random(), Date{}, cases[0].items}),
              "Удалено: 2 · 2\u00A0КБ");
    EXPECT_EQ(deletedSummary(RemovalResult{UUID::random(), Date{}, {}}), "Удалено: 0 · Ничего не удалено");
}

// A finishing of a helper's remains that deleted the entries its record held and put
// back two it had not recorded: the item failed, and yet 3,101 entries went.
RemovalItemResult partlyDeleted(std::uint64_t entries, std::uint64_t bytes) {
    RemovalItemResult item =
        removed(RemovalStatus::failed(
                    "Удалено только проверенное помощником удаления; оставлено то, чего не было при "
                    "проверке: /home/me/Applications/Victim (восстановлено).app/Contents/Planted"),
                std::nullopt);
    // The ordinary size stays empty and the amount travels in this field alone. The third member
    // is not given; set to true, it marks the numbers as a lower bound, as the stopped helper's
    // cases show.
    item.partlyDeleted = PartialDeletion{entries, bytes};
    return item;
}

TEST(HistoryPresentation, AnItemDeletedInPartIsToldAsSuch) {
    const RemovalResult alone{UUID::random(), Date{}, {partlyDeleted(3101, 3'200'000)}};
    // The count ends in 1 but not in 11, so it takes the singular объект, and it is written
    // without a thousands separator. The failure's message follows the amount unchanged.
    EXPECT_EQ(statusText(alone.items.front()),
              "Удалено частично: 3101 объект · 3,2\u00A0МБ. Удалено только проверенное помощником удаления; "
              "оставлено то, чего не было при проверке: /home/me/Applications/Victim "
              "(восстановлено).app/Contents/Planted");
    EXPECT_EQ(deletedSize(alone), "3,2\u00A0МБ");
    // A partial deletion is counted apart from complete ones, yet its bytes enter the same total.
    EXPECT_EQ(deletedSummary(alone), "Удалено: 0, частично: 1 · 3,2\u00A0МБ");

    const RemovalResult mixed{UUID::random(),
                              Date{},
                              {removed(RemovalStatus::deleted(), 1'000), partlyDeleted(2, 1'000),
                               removed(RemovalStatus::skipped("файл открыт"), 5)}};
    // 1,000 bytes deleted and 1,000 deleted in part make 2 КБ; the skipped item's 5 bytes are not
    // added.
    EXPECT_EQ(deletedSummary(mixed), "Удалено: 1, частично: 1 · 2\u00A0КБ");
    // Partial sizes saturate in the sum just as complete ones do.
    EXPECT_EQ(
        deletedSize(RemovalResult{UUID::random(), Date{}, {partlyDeleted(1, largest), partlyDeleted(1, 5)}}),
        "9,22\u00A0ЭБ");

    // Only a failure is a partial deletion: the same field beside any other status is
    // not read.
    RemovalItemResult skipped = removed(RemovalStatus::skipped("файл открыт"), 5);
    skipped.partlyDeleted = PartialDeletion{1, 1};
    EXPECT_EQ(statusText(skipped), "Пропущено: файл открыт");
    EXPECT_EQ(deletedSummary(RemovalResult{UUID::random(), Date{}, {skipped}}),
              "Удалено: 0 · Ничего не удалено");
}

// What a root helper that stopped without its result had told it deleted is only a
// lower bound; with nothing told, what went is unknown. An item of which nothing went
// is a plain failure, whatever count it carries.
TEST(HistoryPresentation, WhatAStoppedHelperToldAndWhatNothingWentOf) {
    const std::string stopped = "Удаление остановилось, не завершившись. Следующее удаление завершит его";
    // Captures the message by reference, so the string above must outlive each use of this lambda.
    const auto failed = [&](PartialDeletion deleted) {
        RemovalItemResult item = removed(RemovalStatus::failed(stopped), std::nullopt);
        item.partlyDeleted = deleted;
        return item;
    };
    // After "не менее" the noun is in the genitive, so 1 and 21 take объекта, while 598 and 19633
    // take объектов. The entry count, not the bytes, makes a deletion partial: 21 entries of 0
    // bytes still count as one. With 0 entries the flag decides: a lower bound of nothing means
    // unknown, an exact nothing means a plain failure.
    const struct {
        const char* name;
        PartialDeletion deleted;
        std::string line;
        std::string summary;
    } cases[] = {
        {"at least 598 entries",
         {598, 1'210'000, true},
         "Удалено частично: не менее 598 объектов · 1,2\u00A0МБ. " + stopped,
         "Удалено: 0, частично: 1 · Не менее 1,2\u00A0МБ"},
        {"at least 1 entry",
         {1, 300, true},
         "Удалено частично: не менее 1 объекта · 300\u00A0Б. " + stopped,
         "Удалено: 0, частично: 1 · Не менее 300\u00A0Б"},
        {"at least 21 entries",
         {21, 0, true},
         "Удалено частично: не менее 21 объекта · 0\u00A0Б. " + stopped,
         "Удалено: 0, частично: 1 · Не менее 0\u00A0Б"},
        {"at least 19633 entries",
         {19'633, 80'000'000, true},
         "Удалено частично: не менее 19633 объектов · 80\u00A0МБ. " + stopped,
         "Удалено: 0, частично: 1 · Не менее 80\u00A0МБ"},
        {"nothing told",
         {0, 0, true},
         "Неизвестно, что удалено. " + stopped,
         "Удалено: 0 · Размер недоступен"},
        {"exactly nothing", {0, 0, false}, "Ошибка: " + stopped, "Удалено: 0 · Ничего не удалено"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RemovalResult result{UUID::random(), Date{}, {failed(c.deleted)}};
        EXPECT_EQ(statusText(result.items.front()), c.line);
        EXPECT_EQ(deletedSummary(result), c.summary);
    }

    // Beside an item deleted for good, the size is as much a lower bound, or unknown.
    EXPECT_EQ(
        deletedSummary(RemovalResult{
            UUID::random(), Date{}, {removed(RemovalStatus::deleted(), 1'000), failed({2, 1'000, true})}}),
        "Удалено: 1, частично: 1 · Не менее 2\u00A0КБ");
    // One unknown amount makes the total unknown even though 1,000 bytes are certain, and the item
    // is not counted as partial.
    EXPECT_EQ(deletedSummary(RemovalResult{
                  UUID::random(), Date{}, {removed(RemovalStatus::deleted(), 1'000), failed({0, 0, true})}}),
              "Удалено: 1 · Размер недоступен");
    // An exact zero takes nothing away from the known size, so the 1,000 bytes stand.
    EXPECT_EQ(deletedSummary(RemovalResult{
                  UUID::random(), Date{}, {removed(RemovalStatus::deleted(), 1'000), failed({0, 0, false})}}),
              "Удалено: 1 · 1\u00A0КБ");
}

TEST(HistoryPresentation, ItemLines) {
    EXPECT_EQ(statusText(RemovalStatus::deleted()), "Удалено навсегда");
    EXPECT_EQ(statusText(RemovalStatus::trashed()), "Перемещено в Корзину");
    EXPECT_EQ(statusText(RemovalStatus::skipped("файл открыт")), "Пропущено: файл открыт");
    EXPECT_EQ(statusText(RemovalStatus::failed("нет прав")), "Ошибка: нет прав");
    // The same three pairs are expected of the maintenance statuses below, with trashed matching
    // completed there; a change of palette has to touch both.
    EXPECT_EQ(statusColor(RemovalStatus::Kind::trashed), (ColorPair{0x1C6B46, 0x9CD6B4}));
    EXPECT_EQ(statusColor(RemovalStatus::Kind::skipped), (ColorPair{0x885D12, 0xF0C47B}));
    EXPECT_EQ(statusColor(RemovalStatus::Kind::failed), (ColorPair{0xA32F2A, 0xFFADA6}));

    // The item is built up in steps: a trash URL alone gives no line, and only the recovery URL
    // does. Its path is shown decoded, with the Cyrillic letters readable.
    RemovalItemResult kept = removed(RemovalStatus::deleted(), 1);
    EXPECT_EQ(recoveryLine(kept), std::nullopt);
    kept.trashURL = URL::fileURL("/home/me/.Trash/item");
    EXPECT_EQ(recoveryLine(kept), std::nullopt);
    kept.recoveryURL = URL::fileURL("/home/me/Сохранено/item");
    EXPECT_EQ(recoveryLine(kept), "Сохранённый файл: /home/me/Сохранено/item");
}

TEST(MaintenancePresentation, TaskTextsInTaskOrder) {
    const std::pair<MaintenanceTask, const char*> titles[] = {
        {MaintenanceTask::dns, "Обновить DNS-кэш"},
        {MaintenanceTask::quickLook, "Обновить кэш миниатюр"},
        {MaintenanceTask::spotlight, "Перестроить поисковый индекс"},
        {MaintenanceTask::pnpmStore, "Очистить неиспользуемые пакеты pnpm"},
    };
    // Each task needs some description, while the exact wording is held only for the thumbnail
    // cache.
    for (const auto& [task, expected] : titles) {
        EXPECT_EQ(title(task), expected);
        EXPECT_FALSE(description(task).empty());
    }
    EXPECT_EQ(description(MaintenanceTask::quickLook),
              "Пересоздание кэша миниатюр и предварительного просмотра файлов.");
}

TEST(MaintenancePresentation, ResultsAndCommandBar) {
    EXPECT_EQ(statusText(MaintenanceStatus::completed("кэш сброшен")), "Выполнено: кэш сброшен");
    // The reason is inserted whole after the prefix, so its own capital letter and full stop stay
    // as they are.
    EXPECT_EQ(statusText(MaintenanceStatus::skipped(
                  "Недоступно в этой системе: не найдена программа «/usr/bin/mdutil».")),
              "Пропущено: Недоступно в этой системе: не найдена программа «/usr/bin/mdutil».");
    EXPECT_EQ(statusText(MaintenanceStatus::failed("код 1")), "Ошибка: код 1");
    EXPECT_EQ(statusColor(MaintenanceStatus::Kind::completed), (ColorPair{0x1C6B46, 0x9CD6B4}));
    EXPECT_EQ(statusColor(MaintenanceStatus::Kind::skipped), (ColorPair{0x885D12, 0xF0C47B}));
    EXPECT_EQ(statusColor(MaintenanceStatus::Kind::failed), (ColorPair{0xA32F2A, 0xFFADA6}));

    using namespace MaintenancePresentation;
    // A task can be ticked only if the flag is off and there is no text saying why it is
    // unavailable; either one alone blocks it.
    EXPECT_TRUE(canTick(false, std::nullopt));
    EXPECT_FALSE(canTick(true, std::nullopt));
    EXPECT_FALSE(canTick(false, "Недоступно в этой системе: не найдена программа «/usr/bin/qlmanage»."));
    // Continuing needs at least one chosen task and the flag off: 0 chosen fails on the count, 2
    // chosen fails on the flag.
    EXPECT_FALSE(canContinue(0, false));
    EXPECT_TRUE(canContinue(1, false));
    EXPECT_FALSE(canContinue(2, true));
    // The number stands after a fixed phrase, so no plural form has to be picked.
    EXPECT_EQ(selectedCountText(0), "Выбрано задач: 0");
    EXPECT_EQ(selectedCountText(4), "Выбрано задач: 4");
}

} // namespace
} // namespace sorvel
