/*
 * Checks the wording and the button states around deleting files for good: the confirmation sheet,
 * the result banner, the detail header and the command bar. Small builders make candidates and
 * applications, and the functions under test turn them into texts, flags or small comparable
 * structs. Most expectations are Russian sentences, so number agreement is part of what is
 * checked. A recurring rule is that an unknown value is shown as unknown and not as zero.
 */
#include <gtest/gtest.h>

#include <app/presentation/uninstaller/DetailPresentation.hpp>
#include <app/presentation/uninstaller/RemovalPresentation.hpp>

namespace sorvel {
namespace {

// Passing no size stands for a file whose size is unknown. The display name is what follows the
// last slash; for a path without one, rfind gives npos, adding 1 wraps to 0, and the whole path
// becomes the name.
FileCandidate file(const std::string& path, const std::string& owner, FileCategory category,
                   std::optional<std::uint64_t> size = 10, bool personal = false) {
    return FileCandidate{
        path, URL::fileURL(path), path.substr(path.rfind('/') + 1),  owner,        category,
        size, personal,           CandidateEligibility::confirmed(), std::nullopt, std::nullopt};
}

// The optional details stay empty, so a test that needs a version or a date sets it on the
// returned record.
ApplicationRecord application(const std::string& path, const std::string& identifier,
                              const std::string& name) {
    return {path,         URL::fileURL(path, true),
            identifier,   name,
            std::nullopt, std::nullopt,
            std::nullopt, std::nullopt,
            false};
}

TEST(RemovalPresentation, TheSheetNamesWhatGoes) {
    const ApplicationRecord tool = application("/Applications/Tool.app", "org.example.tool", "Tool");
    const LeftoverGroup gone{"org.example.gone", "Gone", "org.example.gone", {}, true};
    const FileCandidate bundle =
        file("/Applications/Tool.app", "org.example.tool", FileCategory::application);
    // This path reduces to the bundle's own path once "." and "x/.." are resolved, so a plain
    // string comparison would miss that the application itself is being deleted.
    const FileCandidate dotted =
        file("/Applications/./x/../Tool.app", "org.example.tool", FileCategory::application);
    const FileCandidate cache =
        file("/home/u/.cache/org.example.tool", "org.example.tool", FileCategory::cache);
    const FileCandidate leftover =
        file("/home/u/.cache/org.example.gone", "org.example.gone", FileCategory::cache);
    const FileCandidate ownerless = file("/home/u/.cache/x", "", FileCategory::cache);
    const FileCandidate sameName = file("/Other/Tool.app", "org.example.tool", FileCategory::application);
    const std::string generic = "Удалить выбранные файлы навсегда?";
    struct Case {
        const char* name;
        std::vector<FileCandidate> items;
        const ApplicationRecord* application;
        const LeftoverGroup* leftover;
        ConfirmationIdentity identity;
    };
    // A title with a name needs items that all belong to the one application or leftover group
    // given. The path then decides between the application and its files: one item at the bundle's
    // path is enough, as with the cache and the bundle together, while a copy under /Other counts
    // as a file even with the same owner and category. An empty list, a mixed one, an empty owner
    // or a foreign owner falls back to the general question without an icon location.
    const Case cases[] = {
        {"no items", {}, &tool, nullptr, {generic, std::nullopt, "doc.on.doc"}},
        {"the bundle", {cache, bundle}, &tool, nullptr, {"Удалить Tool навсегда?", tool.url, "app.fill"}},
        {"the bundle spelled with . and ..",
         {dotted},
         &tool,
         nullptr,
         {"Удалить Tool навсегда?", tool.url, "app.fill"}},
        {"its files", {cache}, &tool, nullptr, {"Удалить файлы Tool навсегда?", tool.url, "app.fill"}},
        {"another copy of the bundle",
         {sameName},
         &tool,
         nullptr,
         {"Удалить файлы Tool навсегда?", tool.url, "app.fill"}},
        {"leftovers",
         {leftover},
         nullptr,
         &gone,
         {"Удалить остатки Gone навсегда?", std::nullopt, "shippingbox"}},
        {"two owners", {cache, leftover}, &tool, &gone, {generic, std::nullopt, "doc.on.doc"}},
        {"an empty owner", {ownerless}, &tool, nullptr, {generic, std::nullopt, "doc.on.doc"}},
        {"another owner's application", {leftover}, &tool, nullptr, {generic, std::nullopt, "doc.on.doc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(confirmationIdentity(c.items, c.application, c.leftover), c.identity) << c.name;
    }
}

TEST(RemovalPresentation, NotesRunningOwnersAndTheButtons) {
    RemovalPlan plan{
        UUID::random(),
        {file("/a/x", "o", FileCategory::cache, 1024), file("/a/y", "o", FileCategory::logs, 1024)},
        {"o"},
        2048,
        false};
    EXPECT_EQ(planSummary(plan), "2 объекта · 2\u00A0КБ");
    EXPECT_FALSE(showsAdministratorNote(plan));
    // Both items still have sizes of 1024, yet the text changes to a dash. The summary therefore
    // relies on the plan's total and does not add the items up again.
    plan.totalSize.reset();
    EXPECT_EQ(planSummary(plan), "2 объекта · —");
    plan.items.push_back(file("/Applications/T.app", "o", FileCategory::application));
    // The two items under /a needed no note; adding the application bundle is what brings it up.
    EXPECT_TRUE(showsAdministratorNote(plan));

    EXPECT_EQ(runningText({}), "");
    const std::vector<RunningApplicationRecord> running{{"a", URL::fileURL("/A.app"), "Альфа", 11},
                                                        {"b", URL::fileURL("/B.app"), "Beta", 12}};
    EXPECT_EQ(runningText(running), "Сначала нужно закрыть работающие приложения: Альфа, Beta");
    EXPECT_EQ(confirmTitle(false), "Удалить навсегда");
    EXPECT_EQ(confirmTitle(true), "Закрыть и удалить");

    // Three things block the button: no plan, a plan without items, and the second argument being
    // true even when the plan is ready.
    EXPECT_FALSE(confirmEnabled(std::nullopt, false));
    EXPECT_TRUE(confirmEnabled(plan, false));
    EXPECT_FALSE(confirmEnabled(plan, true));
    RemovalPlan empty{UUID::random(), {}, {}, 0, false};
    EXPECT_FALSE(confirmEnabled(empty, false));

    // A reading told late, after its removal or preparation ended, says nothing.
    EXPECT_EQ(waitNote(true, true), "Проверка установленных программ…");
    EXPECT_EQ(waitNote(true, false), "");
    EXPECT_EQ(waitNote(false, true), "");

    EXPECT_EQ(fileSymbol(FileCategory::application), "macwindow");
    EXPECT_EQ(fileSymbol(FileCategory::preferences), "doc.text");
    EXPECT_EQ(quitFailureMessage({"Tool"}), "Не удалось закрыть: Tool");
    EXPECT_EQ(quitFailureMessage({"A", "B"}), "Не удалось закрыть: A, B");
}

TEST(RemovalPresentation, TheBannerCountsOnlyWhatWasDeletedForGood) {
    const auto item = [](RemovalStatus status) {
        return RemovalItemResult{URL::fileURL("/x"), std::nullopt, std::move(status), 1, std::nullopt};
    };
    const auto result = [&](int deleted, int others) {
        RemovalResult r;
        r.id = UUID::random();
        for (int i = 0; i < deleted; ++i) {
            r.items.push_back(item(RemovalStatus::deleted()));
        }
        for (int i = 0; i < others; ++i) {
            // The other outcomes rotate by index: 0 is trashed, 1 skipped, 2 failed, then trashed
            // again. Any count above two thus includes all three, and none of them may be counted
            // as deleted.
            r.items.push_back(item(i % 3 == 0 ? RemovalStatus::trashed()
                                   : i % 3 == 1 ? RemovalStatus::skipped("Путь добавлен в исключения")
                                                : RemovalStatus::failed("Отказано")));
        }
        return r;
    };
    // Three deleted, one trashed and one skipped make 3 of 5, so the total covers every item
    // whatever its outcome.
    EXPECT_EQ(resultLabel(result(3, 2)), "Удалено навсегда: 3 из 5 объектов");
    EXPECT_EQ(resultLabel(result(0, 4)), "Удалено навсегда: 0 из 4 объектов");
    // The noun follows the total and not the deleted count. After "из" the totals 1 and 21 take
    // "объекта", while 4, 5, 11 and 22 take "объектов"; 11 ends in 1 but is an exception. The
    // nominative count used elsewhere differs, as 22 gives "22 объекта" there.
    EXPECT_EQ(resultLabel(result(1, 0)), "Удалено навсегда: 1 из 1 объекта");
    EXPECT_EQ(resultLabel(result(0, 11)), "Удалено навсегда: 0 из 11 объектов");
    EXPECT_EQ(resultLabel(result(21, 0)), "Удалено навсегда: 21 из 21 объекта");
    EXPECT_EQ(resultLabel(result(2, 20)), "Удалено навсегда: 2 из 22 объектов");

    RemovalResult partly = result(0, 0);
    partly.items.push_back(item(RemovalStatus::failed("Удаление остановлено")));
    partly.items.back().partlyDeleted = PartialDeletion{3101, 3'200'000};
    // The partial figure counts items, not the 3101 entries removed inside this one. The item
    // still failed, so the deleted count stays at 0.
    EXPECT_EQ(resultLabel(partly), "Удалено навсегда: 0 из 1 объекта, частично: 1");
    // What a stopped helper told is still a part; with nothing told, or nothing of the
    // item gone, no part is known.
    partly.items.back().partlyDeleted = PartialDeletion{598, 1'210'000, true};
    EXPECT_EQ(resultLabel(partly), "Удалено навсегда: 0 из 1 объекта, частично: 1");
    // With both amounts at zero the partial note disappears whether or not the amounts are a lower
    // bound, so having a PartialDeletion present is not enough.
    for (const PartialDeletion nothing : {PartialDeletion{0, 0, true}, PartialDeletion{0, 0, false}}) {
        partly.items.back().partlyDeleted = nothing;
        EXPECT_EQ(resultLabel(partly), "Удалено навсегда: 0 из 1 объекта") << nothing.atLeast;
    }
}

TEST(DetailPresentation, HeaderDatesSummaryAndNotes) {
    ApplicationRecord tool = application("/Applications/Tool.app", "org.example.tool", "Tool");
    const LeftoverGroup gone{"org.example.gone", "Gone", "org.example.gone", {}, true};
    EXPECT_EQ(detailName(Module::applications, &tool, nullptr), "Tool");
    EXPECT_EQ(detailName(Module::applications, nullptr, nullptr), "Приложение");
    // The module decides which pointer is used: the application is passed here as well and has to
    // be ignored. When the one that matters is null, a general word takes its place.
    EXPECT_EQ(detailName(Module::leftovers, &tool, &gone), "Gone");
    EXPECT_EQ(detailName(Module::leftovers, &tool, nullptr), "Остатки");

    EXPECT_EQ(versionLine(tool), "org.example.tool");
    tool.version = "2.1";
    EXPECT_EQ(versionLine(tool), "2.1 · org.example.tool");
    // An empty version counts as a missing one, so no separator is left dangling. The same holds
    // for an empty identifier below.
    tool.version = "";
    EXPECT_EQ(versionLine(tool), "org.example.tool");
    tool.bundleIdentifier = "";
    tool.version = "3";
    EXPECT_EQ(versionLine(tool), "3");

    // Locale and time zone are fixed, so the result does not depend on the settings of the machine
    // running the test.
    const AbbreviatedDateFormatter dates("ru_RU.UTF-8", "UTC");
    EXPECT_EQ(datesText(tool, dates), "Добавлено: Неизвестно · Последний запуск: Неизвестно\n"
                                      "Даты основаны на файловых атрибутах; они могут быть недоступны.");
    tool.addedAt = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours(12);
    // The date is produced by the same formatter, so this checks where it is placed and leaves its
    // spelling untested. The last launch stays unknown, which shows that the two dates are handled
    // separately.
    EXPECT_EQ(datesText(tool, dates), "Добавлено: " + dates.format(*tool.addedAt) +
                                          " · Последний запуск: Неизвестно\n"
                                          "Даты основаны на файловых атрибутах; они могут быть недоступны.");

    EXPECT_EQ(filesToggleTitle(false), "Посмотреть файлы");
    EXPECT_EQ(filesToggleTitle(true), "Обзор");
    EXPECT_EQ(summaryTitle(false), "Проверьте категории");
    EXPECT_EQ(summaryTitle(true), "Проверьте каждый файл");
    EXPECT_EQ(summaryCount(false, 0, 0), "Категорий: 0");
    // The flag selects which number is shown: for 3 categories and 7 files the overview shows 3,
    // and in the file view the second number is used instead.
    EXPECT_EQ(summaryCount(false, 3, 7), "Категорий: 3");
    EXPECT_EQ(summaryCount(true, 3, 0), "0 объектов");
    EXPECT_EQ(summaryCount(true, 3, 22), "22 объекта");

    EXPECT_EQ(emptyFilesNote(Module::applications, false, 0), "Проверка связанных файлов…");
    EXPECT_EQ(emptyFilesNote(Module::applications, true, 0), "Связанные файлы не найдены");
    // For leftovers an empty list is reported as final even though the flag is false; the wording
    // about a check in progress belongs to applications.
    EXPECT_EQ(emptyFilesNote(Module::leftovers, false, 0), "Связанные файлы не найдены");
    EXPECT_EQ(emptyFilesNote(Module::applications, true, 2), std::nullopt);
    EXPECT_EQ(emptyStateTitle(true), "Поиск приложений…");
    EXPECT_EQ(emptyStateTitle(false), "Выберите приложение");
}

TEST(DetailPresentation, CommandBar) {
    const FileCandidate plain = file("/a/x", "o", FileCategory::cache, 1024);
    const FileCandidate personal = file("/a/y", "o", FileCategory::preferences, 1024, true);
    const FileCandidate unsized = file("/a/z", "o", FileCategory::logs, std::nullopt);
    // Adding 1024 to this size in 64 bits would wrap round to 1023 and show a tiny total. The
    // expected dash treats such a sum as unknown.
    const FileCandidate huge = file("/a/h", "o", FileCategory::logs, UINT64_MAX);
    struct Case {
        std::vector<FileCandidate> files;
        bool preparing;
        bool removing;
        CommandBarTexts bar;
    };
    // One unknown size makes the whole total unknown, since a sum of the remaining files would
    // look complete. The button needs at least one file and neither preparation nor removal under
    // way; the size and count texts stay the same while it is disabled.
    const Case cases[] = {
        {{}, false, false, {"—", "0 объектов выбрано", false}},
        {{plain}, false, false, {"1\u00A0КБ", "1 объект выбран", true}},
        {{plain, personal},
         false,
         false,
         {"2\u00A0КБ", "2 объекта выбрано · Включая локальные данные", true}},
        {{plain, unsized}, false, false, {"—", "2 объекта выбрано", true}},
        {{plain, huge}, false, false, {"—", "2 объекта выбрано", true}},
        {{plain}, true, false, {"1\u00A0КБ", "1 объект выбран", false}},
        {{plain}, false, true, {"1\u00A0КБ", "1 объект выбран", false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandBar(c.files, c.preparing, c.removing), c.bar) << c.bar.count;
        // The same files counted one by one say the same.
        SelectedFilesTally tally;
        for (const FileCandidate& selected : c.files) {
            tally.add(selected);
        }
        EXPECT_EQ(commandBar(tally, c.preparing, c.removing), c.bar) << c.bar.count;
    }
}

TEST(DetailPresentation, ContentBelowNeedsMoreThanTwoPointsAndAViewport) {
    EXPECT_FALSE(hasContentBelow(0, 400));
    EXPECT_FALSE(hasContentBelow(-30, 400));
    // The limit is exclusive: exactly 2.0 does not count as more content, and 2.5 does. Negative
    // distances are treated as nothing below.
    EXPECT_FALSE(hasContentBelow(2.0, 400));
    EXPECT_TRUE(hasContentBelow(2.5, 400));
    // A viewport of zero height gives false however much content there is, here 500.
    EXPECT_FALSE(hasContentBelow(500, 0));
}

} // namespace
} // namespace sorvel
