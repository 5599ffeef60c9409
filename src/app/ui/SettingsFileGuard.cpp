/*
 * Decides whether the settings file may be used and opens QSettings accordingly.
 * openGuardedSettings() examines the entry, has a damaged file moved aside, and only then makes
 * the QSettings, over the real path or, after a refusal, over one that can never be written. The
 * refusal or notice travels with the result, and windowNotice() turns it into the text to show.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <app/ui/QtText.hpp>
#include <app/ui/SettingsDamagedCopy.hpp>
#include <app/ui/SettingsFileGuard.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {
namespace {

// Below a character device no file can ever exist or be made: QSettings over this
// name reads nothing, and its writes fail without touching the disk while the values
// stay in memory.
const QString unreachableFile = QStringLiteral("/dev/null/Sorvel.ini");

StoreTexts::EntryRule settingsFileRule() {
    return {.owner = ::getuid(),
            .maximumBytes = static_cast<std::uint64_t>(settingsFileByteLimit),
            .maximumWords = "1\u00A0МБ"};
}

} // namespace

std::string shownSettingsPath(const std::string& path, const std::optional<URL>& home) {
    if (!home) {
        return path;
    }
    std::string folder = home->path();
    // With home "/home/u/", "/home/u/.config/Sorvel.ini" becomes "~/.config/Sorvel.ini". The slash
    // added for the comparison keeps "/home/u2" from matching, and a home of "/" shortens nothing.
    while (folder.size() > 1 && folder.ends_with('/')) {
        folder.pop_back();
    }
    if (folder.size() > 1 && path.starts_with(folder + "/")) {
        return "~" + path.substr(folder.size());
    }
    return path;
}

std::optional<std::string> settingsFileRefusal(const std::string& path, const std::string& shown) {
    platform::FileStatus status;
    try {
        status = platform::statusAt(AT_FDCWD, path);
    } catch (const platform::SystemCallError& error) {
        // No file yet is no refusal: QSettings can start empty and create it.
        if (error.code() == ENOENT) {
            return std::nullopt;
        }
        return StoreTexts::unexaminable(shown, settingsFileRule(), error.code());
    }
    return StoreTexts::entryRefusal(shown, status, settingsFileRule());
}

std::string settingsNotice(const std::string& refusal) {
    return refusal + ". Настройки действуют только до закрытия программы.";
}

std::string damagedSettingsNotice(const std::string& shown, const std::string& aside) {
    return "Файл «" + shown + "» повреждён: он сохранён рядом как «" + aside + "», а настройки сброшены.";
}

std::optional<std::string> windowNotice(const GuardedSettings& settings) {
    // At most one of the two is set by openGuardedSettings(): a notice needs a successful move, a
    // refusal means there was none.
    if (settings.notice) {
        return settings.notice;
    }
    if (settings.refusal) {
        return settingsNotice(*settings.refusal);
    }
    return std::nullopt;
}

GuardedSettings openGuardedSettings(const QString& path, const std::optional<URL>& home) {
    const std::string file = path.toStdString();
    const std::string shown = shownSettingsPath(file, home);
    GuardedSettings guarded{nullptr, settingsFileRefusal(file, shown), std::nullopt};
    // Must come before the QSettings below, which would otherwise read the damaged text. A file
    // already refused is not opened or moved.
    if (!guarded.refusal) {
        try {
            if (const std::optional<std::string> aside = setDamagedSettingsAside(file, shown)) {
                guarded.notice = damagedSettingsNotice(shown, *aside);
            }
        } catch (const StoreError& error) {
            // A failed move counts as a refusal too, so the settings' later writes cannot replace
            // the file left in place.
            guarded.refusal = error.description();
        }
    }
    guarded.settings =
        std::make_unique<QSettings>(guarded.refusal ? unreachableFile : path, QSettings::IniFormat);
    guarded.settings->setProperty(shownSettingsPathProperty, qText(shown));
    // Set only after a refusal, so a reader of the property finds an invalid QVariant when the
    // settings are kept on disk.
    if (guarded.refusal) {
        guarded.settings->setProperty(settingsRefusalProperty, qText(*guarded.refusal));
    }
    return guarded;
}

} // namespace sorvel
