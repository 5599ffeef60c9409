#pragma once

// The window's rules between its view models: which lower message it shows, whether
// the removal result banner shows, and the sort direction a new sort order starts
// with. Pure, so that each case is checked without a window.

#include <optional>
#include <string>

#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <app/presentation/window/OutcomeMessage.hpp>
#include <app/presentation/workspace/WorkspaceSection.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

struct WorkspaceWindowInputs {
    WorkspaceSection section = WorkspaceSection::overview;
    CleanTab cleanTab = CleanTab::smart;
    ApplicationsTab applicationsTab = ApplicationsTab::applications;
    // The finished smart cleanup, when one is shown: its removal result's id and
    // the error that ended it early.
    bool hasSmartResult = false;
    std::optional<UUID> smartRemovalID;
    std::optional<std::string> smartError;
    std::optional<std::string> workspaceMessage;
    MessageTone workspaceMessageTone = MessageTone::warning;
    // The scan mode whose deletion's outcome or refused plan that message tells; none
    // for any other.
    std::optional<CleanupScanMode> workspaceMessageMode;
    std::optional<std::string> appMessage;
    std::optional<std::string> historyError;
    std::optional<UUID> latestResultID;
    // The scan mode the latest result's plan was made of; none for an uninstall.
    std::optional<CleanupScanMode> latestResultMode;
    // For an uninstall, the tab of its plan: the applications' or the leftovers'.
    std::optional<ApplicationsTab> latestResultTab;
    // The latest result's screen has moved on: another folder chosen or scanned there.
    bool latestResultSuperseded = false;
};

// The smart cleanup's own error (and with it the history's) is shown on its tab by
// the smart cleanup itself, so the window's banner leaves it out there. A deletion's
// outcome, and why a plan was refused, is shown only on the screen of its plan, as
// its result banner is.
std::optional<std::string> workspaceDisplayMessage(const WorkspaceWindowInputs& inputs);

// The tone of that message: done only for the workspace's own outcome message
// that says everything asked for was done.
MessageTone workspaceDisplayTone(const WorkspaceWindowInputs& inputs);

// The banner of the latest removal, on the screen whose action made it: the tab of
// the applications section whose plan it was for an uninstall (the applications'
// or the leftovers'), the disk section for a disk plan, the clean tab of the plan's
// mode otherwise; not once that screen has moved on to another folder; and not on
// the smart cleanup's tab when that removal is the finished smart cleanup's own,
// which the tab shows itself.
bool showsRemovalResultBanner(const WorkspaceWindowInputs& inputs);

// Names start from A, sizes and dates from the largest and newest.
bool ascendingFor(SortOrder sort) noexcept;

} // namespace sorvel
