/*
 * Builds the four base folders from a home path and an environment lookup passed in as a function,
 * so a caller can supply values other than the process's own. For each folder the lookup is asked
 * first, and the path below the home is the fallback.
 */
#include <cstdlib>

#include <platform/BaseFolders.hpp>

namespace sorvel::platform {

namespace {

std::string below(std::string_view home, std::string_view relative) {
    std::string path(home);
    // Stopping at one character keeps a root home: "/home/a//" gives "/home/a/.cache", and "/"
    // gives "/.cache".
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    if (!path.ends_with('/')) {
        path += '/';
    }
    return path + std::string(relative);
}

std::string folder(const EnvironmentLookup& environment, const std::string& key, std::string_view home,
                   std::string_view fallback) {
    // A relative value would name a folder below whatever the working folder
    // happens to be; the rules tell a program to ignore it.
    const std::optional<std::string> value = environment ? environment(key) : std::nullopt;
    // An empty value fails this test too; an accepted one is returned unchanged, trailing slashes
    // included.
    if (value && value->starts_with('/')) {
        return *value;
    }
    return below(home, fallback);
}

} // namespace

EnvironmentLookup processEnvironment() {
    return [](const std::string& key) -> std::optional<std::string> {
        // Copied at once, since a later change of the environment may invalidate the pointer.
        const char* value = std::getenv(key.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
}

BaseFolders baseFolders(std::string_view home, const EnvironmentLookup& environment) {
    return {.cache = folder(environment, "XDG_CACHE_HOME", home, ".cache"),
            .data = folder(environment, "XDG_DATA_HOME", home, ".local/share"),
            .config = folder(environment, "XDG_CONFIG_HOME", home, ".config"),
            .state = folder(environment, "XDG_STATE_HOME", home, ".local/state")};
}

} // namespace sorvel::platform
