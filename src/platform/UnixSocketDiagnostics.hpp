#pragma once

// The kernel's own record of the unix sockets of this network namespace, read through
// its socket diagnostics (a NETLINK_SOCK_DIAG dump of the AF_UNIX family): for each
// socket its inode (the number a process's descriptor link shows, "socket:[N]"), the
// name it was bound by, byte for byte, and the device and inode of the file that bind
// made for it. Only the socket's owner chose that name, and only where it could make
// the file; the text table /proc/net/unix prints the same names unescaped, so a name
// holding a newline writes lines of its own there, which any reader of the table
// (lsof) takes for other sockets. This record has no text to forge.
//
// A name alone still proves nothing about a path: a process in a mount namespace of
// its own binds under any spelling it likes. The file's device and inode are where
// the socket lies for everyone. Sockets of other network namespaces are not in the
// record.
//
// Each dump opens its own netlink socket and closes it before it returns. Throws
// SystemCallError (the call, errno) where the kernel refuses the channel or the dump
// (a kernel without unix diagnostics answers ENOENT), FileReadError::corruptFile for
// a reply of another form. A reply that does not come within a second is a failure
// (EAGAIN), never a wait without end.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorvel::platform {

struct BoundUnixSocket {
    // The socket's own inode, as /proc/<pid>/fd and lsof give it.
    std::uint64_t socketInode = 0;
    // The device (in st_dev's form) and inode of the file the socket was bound at,
    // whatever has become of its name since.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The path it was bound by, as bind() was given it: absolute or relative to the
    // binder's folder then, never cut at a blank.
    std::string name;

    bool operator==(const BoundUnixSocket&) const = default;
};

// The sockets among `socketInodes` (sorted ascending) that are bound at a file, in
// ascending order of socket inode. Sockets bound to an abstract name or to none are
// left out, and so is every socket not asked for, so that what is kept stays within
// the caller's own list however many sockets the machine holds.
std::vector<BoundUnixSocket> boundUnixSockets(std::span<const std::uint64_t> socketInodes);

} // namespace sorvel::platform
