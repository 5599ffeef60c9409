#pragma once

// A short text kept on a file system object beside its contents: a user extended
// attribute, read and written through a descriptor, so that it is the held object's
// own, whatever its name leads to meanwhile. It adds no entry to a folder.
//
// Not every file system keeps them, and one that does may have no room left: the
// writer says whether the text was kept, and a reader takes a missing text, a file
// system without them and a text longer than it asks for alike as no text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::platform {

// Whether `value` is now the attribute `name` of the object `fd` holds.
bool keepAttribute(int fd, const std::string& name, std::string_view value) noexcept;

// The attribute `name` of the object `fd` holds, when it has one of at most `limit`
// bytes.
std::optional<std::string> keptAttribute(int fd, const std::string& name, std::size_t limit);

} // namespace sorvel::platform
