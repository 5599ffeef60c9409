#pragma once

// A configuration for a fixture home laid out as this platform lays it out.

#include <cstdint>
#include <optional>
#include <string>

#include <core/progress/CleanupConfiguration.hpp>
#include <platform/BaseFolders.hpp>

namespace sorvel::test {

// The folders by role where this platform's programs keep them, for a home whose
// XDG base folders `environment` sets (none: below the home). Ages at their floors.
inline CleanupConfiguration
linuxConfigurationAt(const std::string& home, std::optional<std::string> denoDirectory = std::nullopt,
                     const platform::EnvironmentLookup& environment = {},
                     std::int64_t maxEnumerationCount = 1000, std::int64_t maxDepth = 16,
                     CleanupConfiguration::Age cacheAge = {}, CleanupConfiguration::Age temporaryAge = {},
                     CleanupConfiguration::Age logAge = {}) {
    const URL homeURL = URL::fileURL(home, true);
    const URL library = homeURL.appendingPathComponent("Library", true);
    return CleanupConfiguration(
        homeURL, library, homeURL.appendingPathComponent("tmp", true), {}, maxEnumerationCount, maxDepth,
        cacheAge, temporaryAge, logAge, std::move(denoDirectory),
        CleanupFolders::forBaseFolders(homeURL, library, platform::baseFolders(home, environment)));
}

} // namespace sorvel::test
