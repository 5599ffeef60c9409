/*
 * Answers QML's questions about a section, given as a number, from the presentation library's rail
 * entries and tab titles; an unknown section gives empty text or an empty list.
 */
#include <app/presentation/workspace/WorkspaceSection.hpp>
#include <app/ui/QtText.hpp>
#include <app/ui/WorkspaceFrame.hpp>

namespace sorvel {
namespace {

const RailEntry* entry(int section) {
    const auto entries = railEntries();
    // The range is checked before the cast, so -1 or the number of entries gives null, which the
    // callers turn into an empty result.
    if (section < 0 || section >= static_cast<int>(entries.size())) {
        return nullptr;
    }
    return &railEntry(static_cast<WorkspaceSection>(section));
}

} // namespace

QString WorkspaceFrame::railText(int section) const {
    const RailEntry* found = entry(section);
    return found ? qText(found->text) : QString();
}

QString WorkspaceFrame::railSymbol(int section) const {
    const RailEntry* found = entry(section);
    return found ? qText(found->symbol) : QString();
}

QString WorkspaceFrame::railAccessibilityLabel(int section) const {
    const RailEntry* found = entry(section);
    return found ? qText(found->accessibilityLabel) : QString();
}

QStringList WorkspaceFrame::tabTitles(int section) const {
    QStringList titles;
    if (const RailEntry* found = entry(section)) {
        // Qualified, because the member of the same name hides the free function here.
        for (const std::string_view title : sorvel::tabTitles(found->section)) {
            titles << qText(title);
        }
    }
    return titles;
}

} // namespace sorvel
