#include <cerrno>

#include <sys/statvfs.h>

#include <app/ui/SettingsFileGuard.hpp>
#include <app/ui/SettingsSave.hpp>
#include <core/stores/StoreTexts.hpp>

namespace sorvel {
namespace {

// Whether the nearest existing folder of `path` lies on a file system with no block
// or no inode left for an ordinary user.
bool noRoomFor(std::string path) {
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash == std::string::npos ? 0 : slash);
        struct statvfs status {};
        if (::statvfs(path.c_str(), &status) == 0) {
            return status.f_bavail == 0 || status.f_favail == 0;
        }
        if (path == "/" || errno != ENOENT) {
            return false;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> saveSetting(QSettings& settings, const QString& key, const QVariant& value) {
    settings.setValue(key, value);
    QSettings writer(settings.fileName(), settings.format());
    writer.sync();
    if (writer.status() == QSettings::NoError) {
        return std::nullopt;
    }
    const std::string path = settings.fileName().toStdString();
    const QVariant shownPath = settings.property(shownSettingsPathProperty);
    const std::string shown = shownPath.isValid() ? shownPath.toString().toStdString() : path;
    if (noRoomFor(path)) {
        return StoreTexts::writeFailure(shown, ENOSPC).description();
    }
    return "Файл «" + shown + "» не записан";
}

} // namespace sorvel
