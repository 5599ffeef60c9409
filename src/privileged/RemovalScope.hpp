#pragma once

// Where a privileged removal may delete at all: strictly inside one of `roots`, never
// at or inside a protected path, and never at, inside or around a protected bundle.
// The production scope is the requesting user's: "/Applications" and the home
// folder's "Applications", with every ".app" folder on the calling program's path
// protected, so that the application can never remove itself or its own bundle.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include <core/model/URL.hpp>

namespace sorvel {

struct RemovalScope {
    // Folders inside which (strictly) a bundle may be deleted.
    std::vector<URL> roots;
    // Bundles that must not be deleted, contain the target, or lie inside it.
    std::vector<URL> protectedURLs;
    // Folders the target must neither be nor lie inside.
    std::vector<std::string> protectedPaths;

    // unsafe("Не удалось проверить пользователя") for user 0 or a user without a
    // home folder; unsafe("Не удалось проверить вызывающее приложение") when the
    // caller's program cannot be read.
    static RemovalScope production(std::uint32_t userID, pid_t callerPID);
};

// "/System", "/Library", "/usr", "/bin", "/sbin", "/private", in that order.
std::vector<std::string> productionProtectedPaths();

} // namespace sorvel
