/*
 * Hands out folder entries one by one from batches that getdents64 writes into the borrowed
 * buffer. nextRecord asks for a new batch once m_offset reaches m_filled and otherwise steps on by
 * the record's own length. next is the same step reduced to the name, so both share one position.
 * Names are views into the buffer, which the next batch overwrites.
 */
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include <platform/DirectoryEntries.hpp>
#include <platform/Error.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

DirectoryEntries::DirectoryEntries(int directoryFd, std::vector<char>& buffer)
    : m_fd(directoryFd), m_buffer(buffer) {
    if (m_buffer.size() < minimumBufferSize) {
        m_buffer.resize(minimumBufferSize);
    }
    // The position belongs to the open file description, so duplicates of this descriptor are
    // rewound with it.
    if (::lseek(m_fd, 0, SEEK_SET) < 0) {
        throw SystemCallError("lseek", errno, std::string());
    }
}

std::optional<std::string_view> DirectoryEntries::next() {
    const std::optional<Record> record = nextRecord();
    if (!record) {
        return std::nullopt;
    }
    return record->name;
}

std::optional<DirectoryEntries::Record> DirectoryEntries::nextRecord() {
    if (m_offset >= m_filled) {
        const ssize_t read =
            retryOnInterrupt([&] { return ::getdents64(m_fd, m_buffer.data(), m_buffer.size()); });
        if (read < 0) {
            // A removed folder reads ENOENT: it holds nothing, and the C library's
            // readdir treats it as the end as well.
            if (errno == ENOENT) {
                return std::nullopt;
            }
            throw SystemCallError("getdents64", errno, std::string());
        }
        if (read == 0) {
            return std::nullopt;
        }
        m_offset = 0;
        m_filled = static_cast<std::size_t>(read);
    }
    // The records are packed by the kernel; d_name ends with a NUL inside d_reclen.
    dirent64 entry;
    // Only the fixed header is copied: a record is usually shorter than a whole dirent64, and a
    // full copy could run past the buffer.
    std::memcpy(&entry, m_buffer.data() + m_offset, offsetof(dirent64, d_name));
    if (entry.d_reclen <= offsetof(dirent64, d_name) || m_offset + entry.d_reclen > m_filled) {
        throw SystemCallError("getdents64", EIO, std::string());
    }
    const char* name = m_buffer.data() + m_offset + offsetof(dirent64, d_name);
    const std::size_t room = entry.d_reclen - offsetof(dirent64, d_name);
    m_offset += entry.d_reclen;
    return Record{std::string_view(name, ::strnlen(name, room)), entry.d_ino, entry.d_type};
}

} // namespace sorvel::platform
