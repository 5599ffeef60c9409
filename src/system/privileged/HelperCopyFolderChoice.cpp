/*
 * Picks the first listed folder whose file system lets programs run, asking a replaceable reader
 * for the mount flags. The machine's own reader is statvfs, and a failure of it counts as unknown
 * flags.
 */
#include <sys/statvfs.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <platform/SystemCall.hpp>
#include <system/privileged/HelperCopyFolderChoice.hpp>

namespace sorvel {

std::optional<unsigned long> mountFlagsOf(const std::string& folder) {
    struct statvfs status {};
    if (platform::retryOnInterrupt([&] { return ::statvfs(folder.c_str(), &status); }) != 0) {
        return std::nullopt;
    }
    return status.f_flag;
}

RemovalPaths::HelperCopyFolder chooseHelperCopyFolder(const MountFlagsReader& mountFlags) {
    bool everyOneNoexec = true;
    for (const RemovalPaths::HelperCopyFolder folder : RemovalPaths::helperCopyFolders) {
        const std::optional<unsigned long> flags = mountFlags(std::string(RemovalPaths::folderPath(folder)));
        if (flags && (*flags & ST_NOEXEC) == 0) {
            return folder;
        }
        // Reached just for a folder that was passed over. It stays true while each folder could be
        // read, so /tmp noexec with /var/tmp unreadable turns it false and picks the wider
        // message.
        everyOneNoexec = everyOneNoexec && flags.has_value();
    }
    throw PrivilegedRemovalError::unavailable(
        everyOneNoexec ? "Помощник удаления не может запуститься: папки /tmp и /var/tmp смонтированы с "
                         "запретом запуска программ"
                       : "Помощник удаления не может запуститься: папки /tmp и /var/tmp недоступны или "
                         "смонтированы с запретом запуска программ");
}

} // namespace sorvel
