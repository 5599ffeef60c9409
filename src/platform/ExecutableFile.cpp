/*
 * Checks the type as well as the permission, since access with X_OK also succeeds on a searchable
 * folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <platform/ExecutableFile.hpp>

namespace sorvel::platform {

bool isExecutableFile(const std::string& path) noexcept {
    struct stat followed {};
    return ::stat(path.c_str(), &followed) == 0 && S_ISREG(followed.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace sorvel::platform
