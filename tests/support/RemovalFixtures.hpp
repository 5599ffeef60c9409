#pragma once

// Requests and scopes of the privileged removal for bundles built inside a test's
// temporary folder: the identities are read from the real tree, so a request is
// exactly what the removal engine would have recorded when it planned the removal.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <privileged/RemovalPaths.hpp>
#include <privileged/RemovalScope.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/Models.hpp>
#include <support/ProgramFolder.hpp>

namespace sorvel::test {

inline FileIdentity identityAt(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        throw std::runtime_error("lstat failed for " + path);
    }
    const FileKind kind = S_ISDIR(status.st_mode)   ? FileKind::directory
                          : S_ISLNK(status.st_mode) ? FileKind::symbolicLink
                                                    : FileKind::file;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        kind};
}

// The candidate of an application bundle at `path` (absolute, no link on the way).
inline FileCandidate bundleCandidate(const std::string& path, const std::string& identifier) {
    const URL url = URL::fileURL(path, true);
    return FileCandidate{path,
                         url,
                         url.lastPathComponent(),
                         identifier,
                         FileCategory::application,
                         std::nullopt,
                         false,
                         CandidateEligibility::confirmed(),
                         OwnershipEvidence::applicationBundle(identifier),
                         identityAt(path)};
}

// "/" and every folder down to the bundle's parent, and the bundle itself, with
// their identities now.
inline PrivilegedRemovalRequest removalRequest(const std::string& path, const std::string& identifier,
                                               std::uint32_t userID) {
    PrivilegedRemovalRequest request{bundleCandidate(path, identifier), {}, userID};
    request.ancestors.emplace(path, identityAt(path));
    std::string current = path;
    while (current != "/") {
        const auto slash = current.rfind('/');
        current = slash == 0 ? "/" : current.substr(0, slash);
        request.ancestors.emplace(current, identityAt(current));
    }
    return request;
}

// Deletion allowed strictly inside `root` only, with the production protected paths.
inline RemovalScope scopeInside(const std::string& root) {
    return RemovalScope{{URL::fileURL(root, true)}, {}, productionProtectedPaths()};
}

// In a forked child: /dev/null on descriptors 0, 1 and 2, then the prompt's command
// line after its own option (pkexec's "--disable-internal-agent") with an empty
// environment, as pkexec runs it once the administrator agreed. Never returns.
[[noreturn]] inline void execAsAuthorisedPrompt(const std::vector<std::string>& arguments) {
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, 0);
    ::dup2(nothing, 1);
    ::dup2(nothing, 2);
    std::vector<char*> argv;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        argv.push_back(const_cast<char*>(arguments[index].c_str()));
    }
    argv.push_back(nullptr);
    if (argv[0] != nullptr) {
        ::execve(argv[0], argv.data(), nullptr);
    }
    ::_exit(127);
}

} // namespace sorvel::test
