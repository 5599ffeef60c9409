#pragma once

// A Unix socket's address holds at most 107 bytes of path, and a test's folder under
// a long TMPDIR (package builders set them) leaves no room below it. bindUnixSocket
// binds through a short name of the socket's folder instead: the folder is opened and
// the socket bound at "/proc/self/fd/<descriptor>/<name>", so that it lies where the
// test needs it whatever the length of the path there. The kernel keeps the name it
// was bound by: a listing of open files (lsof) shows that short name, not `path`.

#include <string>

#include <platform/UniqueFd.hpp>

namespace sorvel::test {

struct BoundSocket {
    // The bound stream socket (not listening); invalid when it could not be bound.
    UniqueFd socket;
    // Why it could not (empty when it was bound).
    std::string refusal;
};

BoundSocket bindUnixSocket(const std::string& path);

} // namespace sorvel::test
