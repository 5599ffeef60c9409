/*
 * Holds the fixed tables of the workspace's navigation and the lookups into them: the rail's
 * entries, the tab titles of the sections and the raw values of sections and tabs. Sections are
 * found in the rail by searching, tab titles by using the enumerator's value as an index. The
 * spans handed out refer to constants that live as long as the program.
 */
#include <algorithm>
#include <utility>

#include <app/presentation/workspace/WorkspaceSection.hpp>

namespace sorvel {
namespace {

// Each section that railEntry() may be asked for needs a row here. The order of the rows is the
// order railEntries() hands out.
constexpr std::array<RailEntry, 7> rail{{
    {WorkspaceSection::overview, "Обзор", "square.grid.2x2", "Обзор"},
    {WorkspaceSection::applications, "Приложения", "app.badge", "Приложения"},
    {WorkspaceSection::clean, "Очистка", "sparkles", "Очистка"},
    {WorkspaceSection::disk, "Диск", "internaldrive", "Диск"},
    {WorkspaceSection::system, "Система", "waveform.path.ecg", "Система"},
    // A soft hyphen after the seventh letter lets the word break in the narrow rail.
    {WorkspaceSection::maintenance, "Обслужи\u00ADвание", "wrench.and.screwdriver", "Обслуживание"},
    {WorkspaceSection::history, "История", "clock.arrow.circlepath", "История"},
}};

// The order of these three tables is tied to the tab enums: title() indexes them by enumerator
// value, so a tab added or moved in an enum must be added or moved here too.
constexpr std::array<std::string_view, 2> applicationsTabs{"Приложения", "Остатки"};
constexpr std::array<std::string_view, 4> cleanTabs{"Умная", "Файлы", "Проекты", "Установщики"};
constexpr std::array<std::string_view, 3> systemTabs{"Состояние", "Автозапуск", "Расширения"};

} // namespace

std::string_view rawValue(WorkspaceSection section) {
    switch (section) {
    case WorkspaceSection::overview:
        return "overview";
    case WorkspaceSection::applications:
        return "applications";
    case WorkspaceSection::clean:
        return "clean";
    case WorkspaceSection::disk:
        return "disk";
    case WorkspaceSection::system:
        return "system";
    case WorkspaceSection::maintenance:
        return "maintenance";
    case WorkspaceSection::history:
        return "history";
    }
    std::unreachable();
}

std::string_view rawValue(ApplicationsTab tab) {
    // Any tab other than applications is named "leftovers", so a third tab would need a branch of
    // its own.
    return tab == ApplicationsTab::applications ? "applications" : "leftovers";
}

std::string_view rawValue(CleanTab tab) {
    switch (tab) {
    case CleanTab::smart:
        return "smart";
    case CleanTab::files:
        return "files";
    case CleanTab::projects:
        return "projects";
    case CleanTab::installers:
        return "installers";
    }
    std::unreachable();
}

std::string_view rawValue(SystemTab tab) {
    switch (tab) {
    case SystemTab::status:
        return "status";
    case SystemTab::startup:
        return "startup";
    case SystemTab::extensions:
        return "extensions";
    }
    std::unreachable();
}

std::span<const RailEntry> railEntries() {
    return rail;
}

const RailEntry& railEntry(WorkspaceSection section) {
    // The result of the search is dereferenced without comparing it with the end, which relies on
    // the section having a row in the rail. With two rows for one section the first would win.
    return *std::ranges::find(rail, section, &RailEntry::section);
}

std::span<const std::string_view> tabTitles(WorkspaceSection section) {
    switch (section) {
    case WorkspaceSection::applications:
        return applicationsTabs;
    case WorkspaceSection::clean:
        return cleanTabs;
    case WorkspaceSection::system:
        return systemTabs;
    // Sections without tabs are listed by name and give an empty span, so a caller can loop over
    // the result without a special case.
    case WorkspaceSection::overview:
    case WorkspaceSection::disk:
    case WorkspaceSection::maintenance:
    case WorkspaceSection::history:
        return {};
    }
    std::unreachable();
}

// The tab's value must be below the size of its table, as the index is not checked; the same holds
// for the two overloads below. A CleanTab of value 2, for example, reads the third title,
// "Проекты".
std::string_view title(ApplicationsTab tab) {
    return applicationsTabs[static_cast<std::size_t>(tab)];
}
std::string_view title(CleanTab tab) {
    return cleanTabs[static_cast<std::size_t>(tab)];
}
std::string_view title(SystemTab tab) {
    return systemTabs[static_cast<std::size_t>(tab)];
}

} // namespace sorvel
