/*
 * Lists an application folder, turning a system call failure into a CoreError whose text carries
 * the path and the system's reason, and joins folder and entry names into paths.
 */
#include <core/applications/ApplicationListing.hpp>
#include <core/applications/ApplicationScanner.hpp>
#include <core/model/CoreError.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/ErrnoText.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

std::vector<std::string> listApplicationFolder(const std::string& path) {
    try {
        return LocalFiles::directoryEntries(path);
    } catch (const platform::SystemCallError& error) {
        throw CoreError::unsafe(std::string(texts::folderUnreadable) + path + " (" +
                                platform::errnoText(error.code()) + ")");
    }
}

std::string childPath(const std::string& folder, const std::string& name) {
    // The root is emptied first, so "/" and "a" give "/a", not "//a". Other folders must come
    // without a trailing separator.
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

} // namespace sorvel
