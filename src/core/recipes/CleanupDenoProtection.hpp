#pragma once

// The Deno directory keeps persistent data: no cleanup may delete it, anything in it,
// or anything that contains it. The effective directory is DENO_DIR when set, else
// the "deno" folder of the configuration's caches folder (the Library caches on
// macOS, the XDG cache folder here, where Deno puts it). When it cannot be confirmed
// (a malformed path, one of the home's broad locations, something that is not and
// cannot become a directory), nobody can say where the data lies, so every generic
// cache is kept.
//
// Nothing is cached: every call works the directory out again.

#include <optional>

#include <core/model/URL.hpp>

namespace sorvel {

class CleanupConfiguration;

namespace CleanupDenoProtection {

// Passes, or throws CleanupDecisionError (reason sensitiveData) when the target must
// stay. `physicalURL` is the same target as the caller resolved it on disk, if it did.
void validate(const URL& url, const std::optional<URL>& physicalURL,
              const CleanupConfiguration& configuration, bool genericCache);

} // namespace CleanupDenoProtection

} // namespace sorvel
