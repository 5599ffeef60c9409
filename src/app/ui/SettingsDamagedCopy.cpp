#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <app/ui/SettingsDamagedCopy.hpp>
#include <app/ui/SettingsFileGuard.hpp>
#include <app/ui/SettingsFileText.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/ErrnoText.hpp>
#include <platform/ExclusiveRename.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {
namespace {

constexpr int damagedCopyCandidates = 9;

// The file `name` of the folder, opened without following a link and without
// waiting on a FIFO, and read whole; none when it is missing. It must still be what
// the guard found: a regular file of the user within the settings' bound.
std::optional<std::string> readSettingsFile(const UniqueFd& folder, const std::string& name,
                                            const std::string& shown) {
    UniqueFd file;
    try {
        file = platform::openAt(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    } catch (const platform::SystemCallError& error) {
        if (error.code() == ENOENT) {
            return std::nullopt;
        }
        if (error.code() == ELOOP) {
            throw StoreError(StoreTexts::changed(shown), EAGAIN);
        }
        throw StoreTexts::readFailure(shown, error);
    }
    try {
        const platform::FileStatus status = platform::statusOf(file);
        if (!S_ISREG(status.mode) || status.uid != ::getuid() || status.size > settingsFileByteLimit) {
            throw StoreError(StoreTexts::changed(shown), EAGAIN);
        }
        std::string bytes = platform::readUpTo(file.get(), static_cast<std::size_t>(settingsFileByteLimit));
        if (bytes.size() > static_cast<std::size_t>(settingsFileByteLimit)) {
            throw StoreError(StoreTexts::tooLarge(shown, "1\u00A0МБ"), EFBIG);
        }
        return bytes;
    } catch (const platform::SystemCallError& error) {
        throw StoreTexts::readFailure(shown, error);
    }
}

} // namespace

std::optional<std::string> setDamagedSettingsAside(const std::string& path, const std::string& shown) {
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
        if (error.code() == ENOENT) {
            return std::nullopt;
        }
        throw StoreTexts::readFailure(shown, error);
    }
    const std::optional<std::string> bytes = readSettingsFile(folder, name, shown);
    if (!bytes || isWholeSettingsText(*bytes)) {
        return std::nullopt;
    }
    const auto copyName = [&](int candidate) {
        return name + std::string(damagedSettingsSuffix) +
               (candidate == 1 ? std::string() : "-" + std::to_string(candidate));
    };
    for (int candidate = 1; candidate <= damagedCopyCandidates; ++candidate) {
        const std::string aside = copyName(candidate);
        try {
            platform::renameExclusive(folder.get(), name, folder.get(), aside);
        } catch (const platform::SystemCallError& error) {
            if (error.code() == EEXIST) {
                continue;
            }
            if (error.code() == ENOENT) {
                throw StoreError(StoreTexts::changed(shown), EAGAIN);
            }
            throw refusal(error.code());
        }
        try {
            // So that a crash keeps the move, and with it the settings' fresh start.
            platform::synchronize(folder.get());
        } catch (const platform::SystemCallError&) {
            // The rename stands all the same; at worst a crash brings the file back,
            // and the next start sets it aside again.
        }
        return aside;
    }
    // Every name is held by an earlier copy or by what else the user keeps there, none
    // of which may be replaced: the user is told which names to free.
    throw StoreError("Файл «" + shown + "» повреждён, а его копию сохранить не удалось: имена от «" +
                         copyName(1) + "» до «" + copyName(damagedCopyCandidates) + "» уже заняты",
                     EEXIST);
}

} // namespace sorvel
