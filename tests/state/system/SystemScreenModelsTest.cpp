/*
 * Gives fixed reports to the list models for disk folders, cleanup candidates, removal history and
 * maintenance results, and to a series of status points, then checks their rows, Russian texts and
 * change signals. Rows are read by role, as a view would read them. Where updates matter, a change
 * recorder is attached after the first fill, so it counts just the second one. The removal history
 * model works on a vector that the test owns and passes by pointer, so each edit of that vector is
 * followed by another setHistory. Locale and time zone are passed in explicitly where dates are
 * shown, which keeps the texts independent of the machine.
 */
#include <QPersistentModelIndex>
#include <QStringList>

#include <gtest/gtest.h>
#include <state/common/ModelChangeRecorder.hpp>

#include <app/state/system/CleanupCandidateListModel.hpp>
#include <app/state/system/DiskFolderListModel.hpp>
#include <app/state/system/MaintenanceResultListModel.hpp>
#include <app/state/uninstaller/RemovalHistoryListModel.hpp>
#include <app/state/workspace/SystemStatusHistorySeries.hpp>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// 15 December 2026, 14:05:30 UTC.
const Date december15 = Date(1'797'343'530s);

// The kind also decides whether the URL is built as a folder, so the two always agree. A size of
// nullopt stands for a folder that could not be measured.
WorkspaceFileItem entry(const std::string& name, std::optional<std::uint64_t> size,
                        WorkspaceFileKind kind = WorkspaceFileKind::folder) {
    return WorkspaceFileItem(URL::fileURL("/home/me/" + name, kind == WorkspaceFileKind::folder), kind, size,
                             std::nullopt, "", "", false);
}

// Takes the Qt base class, so the same helper reads the top-level lists and the item list nested
// in a history entry.
QStringList column(const QAbstractItemModel& model, int role) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result.append(model.data(model.index(row, 0), role).toString());
    }
    return result;
}

TEST(DiskFolderListModel, SidebarAndMapOfAReport) {
    DiskFolderListModel sidebar(DiskFolderListModel::Layout::sidebar);
    DiskFolderListModel map(DiskFolderListModel::Layout::map);
    // The input mixes measured folders, a file and an unmeasured folder. Both layouts leave out
    // the file; the sidebar keeps "Пустая" with a text in place of its size, while the map drops
    // it, having no size to draw a tile from.
    const std::vector<WorkspaceFileItem> items = {
        entry("Видео", 3'000'000'000), entry("notes.txt", 10, WorkspaceFileKind::file),
        entry("Загрузки", 1'000'000'000), entry("Пустая", std::nullopt)};
    sidebar.setItems(items);
    map.setItems(items);
    EXPECT_EQ(column(sidebar, DiskFolderListModel::nameRole), (QStringList{"Видео", "Загрузки", "Пустая"}));
    EXPECT_EQ(column(sidebar, DiskFolderListModel::sizeTextRole),
              (QStringList{"3\u00A0ГБ", "1\u00A0ГБ", "Недоступно"}));
    EXPECT_EQ(column(map, DiskFolderListModel::nameRole), (QStringList{"Видео", "Загрузки"}));
    EXPECT_EQ(column(map, DiskFolderListModel::accessibilityLabelRole),
              (QStringList{"Открыть Видео в файловом менеджере, 3\u00A0ГБ",
                           "Открыть Загрузки в файловом менеджере, 1\u00A0ГБ"}));
    EXPECT_EQ(map.data(map.index(0), DiskFolderListModel::helpRole).toString(), "/home/me/Видео · 3\u00A0ГБ");
    // The sizes are 3 to 1, and so are the widths: 300 and 100. They add up to 400, which is 3
    // less than the width passed in.
    EXPECT_EQ(map.tileWidths(403), (QList<double>{300, 100}));

    // The same root measured again: the rows move in place.
    test::ModelChangeRecorder changes(map);
    map.setItems({entry("Загрузки", 5'000'000'000), entry("Видео", 3'000'000'000)});
    EXPECT_EQ(changes.resets, 0);
    EXPECT_EQ(column(map, DiskFolderListModel::nameRole), (QStringList{"Загрузки", "Видео"}));
    map.setItems({});
    EXPECT_EQ(map.rowCount(), 0);
}

TEST(CleanupCandidateListModel, CandidatesInTheReportsOrder) {
    CleanupCandidateListModel model;
    const auto candidate = [](const std::string& path, std::optional<std::uint64_t> size, bool partial) {
        return CleanupCandidate(URL::fileURL(path), CleanupCategory::caches, std::nullopt, std::nullopt, size,
                                partial, std::nullopt, "", false, CleanupEligibility::recommended(),
                                std::nullopt);
    };
    // One candidate for each form of the size text: fully measured, measured in part so the figure
    // is only a lower bound, and not measured at all.
    model.setCandidates({candidate("/home/me/big.iso", 4'000'000'000, false),
                         candidate("/home/me/part", 10, true),
                         candidate("/home/me/unknown", std::nullopt, false)});
    EXPECT_EQ(column(model, CleanupCandidateListModel::sizeTextRole),
              (QStringList{"4\u00A0ГБ", "Не менее 10\u00A0Б", "Размер не измерен"}));
    EXPECT_EQ(model.candidate(0).name, "big.iso");
    model.setCandidates({});
    EXPECT_EQ(model.rowCount(), 0);
}

// Also builds items that were not removed: the status may be skipped, trashed or failed.
RemovalItemResult removed(const std::string& path, RemovalStatus status, std::optional<std::uint64_t> size) {
    return {URL::fileURL(path), std::nullopt, std::move(status), size, std::nullopt};
}

// An entry whose item was deleted in part says so, on its summary and its line.
TEST(RemovalHistoryListModel, AnItemDeletedInPartIsToldAsSuch) {
    RemovalItemResult partly =
        removed("/home/me/Applications/Victim.app",
                RemovalStatus::failed("Удаление остановлено. Оставшиеся файлы возвращены: "
                                      "/home/me/Applications/Victim.app. Файл изменился"),
                std::nullopt);
    // The item itself has no size, so the 3,2 МБ in both texts can only come from these 3'200'000
    // bytes. The item counts as partial and not as deleted, hence "Удалено: 0, частично: 1".
    partly.partlyDeleted = PartialDeletion{3101, 3'200'000};
    std::vector<RemovalResult> history = {{UUID::random(), december15, {partly}}};
    RemovalHistoryListModel model("ru_RU.UTF-8", "UTC");
    // The vector is declared before the model, so it outlives it; the model is given only its
    // address.
    model.setHistory(&history);
    EXPECT_EQ(column(model, RemovalHistoryListModel::summaryRole),
              (QStringList{"Удалено: 0, частично: 1 · 3,2\u00A0МБ"}));
    auto* items = model.entryItems(0);
    ASSERT_NE(items, nullptr);
    // What was deleted comes first, then the reason carried by the failed status, so neither hides
    // the other.
    EXPECT_EQ(
        column(*items, RemovalEntryItemListModel::statusTextRole),
        (QStringList{"Удалено частично: 3101 объект · 3,2\u00A0МБ. Удаление остановлено. Оставшиеся файлы "
                     "возвращены: /home/me/Applications/Victim.app. Файл изменился"}));
}

TEST(RemovalHistoryListModel, EntriesReadTheOwnersHistoryAndMoveInPlace) {
    std::vector<RemovalResult> history = {
        {UUID::random(),
         december15,
         {removed("/home/me/a", RemovalStatus::deleted(), 1'024),
          removed("/home/me/b", RemovalStatus::deleted(), 1'024),
          removed("/home/me/c", RemovalStatus::skipped("файл открыт"), 5)}},
        {UUID::random(), december15 - 24h, {removed("/home/me/old", RemovalStatus::trashed(), 7)}},
    };
    RemovalHistoryListModel model("ru_RU.UTF-8", "UTC");
    model.setHistory(&history);
    EXPECT_EQ(column(model, RemovalHistoryListModel::dateTextRole),
              (QStringList{"15.12.2026, 14:05", "14.12.2026, 14:05"}));
    // In the first entry only a and b count as deleted, 1'024 + 1'024 = 2'048 bytes, shown as 2
    // КБ; the skipped c is left out of the count. An item moved to the trash does not count as
    // deleted either, so the second entry reports 0.
    EXPECT_EQ(column(model, RemovalHistoryListModel::summaryRole),
              (QStringList{"Удалено: 2 · 2\u00A0КБ", "Удалено: 0 · Ничего не удалено"}));
    EXPECT_TRUE(model.containsTrash());

    // The test holds this pointer across the later setHistory calls, so the item model must
    // survive changes to the list around it.
    auto* items = model.entryItems(0);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(column(*items, RemovalEntryItemListModel::statusTextRole),
              (QStringList{"Удалено навсегда", "Удалено навсегда", "Пропущено: файл открыт"}));
    EXPECT_EQ(items->data(items->index(2, 0), RemovalEntryItemListModel::statusLightRole).toUInt(),
              0x885D12u);
    EXPECT_EQ(model.entryItems(0), items); // one model per open entry

    // A new result at the top: one row inserted at 0, the open entry still shows its items.
    const QPersistentModelIndex older = model.index(1);
    // Inserting at the front shifts the results and may move the whole buffer, so setHistory is
    // called before anything is read from the model or from items again.
    history.insert(history.begin(), RemovalResult{UUID::random(),
                                                  december15 + 1h,
                                                  {removed("/home/me/new", RemovalStatus::deleted(), 1)}});
    {
        test::ModelChangeRecorder changes(model);
        model.setHistory(&history);
        EXPECT_EQ(changes.resets, 0);
        EXPECT_EQ(changes.insertedAt, (std::vector<int>{0}));
    }
    // The index made for row 1 has moved down by the one inserted row, which a reset would not
    // have allowed.
    EXPECT_EQ(older.row(), 2);
    EXPECT_EQ(model.data(model.index(0), RemovalHistoryListModel::summaryRole).toString(),
              "Удалено: 1 · 1\u00A0Б");
    EXPECT_EQ(items->rowCount(), 3);
    EXPECT_EQ(items->data(items->index(0, 0), RemovalEntryItemListModel::pathRole).toString(), "/home/me/a");

    // Without the trashed entry the button goes; an open entry whose result is gone empties.
    history.pop_back();
    // With the trashed entry popped off the end, position 1 holds the open entry that the insert
    // had pushed down. Erasing it leaves just the new result.
    history.erase(history.begin() + 1);
    model.setHistory(&history);
    EXPECT_FALSE(model.containsTrash());
    EXPECT_EQ(model.rowCount(), 1);
    // The item model is still there after its entry has gone; it only has no rows.
    EXPECT_EQ(items->rowCount(), 0);
    // A null history is valid input and means an empty list.
    model.setHistory(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(RemovalEntryItemListModel, RecoveryLine) {
    RemovalResult result{UUID::random(), december15, {removed("/home/me/a", RemovalStatus::deleted(), 1)}};
    // Set on the result before setResult, because the line is read from the item's own recovery
    // URL.
    result.items[0].recoveryURL = URL::fileURL("/home/me/Сохранено/a");
    RemovalEntryItemListModel items;
    items.setResult(&result);
    EXPECT_EQ(items.data(items.index(0), RemovalEntryItemListModel::recoveryLineRole).toString(),
              "Сохранённый файл: /home/me/Сохранено/a");
    items.setResult(nullptr);
    EXPECT_EQ(items.rowCount(), 0);
}

TEST(MaintenanceResultListModel, TheNewestThreeWithTheirTexts) {
    std::vector<MaintenanceResult> results;
    for (int index = 0; index < 5; ++index) {
        // Each result is a minute older than the one before, so the list is newest first, and row
        // 2 falls at 14:03:30, shown as 14:03.
        results.push_back({UUID::random(), december15 - std::chrono::minutes(index),
                           MaintenanceTask::quickLook,
                           MaintenanceStatus::skipped(
                               "Недоступно в этой системе: не найдена программа «/usr/bin/qlmanage».")});
    }
    // The last argument limits the rows to the first three results; the model made without it
    // further down shows all six.
    MaintenanceResultListModel recent("ru_RU", "UTC", 3);
    recent.setResults(results);
    ASSERT_EQ(recent.rowCount(), 3);
    EXPECT_EQ(recent.data(recent.index(0), MaintenanceResultListModel::idRole).toString(),
              QString::fromStdString(results[0].id.string()));
    EXPECT_EQ(recent.data(recent.index(2), MaintenanceResultListModel::dateTextRole).toString(),
              "15.12.2026, 14:03");
    EXPECT_EQ(recent.data(recent.index(0), MaintenanceResultListModel::titleRole).toString(),
              "Обновить кэш миниатюр");
    EXPECT_EQ(recent.data(recent.index(0), MaintenanceResultListModel::statusTextRole).toString(),
              "Пропущено: Недоступно в этой системе: не найдена программа «/usr/bin/qlmanage».");

    // A run adds its results at the top: the oldest shown row goes.
    results.insert(results.begin(), {UUID::random(), december15 + 1min, MaintenanceTask::pnpmStore,
                                     MaintenanceStatus::completed("Хранилище pnpm очищено.")});
    test::ModelChangeRecorder changes(recent);
    recent.setResults(results);
    EXPECT_EQ(changes.resets, 0);
    EXPECT_EQ(changes.insertedAt, (std::vector<int>{0}));
    // The limit stays at three, so the row added at the top pushes out exactly one at the bottom.
    EXPECT_EQ(changes.removed, 1);
    MaintenanceResultListModel all("ru_RU", "UTC");
    all.setResults(results);
    EXPECT_EQ(all.rowCount(), 6);
}

TEST(SystemStatusHistorySeries, KeepsTheNewestSixtyPoints) {
    SystemStatusHistorySeries series;
    int changes = 0;
    // Without a context object the lambda runs directly inside the emitting call, so the counter
    // is up to date as soon as append or clear returns.
    QObject::connect(&series, &SystemStatusHistorySeries::changed, [&] { ++changes; });
    SystemStatusReport report;
    // One report more than the series keeps, so the point for second 0 must be dropped and the
    // first one left is second 1. The last report has no memory figure.
    for (int second = 0; second < 61; ++second) {
        report.date = december15 + std::chrono::seconds(second);
        report.memoryUsed = second == 60 ? std::nullopt : std::optional<std::uint64_t>(1);
        series.append(report);
    }
    ASSERT_EQ(series.count(), 60);
    EXPECT_EQ(series.points().front().date, december15 + 1s);
    EXPECT_EQ(series.points().back().memoryUsed, std::nullopt); // missing, not zero
    EXPECT_NE(series.points()[0].id, series.points()[1].id);
    // The append that pushes out the oldest point still signals once, not twice.
    EXPECT_EQ(changes, 61);
    series.clear();
    EXPECT_EQ(series.count(), 0);
    series.clear();
    // The first clear adds one signal, 61 + 1 = 62; clearing an empty series adds none.
    EXPECT_EQ(changes, 62);
}

} // namespace
} // namespace sorvel
