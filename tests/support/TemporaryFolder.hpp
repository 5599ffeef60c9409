#pragma once

// A fresh folder for one test under the temporary root (TemporaryRoot.hpp: TMPDIR, or
// a shared temporary folder when other users cannot reach TMPDIR), removed afterwards
// even when the test left immutable or append-only files (chattr -i/-a first) or a
// mount inside it (unmounted first, whatever the folder's path holds). A mount that
// cannot be unmounted fails the test, naming it, and keeps the folder: nothing is
// removed through it. Its name is neutral: no sensitive-name rule reacts to it.

#include <string>

namespace sorvel::test {

class TemporaryFolder {
public:
    // Where its path may reach: any length, or short enough that a socket is bound by
    // its whole path below the folder (socketPathRoot), for a test about the name a
    // process listing gives the socket.
    enum class Length { any, forSocketPaths };

    explicit TemporaryFolder(Length length = Length::any);
    // The folder made in `root` instead (ProgramFolder.hpp chooses one).
    explicit TemporaryFolder(const std::string& root);
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    // The real path of the folder, without a trailing "/".
    const std::string& path() const noexcept { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

// Small fixture builders; each fails the test through an exception when refused. A
// file made by writeFile takes its mode from the run's umask, unless it is given one:
// what a body run as another user reads, and what a test changes the mode of, has
// its mode given, since the run's umask may be 0077 or 0002.
void writeFile(const std::string& path, const std::string& contents = {});
void writeFile(const std::string& path, const std::string& contents, unsigned mode);
void makeFolder(const std::string& path, unsigned mode = 0755);
void makeSymlink(const std::string& target, const std::string& path);
std::string readFile(const std::string& path);

} // namespace sorvel::test

namespace sorvel::test {
// The permission bits of an entry, read without following a link (0 when missing,
// with a test failure).
unsigned permissionBits(const std::string& path);
// Whether an entry exists, links included.
bool entryExists(const std::string& path);
} // namespace sorvel::test
