#include <cerrno>

#include <sys/statvfs.h>

#include <app/ui/SettingsSave.hpp>
#include <platform/ErrnoText.hpp>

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
    std::string refusal = "не удалось записать файл «" + path + "»";
    if (noRoomFor(path)) {
        refusal += ": " + platform::errnoText(ENOSPC);
    }
    return refusal;
}

} // namespace sorvel
