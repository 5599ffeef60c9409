#include <algorithm>

#include <app/presentation/system/StartupControlPresentation.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <system/startup/StartupControlService.hpp>

namespace sorvel {
namespace {

const SystemItem* listedItem(const std::vector<SystemItem>& items, const std::string& id) {
    const auto found = std::ranges::find(items, id, &SystemItem::id);
    return found == items.end() ? nullptr : &*found;
}

// A switch that ended without an answer (stopped or thrown) proves nothing: the
// item shows settings-only until the list is read again.
StartupControlResult failedSwitch() {
    return {StartupControlService::settingsOnlySnapshot(), StartupChangeVerification::rejected,
            startupTexts::unverifiable};
}

} // namespace

// Every refusal is silent: the panel offers the switch only where these hold, so a
// refused request is one made from a stale view, and the list on screen says why.
void AppState::setStartupEnabled(bool enabled, const SystemItem& item) {
    if (!mutationAllowed() || m_module != Module::startup || m_startupBusyItemID) {
        return;
    }
    const SystemItem* listed = listedItem(m_systemItems, item.id);
    if (listed == nullptr || listed->startupControl.revision != item.startupControl.revision ||
        !StartupControlPresentation::canControl(*listed)) {
        return;
    }
    if (enabled == (listed->startupControl.state == StartupAutostartState::enabled)) {
        return;
    }
    setStartupBusyItemID(item.id);
    if (m_startupActionResults.erase(item.id) > 0) {
        emit startupActionResultsChanged();
    }
    invalidateStartupInventory();
    // Not kept and not stopped by module switches: a switch that began is carried to
    // its verified end; only the destructor stops it.
    m_jobs.run(
        std::stop_source(),
        [control = m_startupControl, enabled, listed = *listed](std::stop_token stop) {
            return control->setEnabled(enabled, listed, stop);
        },
        [this, listed = *listed](JobOutcome<StartupControlResult> result) {
            finishStartupSwitch(listed, result ? std::move(*result) : failedSwitch());
        });
}

void AppState::finishStartupSwitch(const SystemItem& listed, StartupControlResult result) {
    invalidateStartupInventory();
    setStartupBusyItemID(std::nullopt);
    if (m_module != Module::startup) {
        return;
    }
    if (m_systemItems.empty()) {
        // The module was entered anew while the switch ran: it loads now.
        changeModule(false);
        return;
    }
    const auto entry = std::ranges::find(m_systemItems, listed.id, &SystemItem::id);
    if (entry == m_systemItems.end() || entry->startupControl.revision != listed.startupControl.revision) {
        return;
    }
    entry->startupControl = result.snapshot;
    m_startupActionResults[listed.id] = std::move(result);
    emit startupActionResultsChanged();
    emit systemItemsChanged();
}

} // namespace sorvel
