#include <app/state/window/WorkspaceWindowRules.hpp>

namespace sorvel {
namespace {

bool onSmartTab(const WorkspaceWindowInputs& inputs) {
    return inputs.section == WorkspaceSection::clean && inputs.cleanTab == CleanTab::smart &&
           inputs.hasSmartResult;
}

} // namespace

std::optional<std::string> workspaceDisplayMessage(const WorkspaceWindowInputs& inputs) {
    const std::optional<std::string>& message = inputs.workspaceMessage;
    if (onSmartTab(inputs) && inputs.smartError && message &&
        (!inputs.latestResultID || inputs.latestResultID == inputs.smartRemovalID)) {
        std::string combined = *inputs.smartError;
        if (inputs.historyError) {
            combined += "\n" + *inputs.historyError;
        }
        if (*message == *inputs.smartError || *message == combined) {
            return inputs.appMessage;
        }
        return message;
    }
    return message ? message : inputs.appMessage;
}

MessageTone workspaceDisplayTone(const WorkspaceWindowInputs& inputs) {
    const std::optional<std::string> shown = workspaceDisplayMessage(inputs);
    return shown && shown == inputs.workspaceMessage ? inputs.workspaceMessageTone : MessageTone::warning;
}

bool showsRemovalResultBanner(const WorkspaceWindowInputs& inputs) {
    if (!inputs.latestResultID) {
        return false;
    }
    if (onSmartTab(inputs) && inputs.smartRemovalID == inputs.latestResultID) {
        return false;
    }
    if (!inputs.latestResultMode) {
        return inputs.section == WorkspaceSection::applications;
    }
    switch (*inputs.latestResultMode) {
    case CleanupScanMode::disk:
        return inputs.section == WorkspaceSection::disk;
    case CleanupScanMode::smart:
        return inputs.section == WorkspaceSection::clean && inputs.cleanTab == CleanTab::smart;
    case CleanupScanMode::files:
        return inputs.section == WorkspaceSection::clean && inputs.cleanTab == CleanTab::files;
    case CleanupScanMode::projects:
        return inputs.section == WorkspaceSection::clean && inputs.cleanTab == CleanTab::projects;
    case CleanupScanMode::installers:
        return inputs.section == WorkspaceSection::clean && inputs.cleanTab == CleanTab::installers;
    }
    return false;
}

bool ascendingFor(SortOrder sort) noexcept {
    return sort == SortOrder::name;
}

} // namespace sorvel
