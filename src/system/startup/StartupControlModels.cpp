/*
 * Gives each startup-control enumerator its fixed text through switches without a default, so a
 * compiler that warns about unhandled enumerators can point out a new one lacking its case.
 */
#include <utility>

#include <system/startup/StartupControlModels.hpp>

namespace sorvel {

std::string_view rawValue(StartupAutostartState value) {
    switch (value) {
    case StartupAutostartState::enabled:
        return "enabled";
    case StartupAutostartState::disabled:
        return "disabled";
    case StartupAutostartState::unknown:
        return "unknown";
    }
    // Reached only by a value outside the enumerators, such as one cast from an unchecked integer,
    // and the behaviour is then undefined.
    std::unreachable();
}

std::string_view rawValue(StartupControlCapability value) {
    switch (value) {
    case StartupControlCapability::direct:
        return "direct";
    case StartupControlCapability::systemSettings:
        return "systemSettings";
    }
    std::unreachable();
}

std::string_view rawValue(StartupChangeVerification value) {
    switch (value) {
    case StartupChangeVerification::confirmed:
        return "confirmed";
    case StartupChangeVerification::notConfirmed:
        return "notConfirmed";
    case StartupChangeVerification::rejected:
        return "rejected";
    }
    std::unreachable();
}

} // namespace sorvel
