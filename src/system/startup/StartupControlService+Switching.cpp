#include <system/startup/StartupControlService.hpp>

namespace sorvel {

namespace {

StartupControlResult rejectedResult() {
    return {StartupControlService::settingsOnlySnapshot(), StartupChangeVerification::rejected,
            startupTexts::rejected};
}

StartupControlResult unverifiableResult() {
    return {{StartupAutostartState::unknown, StartupControlCapability::systemSettings, std::nullopt,
             std::nullopt},
            StartupChangeVerification::notConfirmed,
            startupTexts::unverifiable};
}

StartupControlResult unconfirmedResult(const StartupControlIdentity& identity) {
    return {
        {StartupAutostartState::unknown, StartupControlCapability::direct, std::nullopt, identity.revision()},
        StartupChangeVerification::notConfirmed,
        startupTexts::unconfirmed};
}

StartupControlResult confirmedResult(bool enabled, const StartupControlIdentity& identity) {
    return {{enabled ? StartupAutostartState::enabled : StartupAutostartState::disabled,
             StartupControlCapability::direct, std::nullopt, identity.revision()},
            StartupChangeVerification::confirmed,
            enabled ? startupTexts::enabledConfirmed : startupTexts::disabledConfirmed};
}

} // namespace

StartupControlResult StartupControlService::setEnabled(bool enabled, const SystemItem& item,
                                                       std::stop_token stop) {
    const Turn turn(*this);
    return change(enabled, item, stop);
}

// The item's identity is read three times and its ownership proven twice before the
// switch, so that nothing changes when the file changed since the user saw it; only
// a read-back of the override list showing the requested state, on a file still
// equal to the first reading, counts as confirmed.
StartupControlResult StartupControlService::change(bool enabled, const SystemItem& item,
                                                   const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return rejectedResult();
    }
    StartupControlIdentity first;
    try {
        first = identity(item).identity;
        const StartupControlSnapshot& seen = item.startupControl;
        if (seen.capability != StartupControlCapability::direct || !seen.revision ||
            *seen.revision != first.revision()) {
            return rejectedResult();
        }
        // A receipt may stand in only when enabling: disabling requires the service to
        // be loaded from this very file.
        if (!authorized(first, enabled, stop)) {
            return rejectedResult();
        }
        static_cast<void>(overrides(stop));
        if (identity(item).identity != first) {
            return rejectedResult();
        }
        m_receipts.save(first);
        if (!authorized(first, enabled, stop) || identity(item).identity != first) {
            return rejectedResult();
        }
    } catch (const std::exception&) {
        return rejectedResult();
    }
    if (stop.stop_requested()) {
        return rejectedResult();
    }

    std::int32_t status = 0;
    try {
        status = runTool({enabled ? "enable" : "disable", first.domain + "/" + first.label}, stop).status;
    } catch (const std::exception&) {
        return unverifiableResult();
    }
    if (status != 0) {
        return unconfirmedResult(first);
    }
    std::map<std::string, bool> readBack;
    try {
        readBack = overrides(stop);
    } catch (const std::exception&) {
        return unverifiableResult();
    }
    const auto listed = readBack.find(first.label);
    if (listed == readBack.end() || listed->second == enabled) {
        return unconfirmedResult(first);
    }
    StartupControlIdentity last;
    try {
        last = identity(item).identity;
    } catch (const std::exception&) {
        return unverifiableResult();
    }
    if (last != first) {
        return unconfirmedResult(first);
    }
    return confirmedResult(enabled, first);
}

} // namespace sorvel
