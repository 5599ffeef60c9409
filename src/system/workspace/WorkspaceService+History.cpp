#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/stores/StoreError.hpp>
#include <core/stores/StoreFiles.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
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

// What the history file must be: a regular file of the user with one link, within
// the size limit.
StoreTexts::EntryRule historyFileRule() {
    return {.owner = ::getuid(),
            .maximumBytes = WorkspaceService::maximumHistoryBytes,
            .maximumWords = "2\u00A0000\u00A0000\u00A0байт"};
}

// Its folder: the user's, writable by no one else.
StoreTexts::EntryRule historyFolderRule() {
    return {.folder = true, .owner = ::getuid(), .othersMayNot = S_IWGRP | S_IWOTH};
}

// A refusal of what is found in the history's place: the number the callers know it
// by (EACCES), and in words what was found.
StoreError historyRefusal(std::string text) {
    return StoreError(std::move(text), EACCES);
}

// The open file or folder at `path` is what `rule` asks, or the refusal says what it is.
void requireHistoryEntry(const UniqueFd& opened, const std::string& path, const StoreTexts::EntryRule& rule) {
    platform::FileStatus status;
    try {
        status = platform::statusOf(opened);
    } catch (const platform::SystemCallError& error) {
        throw historyRefusal(StoreTexts::unexaminable(path, rule, error.code()));
    }
    if (auto refusal = StoreTexts::entryRefusal(path, status, rule)) {
        throw historyRefusal(std::move(*refusal));
    }
}

// The file could not be opened: what its name shows, a link above all, else the
// open's own cause.
StoreError unopenable(int folder, const std::string& path, int code) {
    std::optional<platform::FileStatus> shown;
    try {
        shown = platform::statusAtIfPresent(folder, std::string(historyName));
    } catch (const platform::SystemCallError&) {
        // The open's own cause says it.
    }
    if (shown) {
        if (auto refusal = StoreTexts::entryRefusal(path, *shown, historyFileRule())) {
            return historyRefusal(std::move(*refusal));
        }
    }
    return StoreError(StoreTexts::readFailure(path, code).description(), EACCES);
}

// The history's folder could not be opened (or made): a link on its way when there
// is one, else the file's read or write failure; the folder's errno stays the code.
StoreError folderFailure(const URL& folder, const std::string& path, int code, bool writing) {
    if (code == ENOTDIR || code == ELOOP) {
        if (auto link = StoreTexts::linkOnPath(folder.path(), historyFolderRule())) {
            return StoreError(std::move(*link), code);
        }
    }
    return writing ? StoreTexts::writeFailure(path, code) : StoreTexts::readFailure(path, code);
}

// A write step that failed: its own errno, so that a full disk or a used-up quota
// reads as such; EIO when the call gave none.
StoreError historyWriteFailure(const std::string& path) {
    return StoreTexts::writeFailure(path, errno != 0 ? errno : EIO);
}

void writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        errno = 0;
        const ssize_t written =
            platform::retryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (written < 0) {
            throw historyWriteFailure(path);
        }
        if (written == 0) {
            throw StoreTexts::writeFailure(path, EIO);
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
    const std::string path = m_historyDirectory.appendingPathComponent(historyName).path();
    UniqueFd folder;
    try {
        folder = workspaceFolders::openDirectory(m_historyDirectory, false);
    } catch (const platform::PosixError& error) {
        if (error.code() == ENOENT) {
            return {};
        }
        throw folderFailure(m_historyDirectory, path, error.code(), false);
    }
    const UniqueFd file(platform::retryOnInterrupt([&] {
        return ::openat(folder.get(), historyName.data(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!file) {
        const int code = errno;
        if (code == ENOENT) {
            return {};
        }
        throw unopenable(folder.get(), path, code);
    }
    requireHistoryEntry(file, path, historyFileRule());
    std::string data;
    char chunk[chunkBytes];
    for (;;) {
        const ssize_t count =
            platform::retryOnInterrupt([&] { return ::read(file.get(), chunk, sizeof chunk); });
        if (count < 0) {
            throw StoreTexts::readFailure(path, EIO);
        }
        if (count == 0) {
            break;
        }
        data.append(chunk, static_cast<std::size_t>(count));
        if (data.size() > maximumHistoryBytes) {
            throw StoreError(StoreTexts::tooLarge(path, historyFileRule().maximumWords), EFBIG);
        }
    }
    return StoreTexts::decoding(path, [&] { return decodeMaintenanceHistory(data); });
}

void WorkspaceService::saveHistoryLocked(const std::unique_lock<std::mutex>& /*lock*/,
                                         const std::vector<MaintenanceResult>& results) const {
    const std::string path = m_historyDirectory.appendingPathComponent(historyName).path();
    UniqueFd folder;
    try {
        folder = workspaceFolders::openDirectory(m_historyDirectory, true);
    } catch (const platform::PosixError& error) {
        throw folderFailure(m_historyDirectory, path, error.code(), true);
    }
    requireHistoryEntry(folder, m_historyDirectory.path(), historyFolderRule());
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
        throw historyWriteFailure(path);
    }
    TemporaryHistory temporary(folder.get(), temporaryName, std::move(created));
    const std::string data = encodeMaintenanceHistory(results);
    if (data.size() > maximumHistoryBytes) {
        throw StoreError(StoreTexts::wouldBeTooLarge(path, historyFileRule().maximumWords), EFBIG);
    }
    writeAll(temporary.fd(), data, path);
    if (::fsync(temporary.fd()) != 0) {
        throw historyWriteFailure(path);
    }
    if (::renameat(folder.get(), temporaryName.c_str(), folder.get(), historyName.data()) != 0) {
        throw historyWriteFailure(path);
    }
    temporary.commit();
    // The rename lives in the folder: without this a crash could bring back the
    // old history.
    if (::fsync(folder.get()) != 0) {
        throw historyWriteFailure(path);
    }
}

} // namespace sorvel
