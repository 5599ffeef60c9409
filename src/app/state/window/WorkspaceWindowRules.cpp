/*
 * Decides which message and which removal banner belong on the screen the user is looking at. Both
 * rest on one mapping from a scan mode to its section and tab, and both leave out what the
 * finished smart cleanup already tells on its own tab. The workspace's message comes first, and
 * the application's message fills in when that one is absent or held back.
 */
#include <app/state/window/WorkspaceWindowRules.hpp>

namespace sorvel {
namespace {

bool onSmartTab(const WorkspaceWindowInputs& inputs) {
    return inputs.section == WorkspaceSection::clean && inputs.cleanTab == CleanTab::smart &&
           inputs.hasSmartResult;
}

// The screen whose action made a removal of that scan mode's plan; an uninstall
// without one, on the tab of its plan when known.
bool onScreenOf(const std::optional<CleanupScanMode>& mode, const WorkspaceWindowInputs& inputs,
                const std::optional<ApplicationsTab>& applicationsTab = std::nullopt) {
    // No mode means an uninstall. With its tab unknown, either tab of the applications section
    // matches.
    if (!mode) {
        return inputs.section == WorkspaceSection::applications &&
               (!applicationsTab || inputs.applicationsTab == *applicationsTab);
    }
    const auto onCleanTab = [&inputs](CleanTab tab) {
        return inputs.section == WorkspaceSection::clean && inputs.cleanTab == tab;
    };
    switch (*mode) {
    case CleanupScanMode::disk:
        return inputs.section == WorkspaceSection::disk;
    case CleanupScanMode::smart:
        return onCleanTab(CleanTab::smart);
    case CleanupScanMode::files:
        return onCleanTab(CleanTab::files);
    case CleanupScanMode::projects:
        return onCleanTab(CleanTab::projects);
    case CleanupScanMode::installers:
        return onCleanTab(CleanTab::installers);
    }
    return false;
}

} // namespace

std::optional<std::string> workspaceDisplayMessage(const WorkspaceWindowInputs& inputs) {
    // A message without a mode skips this test and may show on every screen.
    if (inputs.workspaceMessageMode && !onScreenOf(inputs.workspaceMessageMode, inputs)) {
        return inputs.appMessage;
    }
    const std::optional<std::string>& message = inputs.workspaceMessage;
    // If the latest result is another removal than the smart cleanup's, the message may be about
    // that one, so it is not held back even when its text matches.
    if (onSmartTab(inputs) && inputs.smartError && message &&
        (!inputs.latestResultID || inputs.latestResultID == inputs.smartRemovalID)) {
        std::string combined = *inputs.smartError;
        if (inputs.historyError) {
            combined += "\n" + *inputs.historyError;
        }
        // With smart error "A" and history error "B", both "A" and "A\nB" are held back, while
        // "A\nC" is shown.
        if (*message == *inputs.smartError || *message == combined) {
            return inputs.appMessage;
        }
        return message;
    }
    return message ? message : inputs.appMessage;
}

MessageTone workspaceDisplayTone(const WorkspaceWindowInputs& inputs) {
    const std::optional<std::string> shown = workspaceDisplayMessage(inputs);
    // The workspace's tone applies only when its text is the one shown; with no message at all the
    // tone is warning.
    return shown && shown == inputs.workspaceMessage ? inputs.workspaceMessageTone : MessageTone::warning;
}

bool showsRemovalResultBanner(const WorkspaceWindowInputs& inputs) {
    if (!inputs.latestResultID) {
        return false;
    }
    if (inputs.latestResultSuperseded) {
        return false;
    }
    // The latest id is known to be set here, so two absent ids cannot pass for a match.
    if (onSmartTab(inputs) && inputs.smartRemovalID == inputs.latestResultID) {
        return false;
    }
    return onScreenOf(inputs.latestResultMode, inputs, inputs.latestResultTab);
}

bool ascendingFor(SortOrder sort) noexcept {
    return sort == SortOrder::name;
}

} // namespace sorvel
