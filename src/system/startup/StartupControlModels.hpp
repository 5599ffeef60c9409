#pragma once

// The values the startup-item control passes around: whether an item starts by
// itself, who may switch it, what a change request came to, and the one value the
// control's safety rests on, StartupControlIdentity: the exact launch-agent
// property list the application saw (owner, domain, label, path, device, inode and
// the digest of its bytes, in StartupControlIdentity.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <core/model/RawValue.hpp>

namespace sorvel {

enum class StartupAutostartState { enabled, disabled, unknown };
enum class StartupControlCapability { direct, systemSettings };
enum class StartupChangeVerification { confirmed, notConfirmed, rejected };

std::string_view rawValue(StartupAutostartState value);
std::string_view rawValue(StartupControlCapability value);
std::string_view rawValue(StartupChangeVerification value);

template <>
struct EnumCases<StartupAutostartState> {
    static constexpr std::array all{StartupAutostartState::enabled, StartupAutostartState::disabled,
                                    StartupAutostartState::unknown};
};
template <>
struct EnumCases<StartupControlCapability> {
    static constexpr std::array all{StartupControlCapability::direct,
                                    StartupControlCapability::systemSettings};
};
template <>
struct EnumCases<StartupChangeVerification> {
    static constexpr std::array all{StartupChangeVerification::confirmed,
                                    StartupChangeVerification::notConfirmed,
                                    StartupChangeVerification::rejected};
};

struct StartupControlSnapshot {
    StartupAutostartState state = StartupAutostartState::unknown;
    StartupControlCapability capability = StartupControlCapability::systemSettings;
    // Why the application does not control the item; none when it does.
    std::optional<std::string> reason;
    // The revision of the identity the snapshot rests on; none when not controllable.
    std::optional<std::string> revision;

    // Not inspected yet: unknown, settings only, no reason, no revision.
    static StartupControlSnapshot unavailable() { return {}; }

    bool operator==(const StartupControlSnapshot&) const = default;
};

struct StartupControlResult {
    StartupControlSnapshot snapshot;
    StartupChangeVerification verification = StartupChangeVerification::rejected;
    // The Russian text the user reads on the outcome.
    std::string message;

    bool operator==(const StartupControlResult&) const = default;
};

} // namespace sorvel
