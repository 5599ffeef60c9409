#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/stores/StoreFiles.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/PosixError.hpp>
#include <platform/SystemCall.hpp>
#include <system/workspace/WorkspaceService+Folders.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {

namespace {

constexpr std::string_view historyName = "maintenance.json";
constexpr std::string_view temporaryPrefix = ".maintenance-";
constexpr std::size_t chunkBytes = 8'192;

// Removes the temporary file unless it was renamed into place; the old history
// stays as it was.
class TemporaryHistory {
public:
    TemporaryHistory(int folder, std::string name, UniqueFd file)
        : m_folder(folder), m_name(std::move(name)), m_file(std::move(file)) {}
    TemporaryHistory(const TemporaryHistory&) = delete;
    TemporaryHistory& operator=(const TemporaryHistory&) = delete;
    ~TemporaryHistory() {
        m_file.reset();
        if (!m_committed) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
        }
    }

    int fd() const noexcept { return m_file.get(); }
    const std::string& name() const noexcept { return m_name; }
    void commit() noexcept { m_committed = true; }

private:
    int m_folder;
    std::string m_name;
    UniqueFd m_file;
    bool m_committed = false;
};

// The error of a failed write step: its own errno, so that a full disk or a used-up
// quota reads as such; EIO when the call gave none.
platform::PosixError writeFailure() {
    return platform::PosixError(errno != 0 ? errno : EIO);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        errno = 0;
        const ssize_t written =
            platform::retryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (written < 0) {
            throw writeFailure();
        }
        if (written == 0) {
            throw platform::PosixError(EIO);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

std::vector<MaintenanceResult> WorkspaceService::loadMaintenanceHistory() {
    std::unique_lock history(m_historyMutex);
    return loadHistoryLocked(history);
}

std::vector<MaintenanceResult>
WorkspaceService::loadHistoryLocked(const std::unique_lock<std::mutex>& /*lock*/) const {
    UniqueFd folder;
    try {
        folder = workspaceFolders::openDirectory(m_historyDirectory, false);
    } catch (const platform::PosixError& error) {
        if (error.code() == ENOENT) {
            return {};
        }
        throw;
    }
    const UniqueFd file(platform::retryOnInterrupt([&] {
        return ::openat(folder.get(), historyName.data(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!file) {
        if (errno == ENOENT) {
            return {};
        }
        throw platform::PosixError(EACCES);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid() ||
        status.st_nlink != 1 || static_cast<std::uint64_t>(status.st_size) > maximumHistoryBytes) {
        throw platform::PosixError(EACCES);
    }
    std::string data;
    char chunk[chunkBytes];
    for (;;) {
        const ssize_t count =
            platform::retryOnInterrupt([&] { return ::read(file.get(), chunk, sizeof chunk); });
        if (count < 0) {
            throw platform::PosixError(EIO);
        }
        if (count == 0) {
            break;
        }
        data.append(chunk, static_cast<std::size_t>(count));
        if (data.size() > maximumHistoryBytes) {
            throw platform::PosixError(EFBIG);
        }
    }
    return decodeMaintenanceHistory(data);
}

void WorkspaceService::saveHistoryLocked(const std::unique_lock<std::mutex>& /*lock*/,
                                         const std::vector<MaintenanceResult>& results) const {
    const UniqueFd folder = workspaceFolders::openDirectory(m_historyDirectory, true);
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0 || status.st_uid != ::getuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw platform::PosixError(EACCES);
    }
    // A save killed between creating its temporary file and the rename left that
    // file behind; nothing else would ever remove it.
    try {
        StoreFiles::removeStaleTemporaries(folder, temporaryPrefix, "");
    } catch (const Error&) {
        // A folder that cannot be listed still takes the new history.
    }
    const std::string temporaryName = std::string(temporaryPrefix) + UUID::random().string();
    UniqueFd created(platform::retryOnInterrupt([&] {
        return ::openat(folder.get(), temporaryName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    }));
    if (!created) {
        throw writeFailure();
    }
    TemporaryHistory temporary(folder.get(), temporaryName, std::move(created));
    const std::string data = encodeMaintenanceHistory(results);
    if (data.size() > maximumHistoryBytes) {
        throw platform::PosixError(EFBIG);
    }
    writeAll(temporary.fd(), data);
    if (::fsync(temporary.fd()) != 0) {
        throw writeFailure();
    }
    if (::renameat(folder.get(), temporaryName.c_str(), folder.get(), historyName.data()) != 0) {
        throw writeFailure();
    }
    temporary.commit();
    // The rename lives in the folder: without this a crash could bring back the
    // old history.
    if (::fsync(folder.get()) != 0) {
        throw writeFailure();
    }
}

} // namespace sorvel
