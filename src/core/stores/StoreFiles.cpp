/*
 * Reads store files under the checks of a FilePolicy and replaces them through a temporary file in
 * the same folder. A save calls prepareWrite first, which creates the folder and proves that an
 * existing file is readable, then encode, then writeAtomically, which expects the folder to exist.
 * System call failures on the store's file are caught at the outer functions and rethrown as read
 * or write failures that name it, so the inner helpers throw SystemCallError freely.
 */
#include <cerrno>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/UUID.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/LocalFiles.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/stores/StoreFiles.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::StoreFiles {

namespace {

constexpr mode_t privateFolderMode = S_IRWXU;
constexpr mode_t privateFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t defaultFolderMode = S_IRWXU | S_IRWXG | S_IRWXO; // reduced by the umask

// The path of an existing store file after the policy's checks, read through one
// descriptor that must still be the file that was examined.
std::string readExamined(const FilePolicy& policy, const URL& file) {
    policy.ancestors(file);
    const FileIdentity identity = policy.identity(file);
    if (identity.kind != FileKind::file) {
        throw CoreError::unsafe(std::string(texts::storeNotFile) + file.path());
    }
    const UniqueFd fd = LocalFiles::openForReading(file.path());
    const platform::FileStatus opened = platform::statusOf(fd);
    // The path was examined before it was opened, so another file may have taken its place in
    // between. Device and inode together identify a file: if inode 10 was examined and inode 11
    // was opened, the content is refused although both are regular files.
    if (!S_ISREG(opened.mode) || opened.device != identity.device || opened.inode != identity.inode) {
        throw CoreError::unsafe(std::string(texts::fileChanged));
    }
    return LocalFiles::readAll(fd, file.path());
}

// The same, its failed calls, a file too large for memory among them, told as the
// file's read failure.
std::string readChecked(const FilePolicy& policy, const URL& file) {
    try {
        return readExamined(policy, file);
    } catch (const platform::SystemCallError& error) {
        throw StoreTexts::readFailure(file.path(), error);
    } catch (const std::bad_alloc&) {
        throw StoreTexts::readFailure(file.path(), ENOMEM);
    }
}

// For /home/u/data the path grows from /home over /home/u to /home/u/data, and only the last is
// created with 0700. An existing component is skipped whatever it is; prepareWrite validates the
// folder before and after this call.
void createFolders(const URL& folder) {
    const std::vector<std::string> components = PathSpelling::lexicalComponents(folder);
    std::string path;
    for (std::size_t index = 1; index < components.size(); ++index) {
        path += "/" + components[index];
        if (LocalFiles::statusIfPresent(path)) {
            continue;
        }
        const bool isDataFolder = index + 1 == components.size();
        try {
            platform::makeDirectory(path, isDataFolder ? privateFolderMode : defaultFolderMode);
        } catch (const platform::SystemCallError& error) {
            // Another process may create the folder between the status check and this call, which
            // serves just as well.
            if (error.code() != EEXIST) {
                throw;
            }
        }
    }
}

// Removes the temporary file unless it was renamed into place.
class TemporaryEntry {
public:
    // Keeps a reference to the folder's descriptor, which must outlive this object. In replaceFile
    // the descriptor is declared first and therefore closed last.
    TemporaryEntry(const UniqueFd& folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;
    ~TemporaryEntry() {
        if (m_committed) {
            return;
        }
        try {
            platform::unlinkAt(m_folder.get(), m_name, 0);
        } catch (const platform::SystemCallError&) {
            // The write already failed with its own error; a leftover temporary file
            // only takes a name the next write does not use.
        }
    }
    void commit() noexcept { m_committed = true; }

private:
    const UniqueFd& m_folder;
    std::string m_name;
    bool m_committed = false;
};

void writeAll(const UniqueFd& fd, std::string_view bytes, const std::string& label) {
    // One write may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the
    // remaining 6. A count of zero is turned into EIO, since it would otherwise repeat without
    // end.
    while (!bytes.empty()) {
        const std::size_t count = platform::writeSome(fd.get(), bytes);
        if (count == 0) {
            throw platform::SystemCallError("write", EIO, label);
        }
        bytes.remove_prefix(count);
    }
}

std::string temporaryNameOf(const std::string& finalName, const std::string& uuid) {
    return "." + finalName + "." + uuid + ".tmp";
}

} // namespace

std::optional<std::string> read(const FilePolicy& policy, const URL& folder, std::string_view name) {
    // The folder is judged even when the file turns out to be missing, so no value means an absent
    // file in an acceptable folder.
    policy.validateCreation(folder);
    const URL file = folder.appendingPathComponent(name);
    if (!policy.exists(file)) {
        return std::nullopt;
    }
    return readChecked(policy, file);
}

void removeStaleTemporaries(const UniqueFd& folder, std::string_view prefix, std::string_view suffix) {
    constexpr std::size_t uuidLength = 36;
    // The exact length keeps prefix, UUID and suffix from overlapping and makes the substr below
    // valid. For history.json the prefix has 14 characters and the suffix 4, so only names of 54
    // characters are considered.
    const auto isTemporary = [&](std::string_view entry) {
        if (!entry.starts_with(prefix) || !entry.ends_with(suffix) ||
            entry.size() != prefix.size() + uuidLength + suffix.size()) {
            return false;
        }
        const std::string_view uuid = entry.substr(prefix.size(), uuidLength);
        const auto parsed = UUID::parse(uuid);
        // The parsed UUID must give back the same text, so a spelling that string() would not
        // produce is left alone, as no save here writes it.
        return parsed && parsed->string() == uuid;
    };
    // Names are collected first and removed after the stream is closed, because changing a
    // directory while listing it leaves open which entries the listing returns.
    std::vector<std::string> stale;
    {
        platform::DirectoryStream stream = platform::DirectoryStream::over(folder.get());
        while (const auto entry = stream.next()) {
            if (isTemporary(*entry)) {
                stale.emplace_back(*entry);
            }
        }
    }
    for (const std::string& entry : stale) {
        try {
            const platform::FileStatus status = platform::statusAt(folder, entry);
            if (S_ISREG(status.mode) && status.uid == ::getuid() && status.links == 1) {
                platform::unlinkAt(folder.get(), entry, 0);
            }
        } catch (const platform::SystemCallError&) {
            // Gone meanwhile: it only took a name.
        }
    }
}

Json parse(const std::string& bytes, const URL& folder, std::string_view name) {
    try {
        return json::parse(bytes);
    } catch (const std::bad_alloc&) {
        throw StoreTexts::readFailure(folder.appendingPathComponent(name).path(), ENOMEM);
    }
}

void prepareWrite(const FilePolicy& policy, const URL& folder, std::string_view name) {
    const URL file = folder.appendingPathComponent(name);
    policy.validateCreation(folder);
    try {
        createFolders(folder);
    } catch (const platform::SystemCallError& error) {
        throw StoreTexts::writeFailure(file.path(), error);
    }
    // Checked again because the folder may only now exist, and its parents may have changed while
    // it was being created.
    policy.validateCreation(folder);
    if (policy.exists(file)) {
        // Only whether it can be read matters: a file that cannot be read is never
        // replaced.
        static_cast<void>(readChecked(policy, file));
    }
}

std::string encode(const Json& document) {
    try {
        // The serializer throws on text that is not valid UTF-8; its technical message is replaced
        // with one meant for the user.
        return json::serialize(document);
    } catch (const nlohmann::json::exception&) {
        throw Error("Данные содержат недопустимый текст и не могут быть сохранены");
    }
}

namespace {

void replaceFile(const URL& folder, std::string_view name, std::string_view bytes) {
    const std::string folderPath = folder.path();
    // The temporary file, the rename and the clean-up all work relative to this one descriptor, so
    // they stay in the same folder even if its path is changed meanwhile.
    const UniqueFd folderFd = platform::openPath(folderPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);

    const std::string finalName(name);
    removeStaleTemporaries(folderFd, "." + finalName + ".", ".tmp");
    const std::string temporaryName = temporaryNameOf(finalName, UUID::random().string());
    const std::string temporaryPath = folderPath + "/" + temporaryName;
    UniqueFd file(platform::retryOnInterrupt([&] {
        // O_EXCL makes the call fail if the name is already taken, so an existing file is never
        // opened and overwritten here.
        return ::openat(folderFd.get(), temporaryName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateFileMode);
    }));
    if (!file) {
        throw platform::SystemCallError("open", errno, temporaryPath);
    }
    TemporaryEntry temporary(folderFd, temporaryName);
    // The umask may only have narrowed the mode; set it exactly.
    if (::fchmod(file.get(), privateFileMode) != 0) {
        throw platform::SystemCallError("fchmod", errno, temporaryPath);
    }
    writeAll(file, bytes, temporaryPath);
    // The content must reach the disk before the rename does; otherwise a crash could leave the
    // final name on an incomplete file.
    platform::synchronize(file.get());
    file.reset();
    platform::renameAt(folderFd.get(), temporaryName, folderFd.get(), finalName);
    // The temporary name is gone after the rename, so the destructor must not try to remove it,
    // even if the folder's synchronization below throws.
    temporary.commit();
    platform::synchronize(folderFd.get());
}

} // namespace

void writeAtomically(const URL& folder, std::string_view name, std::string_view bytes) {
    try {
        replaceFile(folder, name, bytes);
    } catch (const platform::SystemCallError& error) {
        throw StoreTexts::writeFailure(folder.appendingPathComponent(name).path(), error);
    }
}

} // namespace sorvel::StoreFiles
