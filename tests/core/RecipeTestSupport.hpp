#pragma once

// What the recipe tests share: a configuration whose home lies in a test folder (with
// the macOS-shaped folders below its Library folder, or with this platform's
// folders below its XDG base folders), and the outcome of a call as one comparable
// text, with a decision error's reason.

#include <optional>
#include <string>

#include <core/CoreErrorText.hpp>
#include <core/LinuxHomeConfiguration.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/progress/CleanupConfiguration.hpp>

namespace sorvel::test {

inline CleanupConfiguration configurationAt(const std::string& home,
                                            std::optional<std::string> denoDirectory = std::nullopt) {
    const URL homeURL = URL::fileURL(home, true);
    return CleanupConfiguration(homeURL, homeURL.appendingPathComponent("Library", true),
                                homeURL.appendingPathComponent("tmp", true), {}, 1000, 16,
                                CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
                                CleanupConfiguration::Age(0), std::move(denoDirectory));
}

// Empty when the call returned; "<reason>: <message>" for a decision error; the
// texts of errorText for everything else.
template <class Body>
std::string recipeOutcome(Body&& body) {
    try {
        body();
        return {};
    } catch (const CleanupDecisionError& error) {
        return std::string(rawValue(error.reason())) + ": " + error.message();
    } catch (...) {
        return errorText([] { throw; });
    }
}

} // namespace sorvel::test
