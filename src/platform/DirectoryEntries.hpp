#pragma once

// The entries of an open folder, read with getdents64 straight from the caller's
// descriptor into a buffer the caller keeps, so that listing many folders costs no
// duplicate descriptor, no directory stream and no fresh buffer per folder. The
// descriptor is set back to its start first, so a second listing of one folder sees
// every entry again; it stays open and belongs to the caller. Entry names are the raw
// bytes the kernel returns; "." and ".." are returned like any other entry.
//
// Throws SystemCallError("lseek" | "getdents64", errno, "").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvel::platform {

class DirectoryEntries {
public:
    // Rewinds `directoryFd`; `buffer` is grown to at least `minimumBufferSize` and is
    // used until the last entry has been read.
    DirectoryEntries(int directoryFd, std::vector<char>& buffer);

    // One entry as the kernel lists it: the raw name (valid until the next call),
    // the inode number and the type (DT_REG, DT_DIR, ...; DT_UNKNOWN where the file
    // system does not say).
    struct Record {
        std::string_view name;
        std::uint64_t inode = 0;
        unsigned char type = 0;
    };

    // The next entry's name, valid until the next call; none at the end.
    std::optional<std::string_view> next();
    std::optional<Record> nextRecord();

    static constexpr std::size_t minimumBufferSize = 32'768;

private:
    int m_fd;
    std::vector<char>& m_buffer;
    std::size_t m_offset = 0;
    std::size_t m_filled = 0;
};

} // namespace sorvel::platform
