#pragma once

// The sections of the window's rail and the tabs of the sections that have them,
// with the words and symbols the frame shows for each.

#include <array>
#include <span>
#include <string_view>

#include <core/model/RawValue.hpp>

namespace sorvel {

enum class WorkspaceSection { overview, applications, clean, disk, system, maintenance, history };
template <>
struct EnumCases<WorkspaceSection> {
    static constexpr std::array all{WorkspaceSection::overview, WorkspaceSection::applications,
                                    WorkspaceSection::clean,    WorkspaceSection::disk,
                                    WorkspaceSection::system,   WorkspaceSection::maintenance,
                                    WorkspaceSection::history};
};
std::string_view rawValue(WorkspaceSection section);

enum class ApplicationsTab { applications, leftovers };
template <>
struct EnumCases<ApplicationsTab> {
    static constexpr std::array all{ApplicationsTab::applications, ApplicationsTab::leftovers};
};
std::string_view rawValue(ApplicationsTab tab);

enum class CleanTab { smart, files, projects, installers };
template <>
struct EnumCases<CleanTab> {
    static constexpr std::array all{CleanTab::smart, CleanTab::files, CleanTab::projects,
                                    CleanTab::installers};
};
std::string_view rawValue(CleanTab tab);

enum class SystemTab { status, startup, extensions };
template <>
struct EnumCases<SystemTab> {
    static constexpr std::array all{SystemTab::status, SystemTab::startup, SystemTab::extensions};
};
std::string_view rawValue(SystemTab tab);

struct RailEntry {
    WorkspaceSection section;
    std::string_view text;               // may carry a soft hyphen where the word may break
    std::string_view symbol;             // a symbol name of the icon table
    std::string_view accessibilityLabel; // the word in one piece
};

// In rail order; the last entry stands below the rail's flexible gap.
std::span<const RailEntry> railEntries();
const RailEntry& railEntry(WorkspaceSection section);

// The tab titles of a section in tab order; empty for a section without tabs.
std::span<const std::string_view> tabTitles(WorkspaceSection section);

std::string_view title(ApplicationsTab tab);
std::string_view title(CleanTab tab);
std::string_view title(SystemTab tab);

} // namespace sorvel
