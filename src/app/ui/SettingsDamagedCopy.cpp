#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <app/ui/SettingsDamagedCopy.hpp>
#include <app/ui/SettingsFileGuard.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/ErrnoText.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {
namespace {

constexpr int damagedCopyCandidates = 9;

// The bytes of a regular file of the user with at most the settings' bound, opened
// without following a link and without waiting on a FIFO; none for anything else.
std::optional<std::string> settingsBytes(const UniqueFd& folder, const std::string& name) {
    try {
        const UniqueFd file = platform::openAt(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        const platform::FileStatus status = platform::statusOf(file);
        if (!S_ISREG(status.mode) || status.uid != ::getuid() || status.size > settingsFileByteLimit) {
            return std::nullopt;
        }
        std::string bytes = platform::readUpTo(file.get(), static_cast<std::size_t>(settingsFileByteLimit));
        if (bytes.size() > static_cast<std::size_t>(settingsFileByteLimit)) {
            return std::nullopt;
        }
        return bytes;
    } catch (const platform::SystemCallError&) {
        return std::nullopt;
    }
}

// Writes `bytes` into the new file `name` of the folder, which must not exist yet.
// False when the name is taken; a failed write takes its own file away again.
bool writeNewCopy(const UniqueFd& folder, const std::string& name, const std::string& bytes) {
    UniqueFd file;
    try {
        file = platform::openAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    } catch (const platform::SystemCallError& error) {
        if (error.code() == EEXIST) {
            return false;
        }
        throw;
    }
    try {
        if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) {
            throw platform::SystemCallError("fchmod", errno, name);
        }
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const std::size_t written = platform::writeSome(file.get(), rest);
            if (written == 0) {
                throw platform::SystemCallError("write", EIO, name);
            }
            rest.remove_prefix(written);
        }
        platform::synchronize(file.get());
    } catch (const platform::SystemCallError&) {
        ::unlinkat(folder.get(), name.c_str(), 0);
        throw;
    }
    return true;
}

} // namespace

std::optional<std::string> keepDamagedSettings(const std::string& path, const std::string& shown) {
    const std::string::size_type slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const auto refusal = [&](int code) {
        return StoreError("Файл «" + shown +
                              "» повреждён, а его копию сохранить не удалось: " + platform::errnoText(code),
                          code);
    };
    UniqueFd folder;
    try {
        folder = platform::openPath(slash == 0 ? std::string("/") : path.substr(0, slash),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    } catch (const platform::SystemCallError& error) {
        throw refusal(error.code());
    }
    const std::optional<std::string> bytes = settingsBytes(folder, name);
    if (!bytes) {
        // The guard found a plain file of the user a moment ago.
        throw StoreError(StoreTexts::changed(shown), EAGAIN);
    }
    for (int candidate = 1; candidate <= damagedCopyCandidates; ++candidate) {
        const std::string copyName = name + std::string(damagedSettingsSuffix) +
                                     (candidate == 1 ? std::string() : "-" + std::to_string(candidate));
        try {
            if (writeNewCopy(folder, copyName, *bytes)) {
                return copyName;
            }
        } catch (const platform::SystemCallError& error) {
            throw refusal(error.code());
        }
        if (settingsBytes(folder, copyName) == bytes) {
            return std::nullopt;
        }
    }
    throw refusal(EEXIST);
}

} // namespace sorvel
