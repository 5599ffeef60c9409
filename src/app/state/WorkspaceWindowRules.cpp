/*
 * Pure rules that decide from a snapshot of inputs which message and banner the window shows and
 * which way a sort runs. The smart tab counts only while it holds a result, and there its own
 * error and removal are not repeated.
 */
#include <app/state/WorkspaceWindowRules.hpp>

namespace sorvel {
namespace {

bool onSmartTab(const WorkspaceWindowInputs& inputs) {
    return inputs.section == WorkspaceSection::clean && inputs.cleanTab == CleanTab::smart &&
           inputs.hasSmartResult;
}

} // namespace

std::optional<std::string> workspaceDisplayMessage(const WorkspaceWindowInputs& inputs) {
    const std::optional<std::string>& message = inputs.workspaceMessage;
    // With smartError "A" and historyError "B", a message "A" or "A\nB" gives way to appMessage,
    // while "A\nC" is returned as it is.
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

bool showsRemovalResultBanner(const WorkspaceWindowInputs& inputs) {
    if (!inputs.latestResultID) {
        return false;
    }
    return !(onSmartTab(inputs) && inputs.smartRemovalID == inputs.latestResultID);
}

bool ascendingFor(SortOrder sort) noexcept {
    return sort == SortOrder::name;
}

} // namespace sorvel
