#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <app/ui/SettingsFileGuard.hpp>
#include <platform/ErrnoText.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {
namespace {

// Below a character device no file can ever exist or be made: QSettings over this
// name reads nothing, and its writes fail without touching the disk while the values
// stay in memory.
const QString unreachableFile = QStringLiteral("/dev/null/Sorvel.ini");

} // namespace

std::optional<std::string> settingsFileRefusal(const std::string& path) {
    const std::string named = "файл «" + path + "»";
    platform::FileStatus status;
    try {
        status = platform::statusAt(AT_FDCWD, path);
    } catch (const platform::SystemCallError& error) {
        if (error.code() == ENOENT) {
            return std::nullopt;
        }
        return named + " не удалось проверить: " + platform::errnoText(error.code());
    }
    if (S_ISLNK(status.mode)) {
        return named + " является символической ссылкой";
    }
    if (!S_ISREG(status.mode)) {
        return named + " не является обычным файлом";
    }
    if (status.uid != ::getuid()) {
        return named + " принадлежит другому пользователю";
    }
    if (status.links != 1) {
        return "у файла «" + path + "» есть другие жёсткие ссылки";
    }
    if (status.size > settingsFileByteLimit) {
        return named + " больше 1\u00A0МБ";
    }
    return std::nullopt;
}

std::string settingsNotice(const std::string& refusal) {
    return "Настройки действуют только до закрытия программы: " + refusal + ".";
}

GuardedSettings openGuardedSettings(const QString& path) {
    std::optional<std::string> refusal = settingsFileRefusal(path.toStdString());
    const QString& file = refusal ? unreachableFile : path;
    return {std::make_unique<QSettings>(file, QSettings::IniFormat), std::move(refusal)};
}

} // namespace sorvel
