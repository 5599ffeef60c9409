#pragma once

// The user's base folders by the XDG Base Directory rules: where programs keep
// caches, data, settings and state. A variable counts only when it holds an
// absolute path; unset, empty and relative values all give the folder below the
// home. Nothing touches the file system: the folders may not exist yet.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::platform {

// One environment variable's value; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& key)>;

// The running program's own environment, read at each call.
EnvironmentLookup processEnvironment();

struct BaseFolders {
    std::string cache;  // XDG_CACHE_HOME, else <home>/.cache
    std::string data;   // XDG_DATA_HOME, else <home>/.local/share
    std::string config; // XDG_CONFIG_HOME, else <home>/.config
    std::string state;  // XDG_STATE_HOME, else <home>/.local/state

    bool operator==(const BaseFolders&) const = default;
};

// `home` is an absolute path; each variable is read once.
BaseFolders baseFolders(std::string_view home, const EnvironmentLookup& environment);

} // namespace sorvel::platform
