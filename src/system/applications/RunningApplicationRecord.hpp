#pragma once

// What the uninstaller learns about running applications: one running instance of
// an installed application, and the outcome of asking applications to quit.

#include <string>
#include <vector>

#include <sys/types.h>

#include <core/model/URL.hpp>

namespace sorvel {

// Identified by its process id. A process list that could not be read names each
// application itself, with process id 0: it may be running, and no process of it
// can be named.
struct RunningApplicationRecord {
    std::string bundleIdentifier;
    // The process's bundle location.
    URL url;
    std::string name;
    pid_t processIdentifier = 0;

    pid_t id() const noexcept { return processIdentifier; }
    bool operator==(const RunningApplicationRecord&) const = default;
};

struct QuitResult {
    enum class Kind {
        // Nothing will be waited for; the names say who refused or may not be quit.
        refused,
        // The wait ended while these processes were still running.
        timedOut,
        // No matching process is left.
        completed
    };

    static QuitResult refused(std::vector<std::string> names) { return {Kind::refused, std::move(names)}; }
    static QuitResult timedOut(std::vector<std::string> names) { return {Kind::timedOut, std::move(names)}; }
    static QuitResult completed() { return {Kind::completed, {}}; }

    Kind kind = Kind::completed;
    // Empty for completed.
    std::vector<std::string> names;

    bool operator==(const QuitResult&) const = default;
};

} // namespace sorvel
