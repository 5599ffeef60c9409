#pragma once

// Reads at a position of the file (pread), for a descriptor kept open between reads:
// the descriptor's own offset is neither used nor moved. Errors as the other
// descriptor calls: SystemCallError("pread", errno), EINTR retried.

#include <cstddef>
#include <span>
#include <string>

#include <sys/types.h>

namespace sorvel::platform {

// One pread(2) at `offset`; the byte count, 0 at end of file.
std::size_t readSomeAt(int fd, std::span<char> buffer, off_t offset);

// readUpTo (DescriptorCalls.hpp) from the file's first byte, wherever an earlier read
// left the descriptor: the whole file again, never more than `limit` + 1 bytes.
std::string readUpToFromStart(int fd, std::size_t limit);

} // namespace sorvel::platform
