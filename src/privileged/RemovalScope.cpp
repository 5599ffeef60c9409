/*
 * Works out what a removal requested by one user from one program may touch. The user ID leads
 * through the password database to the home folder, and the process ID leads through /proc to the
 * caller's executable, whose parent folders are searched for bundles. If either lookup fails an
 * error is thrown, so no partly filled scope is returned.
 */
#include <privileged/RemovalScope.hpp>
#include <pwd.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/ProcessEntry.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

std::string homeFolder(std::uint32_t userID) {
    if (userID == 0) {
        throw PrivilegedRemovalError::unsafe("Не удалось проверить пользователя");
    }
    passwd entry{};
    passwd* found = nullptr;
    // The strings of the entry live in this buffer, so the home path is copied into the returned
    // string before the buffer goes. An entry too long for it gives an error code and is refused.
    std::vector<char> buffer(16'384);
    const int code = ::getpwuid_r(userID, &entry, buffer.data(), buffer.size(), &found);
    if (code != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') {
        throw PrivilegedRemovalError::unsafe("Не удалось проверить пользователя");
    }
    return entry.pw_dir;
}

std::string executablePath(pid_t callerPID) {
    std::optional<std::string> path;
    try {
        path = platform::ProcessEntry::open(callerPID).executablePath();
    } catch (const platform::SystemCallError&) {
        // No such process, or /proc refused it: the caller cannot be checked.
    }
    if (!path || path->empty() || !path->starts_with('/')) {
        throw PrivilegedRemovalError::unsafe("Не удалось проверить вызывающее приложение");
    }
    return *path;
}

bool isBundleName(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && unicode::isValidUTF8(name) &&
           unicode::lowercased(name.substr(dot + 1)) == "app";
}

} // namespace

std::vector<std::string> productionProtectedPaths() {
    return {"/System", "/Library", "/usr", "/bin", "/sbin", "/private"};
}

RemovalScope RemovalScope::production(std::uint32_t userID, pid_t callerPID) {
    const std::string home = homeFolder(userID);
    RemovalScope scope;
    URL current = URL::fileURL(executablePath(callerPID), false);
    // Walks from the executable up to "/", so nested bundles are all collected, innermost first.
    // For "/opt/A.app/bin/a" only "/opt/A.app" is added.
    while (current.path() != "/" && !current.path().empty()) {
        if (isBundleName(current.lastPathComponent())) {
            scope.protectedURLs.push_back(current);
        }
        current = current.deletingLastPathComponent();
    }
    scope.roots = {URL::fileURL("/Applications", true),
                   URL::fileURL(home, true).appendingPathComponent("Applications", true)};
    scope.protectedPaths = productionProtectedPaths();
    return scope;
}

} // namespace sorvel
