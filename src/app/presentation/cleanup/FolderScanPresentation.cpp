/*
 * Pure functions that turn a tab, the two filter switches and a few counts into texts, visibility
 * and the next switch values. folderFilterButtons pairs each label with an action, pressed takes
 * that action and returns new filters, and the caller stores them and passes them back for the
 * next labels, notes and empty line. The labels and pressed have to agree, since a label announces
 * what its press will do.
 */
#include <utility>

#include <app/presentation/cleanup/FolderScanPresentation.hpp>

namespace sorvel {

namespace {

constexpr std::string_view projectsRoot = "Папка проекта";
constexpr std::string_view everyItem = "Все объекты";

// The manual and skipped filters replace each other and are never combined: skipped with target
// manual gives manual, and manual with target manual gives all.
CleanupListFilter toggled(CleanupListFilter current, CleanupListFilter target) {
    return current == target ? CleanupListFilter::all : target;
}

} // namespace

CleanScreenRoute cleanScreenRoute(CleanTab tab) {
    switch (tab) {
    case CleanTab::smart:
        return CleanScreenRoute::smart;
    case CleanTab::files:
        return CleanScreenRoute::files;
    case CleanTab::projects:
    // These two tabs are also the ones for which folderScanTab returns a value, so a change to
    // this grouping has to be made there too.
    case CleanTab::installers:
        return CleanScreenRoute::folderScan;
    }
    // The switch has no default and reaching this point is undefined behaviour, so a new CleanTab
    // value needs its own case before it can be passed in.
    std::unreachable();
}

std::optional<FolderScanTab> folderScanTab(CleanTab tab) {
    switch (tab) {
    case CleanTab::projects:
        return FolderScanTab{
            CleanupScanMode::projects, "Файлы проектов", projectsRoot,
            "Исходники, настройки и личные файлы защищены. Файлы сборки и зависимости требуют "
            "вашего выбора и могут понадобиться для следующей сборки."};
    case CleanTab::installers:
        return FolderScanTab{
            CleanupScanMode::installers, "Установщики и образы", "Папка установщиков",
            "Пакеты и образы не выбираются автоматически. Проверьте, что установка завершена "
            "и образ не используется."};
    case CleanTab::smart:
    case CleanTab::files:
        return std::nullopt;
    }
    std::unreachable();
}

std::string_view chooseFolderLabel(std::string_view rootTitle) {
    // The text itself is the key: folderScanTab puts the same projectsRoot constant into
    // rootTitle. A separately typed or altered title would silently get the installers' label.
    return rootTitle == projectsRoot ? "Выбрать папку проекта…" : "Выбрать папку установщиков…";
}

FolderScanButton folderScanButton(bool hasReport) {
    return hasReport ? FolderScanButton{"Проверить снова", false} : FolderScanButton{"Проверить", true};
}

std::array<FolderFilterButton, 3> folderFilterButtons(const FolderScanFilters& filters,
                                                      std::size_t skippedCount) {
    // Labels name the result of a press, not the present state. With filter all and 12 skipped
    // items the third reads "Пропущено: 12 · причины…"; once skipped is set it reads "Все
    // объекты", because the next press returns to all.
    return {
        FolderFilterButton{std::string(filters.exactFiles ? "Категории" : "Точные файлы"),
                           FolderFilterAction::exactFiles},
        FolderFilterButton{
            std::string(filters.filter == CleanupListFilter::manual ? everyItem : "Требуют вашего выбора"),
            FolderFilterAction::manual},
        FolderFilterButton{filters.filter == CleanupListFilter::skipped
                               ? std::string(everyItem)
                               : "Пропущено: " + std::to_string(skippedCount) + " · причины…",
                           FolderFilterAction::skipped},
    };
}

FolderScanFilters pressed(const FolderScanFilters& filters, FolderFilterAction action) {
    // Starting from a copy carries over the switch that the action does not touch.
    FolderScanFilters next = filters;
    switch (action) {
    case FolderFilterAction::exactFiles:
        next.exactFiles = !filters.exactFiles;
        break;
    case FolderFilterAction::manual:
        next.filter = toggled(filters.filter, CleanupListFilter::manual);
        break;
    case FolderFilterAction::skipped:
        next.filter = toggled(filters.filter, CleanupListFilter::skipped);
        break;
    }
    return next;
}

FolderScanFilters allSkipReasons(const FolderScanFilters& filters) {
    // Sets the filter outright instead of toggling it, so a second call leaves skipped in place
    // where pressed would return to all.
    return {CleanupListFilter::skipped, filters.exactFiles};
}

FolderScanFilters openedFilters(const FolderScanFilters& filters, std::size_t itemCount) {
    // With {skipped, true}, a report of 5 items opens as {all, true}, while one of 0 items stays
    // {skipped, true}.
    if (itemCount == 0) {
        return filters;
    }
    return {CleanupListFilter::all, filters.exactFiles};
}

bool showsExactFiles(const FolderScanFilters& filters) {
    // A set filter outweighs the switch: under manual, flipping exactFiles changes its button's
    // label but this result stays true.
    return filters.exactFiles || filters.filter != CleanupListFilter::all;
}

bool showsReasonsBlock(CleanupListFilter filter, std::size_t skippedCount) {
    return filter != CleanupListFilter::skipped && skippedCount > 0;
}

std::optional<std::string_view> filterNote(CleanupListFilter filter) {
    switch (filter) {
    case CleanupListFilter::all:
        return std::nullopt;
    case CleanupListFilter::manual:
        return "Показаны объекты, требующие ручного выбора. Фильтр не меняет выбранные файлы и план "
               "удаления.";
    case CleanupListFilter::skipped:
        return "Показаны только пропуски. Фильтр не меняет выбранные файлы и план удаления.";
    }
    std::unreachable();
}

std::optional<std::string_view> emptyFilterLine(CleanupListFilter filter, std::size_t passingCount) {
    // The count is tested first, so the filter matters only at zero.
    if (passingCount > 0) {
        return std::nullopt;
    }
    switch (filter) {
    case CleanupListFilter::all:
        return std::nullopt;
    case CleanupListFilter::manual:
        return "Объектов для ручного выбора не найдено";
    case CleanupListFilter::skipped:
        return "Пропусков нет";
    }
    std::unreachable();
}

} // namespace sorvel
