#pragma once

// A directory stream over an open folder. The stream reads through its own
// duplicate of the caller's descriptor, so the caller's descriptor is never closed
// or moved, and it starts rewound, so a second listing of one folder sees every
// entry again. Entry names are the raw bytes the kernel returns; "." and ".." are
// returned like any other entry.
//
// Throws SystemCallError("dup" | "fdopendir" | "readdir", errno, "").

#include <memory>
#include <optional>
#include <string_view>

#include <dirent.h>

namespace sorvel::platform {

struct CloseDirectory {
    void operator()(DIR* stream) const noexcept;
};

using UniqueDirectory = std::unique_ptr<DIR, CloseDirectory>;

class DirectoryStream {
public:
    // Duplicates `directoryFd`, opens a stream on the duplicate and rewinds it. When
    // fdopendir fails the duplicate is closed.
    static DirectoryStream over(int directoryFd);

    // The next entry's name, valid until the next call; none at the end. errno is
    // cleared before the read so that the end is told from a failure.
    std::optional<std::string_view> next();

    void rewind() noexcept;

private:
    explicit DirectoryStream(UniqueDirectory stream) : m_stream(std::move(stream)) {}
    UniqueDirectory m_stream;
};

} // namespace sorvel::platform
