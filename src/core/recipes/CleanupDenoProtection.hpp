#pragma once

// The Deno directory keeps persistent data: no cleanup may delete it, anything in it,
// or anything that contains it. The effective directory is DENO_DIR when set, else
// the "deno" folder of the configuration's caches folder (the Library caches on
// macOS, the XDG cache folder here, where Deno puts it). When it cannot be confirmed
// (a malformed path, one of the home's broad locations, something that is not and
// cannot become a directory), nobody can say where the data lies, so every generic
// cache is kept.
//
// validate caches nothing: every call works the directory out again. A deletion, which
// asks before every unlink, holds a HeldProtection instead.

#include <array>
#include <optional>
#include <string>

#include <core/model/URL.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel {

class CleanupConfiguration;

namespace CleanupDenoProtection {

// Passes, or throws CleanupDecisionError (reason sensitiveData) when the target must
// stay. `physicalURL` is the same target as the caller resolved it on disk, if it did.
void validate(const URL& url, const std::optional<URL>& physicalURL,
              const CleanupConfiguration& configuration, bool genericCache);

// The protection of one deletion: the directory worked out once, then before each
// check re-proved by one look at it (two where it does not exist yet: its nearest
// existing folder and the first missing name), and worked out again whenever the look
// finds anything else or the directory was not confirmed.
class HeldProtection {
public:
    // The protected paths: the logical path of the effective directory, then its physical one.
    using Roots = std::optional<std::array<std::string, 2>>;
    // What proves the roots still stand.
    struct Look {
        enum class Kind { none, existing, missing };
        Kind kind = Kind::none;
        // The directory followed through links, or its nearest existing folder.
        platform::FileStatus status{};
        std::string path;
        // For a directory not yet created: the first missing name's path.
        std::string firstMissing;
    };

    HeldProtection(const CleanupConfiguration& configuration, bool genericCache);

    // validate for the item at `url`, moved to `movedURL`, whose physical path the
    // caller proves itself through descriptors it holds: nothing of it is resolved.
    void validate(const URL& url, const URL& movedURL, const std::string& physicalPath);

private:
    const CleanupConfiguration& m_configuration;
    bool m_genericCache;
    Look m_look;
    Roots m_roots;
};

} // namespace CleanupDenoProtection

} // namespace sorvel
