#pragma once

// Where the tests' own folders are made. Root runs some test bodies as another user
// (nobody, the test user), and that user reaches a test's folder only when every
// folder on the way lets others search it: a TMPDIR below a private folder (root's
// private temporary folder, /tmp/user/0, one made by `mktemp -d`) is closed to them.
// So TMPDIR (else /tmp) is the root while the whole way to it is open to others, or
// while the tests run as an ordinary user, who becomes nobody else; otherwise root's
// tests take the first of /tmp, /var/tmp and /dev/shm that is open to all, guarded as
// a shared temporary folder is (sticky, or written by root alone) and lets them
// create in it.

#include <cstddef>
#include <optional>
#include <string>

namespace sorvel::test {

struct TemporaryRoot {
    // The folder the tests' own folders are made in.
    std::string path;
    // Empty when every user may search the way to `path` (or no other user is ever
    // taken); else why the machine gives the tests no such folder.
    std::string closedToOthers;
};

// `path` with every link on the way resolved, of any length; none when it does not
// resolve.
std::optional<std::string> realPath(const std::string& path);

// Chosen once per test program.
const TemporaryRoot& temporaryRoot();

// A root short enough that a test's folder below it holds a socket bound by its whole
// path (a socket's address holds 107 bytes; 40 are left for the names below the
// folder), with no white space in it, which the process lister cuts a socket's path
// at: the temporary root when it is such, else the first of the shared temporary
// folders that serves as above. The temporary root when none does.
const std::string& socketPathRoot();
inline constexpr std::size_t socketPathRoom = 40;

// Why `path` cannot serve as the root of folders that other users reach, as a shared
// temporary folder does (empty when it can): the way to it open to others, guarded as
// a shared temporary folder is, and making and removing a folder of its own in it.
std::string sharedRootRefusal(const std::string& path);

// The first folder of the way to `path` (itself included) that others may not
// search, or an empty string when they may search all of it.
std::string firstFolderClosedToOthers(const std::string& path);

} // namespace sorvel::test
