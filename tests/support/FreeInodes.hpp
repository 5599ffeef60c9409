#pragma once

// Some tests make ten thousand entries or more to reach a bound; a small file system
// (a 2 GB ext4 has 131,072 inodes) holds one such test at a time, and CTest gives them
// one turn (RESOURCE_LOCK sorvel_many_inodes, tests/CMakeLists.txt). Each asks first
// whether the file system of its folder can hold what it makes, and skips saying how
// much it needs and how much is free when it cannot.

#include <cstddef>
#include <string>

namespace sorvel::test {

// Why the file system of `folder` cannot take `entries` more entries, with a little
// room left for the tests running beside this one (empty when it can, or when it has no
// fixed number of inodes, as btrfs or a tmpfs without a limit).
std::string inodeShortage(const std::string& folder, std::size_t entries);

} // namespace sorvel::test
