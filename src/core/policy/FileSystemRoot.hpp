#pragma once

// The folder every descriptor walk starts from: the system's "/" everywhere in the
// application. Tests hand the walks another folder to play "/" so that the checks
// on the system alias links ("tmp", "var") can run against links they built
// themselves, root-owned or not; on this platform the real "/" has no such links.

#include <string>

#include <platform/UniqueFd.hpp>

namespace sorvel {

class FileSystemRoot {
public:
    static const FileSystemRoot& system();
    // A folder that stands in for "/"; for tests.
    static FileSystemRoot at(std::string path) { return FileSystemRoot(std::move(path)); }

    const std::string& path() const noexcept { return m_path; }

    // Opens the root without following a link, with `flags` (O_NOFOLLOW |
    // O_DIRECTORY | O_CLOEXEC are always added). Throws platform::SystemCallError.
    UniqueFd open(int flags) const;

private:
    explicit FileSystemRoot(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

} // namespace sorvel
