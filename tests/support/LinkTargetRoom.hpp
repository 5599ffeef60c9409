#pragma once

// How long a link's target a file system keeps differs: ext4, Btrfs and tmpfs take
// 4,095 bytes, XFS (the root file system of many distributions) refuses one of 1,024
// or more ("File name too long"). A test that makes such a link asks first where it
// makes it, and leaves out the case its folder cannot hold, saying which limit and
// which file system, while its other cases still run.

#include <cstddef>
#include <string>

namespace sorvel::test {

// Why a link whose target is `length` bytes cannot be made in `folder` (empty when it
// can): the file system's type and the error it gave.
std::string linkTargetRefusal(const std::string& folder, std::size_t length);

// The type of the file system `path` lies on, as the mount table names it ("xfs");
// "unknown" where the table does not say.
std::string fileSystemTypeOf(const std::string& path);

} // namespace sorvel::test
