#pragma once

// Shared pieces of the quarantine deletion tests: the outcome of a deletion as one
// comparable record, the swap of two entries in one atomic step, and the listing of
// the quarantine folders a parent holds.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>

#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/RawValue.hpp>
#include <core/progress/CleanupConfiguration.hpp>

namespace sorvel::test {

struct RemovalOutcome {
    // "returned", "recovery", "core", "decision", "access" or "other".
    std::string kind;
    // The reason of a recovery, the message of any other error.
    std::string message;
    // The returned URL, or the recovery's URL.
    std::optional<URL> url;
    std::string description;
};

template <class Body>
RemovalOutcome removalOutcome(Body&& body) {
    try {
        return RemovalOutcome{"returned", {}, body(), {}};
    } catch (const CleanupRecoveryError& error) {
        return RemovalOutcome{"recovery", error.reason(), error.url(), error.what()};
    } catch (const CoreError& error) {
        return RemovalOutcome{"core", error.what(), std::nullopt, error.what()};
    } catch (const CleanupDecisionError& error) {
        return RemovalOutcome{"decision", error.message(), std::nullopt, error.what()};
    } catch (const CleanupAccessError& error) {
        return RemovalOutcome{"access", error.url().path(), std::nullopt, error.what()};
    } catch (const std::exception& error) {
        return RemovalOutcome{"other", error.what(), std::nullopt, error.what()};
    }
}

// Deletes the item through the cleanup's own deletion, stopped at the first moment of
// `stage` whose entry is `relative` (the hook fails there, as a kill ends the run);
// returns the path of the quarantine folder it named, empty when it named none.
inline std::string stoppedDeletion(const URL& item, const CleanupDescriptor::Snapshot& expected,
                                   const CleanupConfiguration& configuration,
                                   const CleanupRecipeContext* context,
                                   CleanupDescriptor::RemovalBoundary::Stage stage,
                                   const std::string& relative = {}) {
    struct Killed {};
    const std::string parent = item.deletingLastPathComponent().path();
    std::string quarantine;
    try {
        CleanupDescriptor::delete_(
            item, expected, configuration, context, [&](const CleanupDescriptor::RemovalBoundary& boundary) {
                quarantine = (parent.ends_with('/') ? parent : parent + "/") + boundary.quarantineName;
                if (boundary.stage == stage && boundary.relative == relative) {
                    throw Killed{};
                }
            });
    } catch (const Killed&) {
    } catch (const CleanupRecoveryError&) {
    }
    return quarantine;
}

// Exchanges two entries atomically; either may be a folder or a link.
inline bool exchange(const std::string& first, const std::string& second) {
    return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
}

// The quarantine folders in `parent`, by name.
inline std::vector<std::string> quarantinesIn(const std::string& parent) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(parent)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(CleanupDescriptor::quarantinePrefix)) {
            found.push_back(name);
        }
    }
    std::ranges::sort(found);
    return found;
}

// Every path below `folder` (links not followed), relative to it, sorted.
inline std::vector<std::string> treeBelow(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        paths.push_back(entry.path().lexically_relative(folder).string());
    }
    std::ranges::sort(paths);
    return paths;
}

} // namespace sorvel::test
